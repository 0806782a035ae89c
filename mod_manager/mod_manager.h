// mod_manager.h - the mod manager: the catalog of installed packages, the
// player's selection and its validation, for the one game of this program.
//
// Folder layout under the mods root:
//   packages/<package id>/<version>/manifest.toml   one folder per installed version
//   state.toml                                      the selection
// The catalog scan reads every version folder; a manifest that does not parse
// (or names another id or version than its folders) leaves that version out
// and is listed in failed with the problem, so one bad package does not stop
// the others; a commit refuses while the selection names a package left out. The effective
// package of an id is the chosen version when it is installed, else the
// greatest installed version in byte-wise order. Reading the selection
// materialises it: asking whether a feature is on records the package's
// version and the feature's default, so a commit writes what was looked at.
//
// Texts follow the house form: lower case without a final stop for internal
// failures, sentence case for what the player sees. Failures leave their text
// in last_error; every successful edit or commit clears it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mod_manager/mod_package.h"

using ModActivateFn = void (*)();
using ModResetFn = void (*)();

struct ModFeatureState {
    bool enabled = false;
    bool is_explicit = false;   // set by the player, state.toml or the load-time pass; else enabled follows the default
    std::map<std::string, std::string> values;   // option id -> value
};

struct ModPackageState {
    std::string version;   // empty: not chosen yet
    std::map<std::string, ModFeatureState> features;
    std::map<std::string, std::string> resources;   // resource id -> chosen file path
};

struct ModIssue {
    std::string package_id;
    std::string feature_id;
    std::string other_package_id;
    std::string other_feature_id;
    std::string key;       // "exclusive-group:", "plugin:", "target:", "hd-pack:assets", "external-rom:" ...
    std::string message;
};

struct ModPluginClaim {
    std::string plugin_id;
    std::string package_id;
    std::string feature_id;
    ModActivateFn activate = nullptr;
};

struct ModValidation {
    bool ok = true;
    std::vector<ModIssue> issues;
    std::vector<ModPluginClaim> claims;   // by plugin id
};

struct ModFileCheck {
    std::string path;
    uint64_t size = 0;
    uint64_t modified = 0;
    bool ok = false;
    std::string status = "Not selected";
    bool valid = false;
};

// The prepared HD pack as a flat view for a renderer.
struct ModHdPackView {
    const char* directory = nullptr;
    const uint8_t* rom = nullptr;
    int32_t rom_size = 0;
    uint8_t digest[20] = {};
};

// What a change tried while the game runs may lose: the selection and what
// the last commit applied and prepared.
struct ModKeptSelection {
    std::map<std::string, ModPackageState> states;
    ModValidation pending;
    ModValidation applied;
    std::map<std::string, std::string> committed_resources;
    std::string hd_directory;
    std::vector<uint8_t> hd_patched_rom;
    std::string hd_identity;
    bool hd_prepared = false;
    uint8_t hd_digest[20] = {};
};

// A version folder whose manifest could not be read, or does not match its
// folder's names: left out of the catalog, shown to the player, removable.
struct ModFailedPackage {
    std::string package_id;        // the package folder's name
    std::string version;           // the version folder's name
    std::filesystem::path folder;  // the version folder
    std::filesystem::path manifest;
    std::string reason;    // what is wrong, without the path
    std::string message;   // the manifest's path and the reason
};

class ModManager {
public:
    std::filesystem::path root;
    std::string catalog_id;
    std::string target_rom_crc32;
    std::map<std::string, std::map<std::string, ModPackage>> installed;   // id -> version -> package
    std::vector<ModFailedPackage> failed;   // left out by the last scan, in folder order
    std::map<std::string, ModPackageState> states;
    ModValidation pending;
    ModValidation applied;
    std::map<std::string, std::string> committed_resources;   // "package:feature:resource" -> path
    std::string hd_directory;
    std::vector<uint8_t> hd_patched_rom;
    ModHdPackView hd_view;
    std::string hd_identity;
    std::map<std::string, ModFileCheck> file_checks;
    std::string last_error;
    bool loaded = false;

    // Catalog.
    bool load(const std::filesystem::path& mods_root, const std::string& catalog, const std::string& target,
              std::string* error);
    bool scan_packages(std::string* error);
    const ModPackage* find_package(const std::string& package_id) const;   // never creates a state
    std::vector<const ModPackage*> package_list() const;
    std::vector<std::pair<const ModPackage*, const ModFeature*>> all_features() const;

    // The selection; each of these materialises what it reads.
    ModPackageState& package_state(const ModPackage& package);
    ModFeatureState& feature_state(const ModPackage& package, const ModFeature& feature);
    bool feature_enabled(const ModPackage& package, const ModFeature& feature);
    std::string option_value(const ModPackage& package, const ModFeature& feature, const ModOption& option);
    bool resource_selected(const ModPackage& package, const ModExternalRom& resource);
    void disable_unavailable();   // load-time: enabled features that are not available go off, explicit

    // state.toml.
    bool selection_load(std::string* error);
    bool selection_save(std::string* error);

    // Validation (rules in mod_validate.cpp).
    ModValidation validate();
    void revalidate() { pending = validate(); }

    // Commit for Play, and what it prepares (mod_commit.cpp).
    bool commit(const std::string& rom_path, std::string* error);
    bool check_claims(const ModValidation& validation, std::string* error);
    void clear_applied();   // applied empty and valid, committed resources and the HD pack dropped

    // A change the commit refuses is undone whole, side effects on other
    // features (exclusive groups) included; the refusal stays in last_error.
    ModKeptSelection keep_selection() const;
    void restore_selection(ModKeptSelection kept);
};

ModManager& mod_manager_instance();
// Removes what installs and removals killed mid-way left in the mods root
// (".staging-N" and ".removed-N" folders); the catalog scan calls it.
void mod_sweep_leftovers(const std::filesystem::path& mods_root);
// Deletes a folder and everything below it (links are removed, not followed);
// false when something stays. A removal goes through it, so tests can make a
// deletion fail midway where permissions would not stop root.
extern bool (*mod_remove_tree)(const std::filesystem::path& folder);

// Process-wide registries, kept across catalog loads: trusted plugins by id
// (byte-wise order) and reset callbacks in registration order.
std::map<std::string, ModActivateFn>& mod_trusted_plugins();
std::vector<ModResetFn>& mod_reset_callbacks();

// A feature's exclusive groups: its exclusive_groups plus exclusive_group, byte-wise, once each.
std::set<std::string> mod_exclusive_groups(const ModFeature& feature);

std::string mod_claim_key(const std::string& package_id, const std::string& feature_id, const std::string& resource_id);
