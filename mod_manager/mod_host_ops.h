// mod_host_ops.h - the table through which the launcher and the in-game menu
// list, edit and commit the mod selection without the manager's types.
//
// A fixed contract: records of NUL-terminated text fields (a longer value is
// cut to the field size minus one) and 32/64-bit integers, cleared before
// they are filled. Every function takes the table's user word first. Results
// are 1 for success, 0 for failure or a missing entry (null texts, null
// records and negative indexes too); the reason is in last_error. Edits change
// only the selection in memory; a commit writes state.toml.
#pragma once

#include <cstdint>

struct ModAuthorLink {
    char label[64];
    char url[256];
};

struct ModPackageInfo {
    char id[96];
    char version[32];
    char name[128];
    char author[96];
    ModAuthorLink author_links[8];   // not filled here
    int32_t author_link_count;
    char description[512];
    char license[64];
    char source_label[128];          // not filled here
    char source_url[256];            // not filled here
    char status[256];                // "Needs attention", "Enabled" or "Installed"
    int32_t enabled;                 // some feature enabled and available
    int32_t option_count;
    int32_t removable;
    int32_t needs_attention;
};

struct ModFeatureInfo {
    char feature_id[96];
    char package_id[96];
    char version[32];
    char package_name[128];
    char name[128];
    char author[96];
    ModAuthorLink author_links[8];   // not filled here
    int32_t author_link_count;
    char description[512];
    char source_label[128];
    char source_url[256];
    char group[96];
    char status[256];                // "Needs attention", "Enabled" or "Disabled"
    int32_t enabled;
    int32_t option_count;
    int32_t needs_attention;
    int32_t camera_controls;
    int32_t restricted;              // not filled here
    int32_t stability;               // not filled here
};

struct ModOptionInfo {
    char id[96];
    char label[128];
    char description[512];
    char group[96];
    char current_value[128];
    char default_value[128];
    int32_t type;                    // 0 boolean, 1 choice, 2 integer
    int64_t min;
    int64_t max;
    int64_t step;
    int32_t choice_count;
    int32_t read_only;               // not filled here
};

struct ModChoiceInfo {
    char value[128];
    char label[128];
};

struct ModVersionInfo {
    char version[32];
    int32_t loaded;                  // the effective version
    int32_t removable;
};

struct ModFileInfo {
    char id[96];
    char label[128];
    char description[512];
    char path[1024];
    char status[256];
    char patterns[128];              // comma-separated file patterns for the picker
    char filter_label[128];
    int32_t required;
    int32_t verified;
    char kind[64];                   // not filled here
};

struct ModIssueInfo {
    int32_t kind;                    // always 2 (error)
    char key[192];
    char message[512];
    char other_package_id[96];
    char other_feature_id[96];
};

// The launcher library is built for several programs: these sizes are its ABI.
static_assert(sizeof(ModAuthorLink) == 320);
static_assert(sizeof(ModPackageInfo) == 4148);
static_assert(sizeof(ModFeatureInfo) == 4412);
static_assert(sizeof(ModOptionInfo) == 1128);
static_assert(sizeof(ModChoiceInfo) == 256);
static_assert(sizeof(ModVersionInfo) == 40);
static_assert(sizeof(ModFileInfo) == 2344);
static_assert(sizeof(ModIssueInfo) == 900);

using ModUser = uint64_t;

struct ModHostOps {
    ModUser user;
    int32_t (*package_count)(ModUser user);
    int32_t (*get_package)(ModUser user, int32_t index, ModPackageInfo* out);
    int32_t (*get_package_option)(ModUser user, const char* package_id, int32_t index, ModOptionInfo* out);
    int32_t (*get_package_option_choice)(ModUser user, const char* package_id, const char* option_id, int32_t index,
                                         ModChoiceInfo* out);
    int32_t (*version_count)(ModUser user, const char* package_id);
    int32_t (*get_version)(ModUser user, const char* package_id, int32_t index, ModVersionInfo* out);
    int32_t (*install_package)(ModUser user, const char* archive_path);
    int32_t (*remove_version)(ModUser user, const char* package_id, const char* version);
    int32_t (*set_package_enabled)(ModUser user, const char* package_id, int32_t enabled);
    int32_t (*select_version)(ModUser user, const char* package_id, const char* version);
    int32_t (*set_package_option)(ModUser user, const char* package_id, const char* option_id, const char* value);
    int32_t (*commit)(ModUser user, const char* image_path);
    const char* (*last_error)(ModUser user);
    int32_t (*feature_count)(ModUser user);
    int32_t (*get_feature)(ModUser user, int32_t index, ModFeatureInfo* out);
    int32_t (*get_option)(ModUser user, const char* package_id, const char* feature_id, int32_t index, ModOptionInfo* out);
    int32_t (*get_choice)(ModUser user, const char* package_id, const char* feature_id, const char* option_id,
                          int32_t index, ModChoiceInfo* out);
    int32_t (*set_feature_enabled)(ModUser user, const char* package_id, const char* feature_id, int32_t enabled);
    int32_t (*set_option_value)(ModUser user, const char* package_id, const char* feature_id, const char* option_id,
                                const char* value);
    int32_t (*issue_count)(ModUser user, const char* package_id, const char* feature_id);
    int32_t (*get_issue)(ModUser user, const char* package_id, const char* feature_id, int32_t index, ModIssueInfo* out);
    const char* package_extension;
    const char* package_dialog_label;
    int32_t (*prepare_online_match)(ModUser user, const char* image_path);
    int32_t (*file_count)(ModUser user, const char* package_id, const char* feature_id);
    int32_t (*get_file)(ModUser user, const char* package_id, const char* feature_id, int32_t index, ModFileInfo* out);
    int32_t (*set_file)(ModUser user, const char* package_id, const char* feature_id, const char* resource_id,
                        const char* path);
    int32_t (*failed_package_count)(ModUser user);   // version folders the scan left out
    // key: the manifest; message: "<package> <version>: <why>"; other_package_id and other_feature_id:
    // the package and version folder names, which remove_version takes.
    int32_t (*get_failed_package)(ModUser user, int32_t index, ModIssueInfo* out);
    uint32_t restrict_flags;
};
static_assert(sizeof(ModHostOps) == 248);

extern const ModHostOps mod_host_table;
