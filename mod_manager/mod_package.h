// mod_package.h - the package model: one parsed manifest.toml.
//
// A package declares its identity, the games it targets, the features a
// player can switch on with their options, the trusted plugins a feature
// activates, the external ROM files a feature needs and the HD-pack assets it
// brings. manifest_parse fills a ModPackage and checks it whole; nothing
// changes the record afterwards except the catalog scan, which sets folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct ModTarget {
    std::string game_id;
    std::string rom_crc32;   // 8 lower-case hex digits after the check
};

struct ModPlugin {
    std::string id;
    std::string when_option;   // empty: unconditional
    std::string when_value;
};

struct ModFeature {
    std::string id;
    std::string name;
    std::string description;
    std::string group = "General";
    std::string exclusive_group;
    std::vector<std::string> exclusive_groups;
    bool default_enabled = false;
    bool camera_controls = false;
    std::vector<ModPlugin> plugins;
};

enum ModOptionType : int32_t { MOD_OPTION_BOOLEAN = 0, MOD_OPTION_CHOICE = 1, MOD_OPTION_INTEGER = 2 };

struct ModOptionChoice {
    std::string value;
    std::string label;
};

struct ModOption {
    std::string feature;   // id of the owning feature
    std::string id;
    std::string label;
    std::string description;
    std::string group;
    ModOptionType type = MOD_OPTION_BOOLEAN;
    std::string default_value = "false";
    int64_t min = 0;
    int64_t max = 1;
    int64_t step = 1;
    std::vector<ModOptionChoice> choices;
};

struct ModExternalRom {
    std::string feature;
    std::string id;
    std::string label;
    std::string description;
    std::string format;     // "raw", "n64" or "nes"
    std::string identity;   // shown after "Verified — "
    std::vector<std::string> normalized_sha1;
    int64_t size = 0;
    bool required = true;
};

struct ModHdPack {
    std::string feature;
    std::string directory;
    std::string patch;
    std::string patched_rom_crc32;
};

struct ModPackage {
    int32_t format_version = 0;
    std::string id;
    std::string version;
    std::string name;
    std::string author;
    std::string description;
    std::string license;
    std::filesystem::path folder;   // set by the catalog scan: the version folder
    std::vector<ModTarget> targets;
    std::vector<ModFeature> features;
    std::vector<ModOption> options;
    std::vector<ModExternalRom> external_roms;
    std::vector<ModHdPack> hd_packs;
};

// The trusted plugin every feature with an HD pack carries.
inline constexpr const char* MOD_HD_PACK_PLUGIN = "tarvoline.hd-pack";

// Reads and checks the manifest at path into package (freshly constructed).
// False with the first problem in *error (when given); the package then holds
// a partial result to discard.
bool manifest_parse(const std::filesystem::path& path, ModPackage* package, std::string* error);

const ModFeature* mod_find_feature(const ModPackage& package, std::string_view feature_id);   // first match
const ModOption* mod_find_option(const ModPackage& package, const ModFeature& feature, std::string_view option_id);

// Whether value suits the option: a boolean is "true" or "false", a choice one
// of its values, an integer within min..max on the step grid from min. On
// failure *error gets the label and " must be true or false", " has an
// unknown choice" or " is outside its allowed range".
bool mod_option_check(const ModOption& option, std::string_view value, std::string* error);
