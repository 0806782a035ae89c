// The host operations table: fixed records filled from the manager, and the
// edits the launcher's Mods page and the in-game menu make.
#include "mod_manager/mod_host_ops.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "mod_manager/mod_availability.h"
#include "mod_manager/mod_manager.h"
#include "mod_manager/mod_rom.h"
#include "mod_manager/package_install.h"

namespace {

constexpr const char* kNeedsRom = "Select and verify this feature's required owner ROM.";

// Copies at most N-1 bytes and always terminates. For example, a 40-byte name put into char[32]
// keeps its first 31 bytes.
template <size_t N>
void put(char (&field)[N], const std::string& text) {
    const size_t n = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

ModManager& manager() { return mod_manager_instance(); }

// Every successful edit re-runs validation, so pending.issues, which drive the "Needs attention"
// flags, reflect the change; then the last error is cleared.
int32_t succeed() {
    manager().revalidate();
    manager().last_error.clear();
    return 1;
}

// A refusal stores the message and returns 0 without revalidating.
int32_t refuse(const std::string& message) {
    manager().last_error = message;
    return 0;
}

struct Found {
    const ModPackage* package = nullptr;
    const ModFeature* feature = nullptr;
};

// The feature is looked up only when the package exists and feature_id is non-null. Feature
// operations test f.feature, which implies the package was found.
Found find(const char* package_id, const char* feature_id) {
    Found f;
    if (!package_id) return f;
    f.package = manager().find_package(package_id);
    if (f.package && feature_id) f.feature = mod_find_feature(*f.package, feature_id);
    return f;
}

// The pointers point into package.options, so they stay valid only while that vector is unchanged.
std::vector<const ModOption*> feature_options(const ModPackage& package, const ModFeature& feature) {
    std::vector<const ModOption*> list;
    for (const ModOption& o : package.options)
        if (o.feature == feature.id) list.push_back(&o);
    return list;
}

std::vector<const ModExternalRom*> feature_roms(const ModPackage& package, const ModFeature& feature) {
    std::vector<const ModExternalRom*> list;
    for (const ModExternalRom& r : package.external_roms)
        if (r.feature == feature.id) list.push_back(&r);
    return list;
}

// Reads the latest validation in pending, not the applied one, so the flags follow unsaved edits.
std::vector<const ModIssue*> feature_issues(const char* package_id, const char* feature_id) {
    std::vector<const ModIssue*> list;
    if (!package_id || !feature_id) return list;
    for (const ModIssue& i : manager().pending.issues)
        if (i.package_id == package_id && i.feature_id == feature_id) list.push_back(&i);
    return list;
}

bool enabled_and_available(const ModPackage& package, const ModFeature& feature) {
    // A feature is shown as enabled only when it is switched on and its assets and ROMs pass.
    // force false uses cached verdicts, so listing does not re-read unchanged files.
    return manager().feature_enabled(package, feature) && mod_check_feature(manager(), package, feature, false, nullptr);
}

// The availability check done afresh before a feature is switched on.
bool may_enable(const ModPackage& package, const ModFeature& feature) {
    std::vector<ModIssue> issues;
    // force re-reads every file. On failure, last_error shows the first issue's message.
    if (mod_check_feature(manager(), package, feature, true, &issues)) return true;
    manager().last_error = issues.empty() ? kNeedsRom : issues.front().message;
    return false;
}

// [SECTION] Packages and versions

int32_t mod_package_count(ModUser) { return int32_t(manager().package_list().size()); }

int32_t mod_get_package(ModUser, int32_t index, ModPackageInfo* out) {
    if (!out) return 0;
    // Zeroing first means that on any early return the text fields are empty and the flags are 0.
    std::memset(out, 0, sizeof *out);
    const auto list = manager().package_list();
    if (index < 0 || size_t(index) >= list.size()) return 0;
    const ModPackage& p = *list[size_t(index)];
    put(out->id, p.id);
    put(out->version, p.version);
    put(out->name, p.name);
    put(out->author, p.author);
    put(out->description, p.description);
    put(out->license, p.license);
    // The package counts as enabled when any one of its features is enabled and available.
    for (const ModFeature& f : p.features) out->enabled |= enabled_and_available(p, f);
    // Only options whose feature exists in this package are counted.
    for (const ModOption& o : p.options) out->option_count += mod_find_feature(p, o.feature) != nullptr;
    out->removable = 1;
    for (const ModIssue& i : manager().pending.issues) out->needs_attention |= i.package_id == p.id;
    // The status takes attention first, then enabled, then installed.
    put(out->status, out->needs_attention ? "Needs attention" : out->enabled ? "Enabled" : "Installed");
    return 1;
}

int32_t mod_get_package_option(ModUser, const char*, int32_t, ModOptionInfo*) { return 0; }
int32_t mod_get_package_option_choice(ModUser, const char*, const char*, int32_t, ModChoiceInfo*) { return 0; }

int32_t mod_version_count(ModUser, const char* package_id) {
    if (!package_id) return 0;
    const auto versions = manager().installed.find(package_id);
    return versions == manager().installed.end() ? 0 : int32_t(versions->second.size());
}

int32_t mod_get_version(ModUser, const char* package_id, int32_t index, ModVersionInfo* out) {
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    if (!package_id || index < 0) return 0;
    const auto versions = manager().installed.find(package_id);
    if (versions == manager().installed.end() || size_t(index) >= versions->second.size()) return 0;
    // std::next walks the version map in its string order; for example, "10.0" sorts before "9.0".
    const ModPackage& p = std::next(versions->second.begin(), index)->second;
    const ModPackage* effective = manager().find_package(package_id);
    put(out->version, p.version);
    // A version counts as loaded when it is the one find_package resolves for this id.
    out->loaded = effective == &p;
    out->removable = 1;
    // The loaded version is removable only when none of its features is enabled; other versions
    // are always removable.
    if (out->loaded)
        for (const ModFeature& f : p.features) out->removable &= !manager().feature_enabled(p, f);
    return 1;
}

int32_t mod_install_package(ModUser, const char* archive_path) {
    if (!archive_path) return 0;
    ModManager& m = manager();
    std::string id, version, error;
    if (!mod_install_archive(m.root, archive_path, &id, &version, &error)) return refuse(error);
    if (!m.scan_packages(&error)) return refuse(error);
    // The state now chooses the new version, and succeed revalidates with it.
    m.states[id].version = version;  // the new version is the chosen one
    return succeed();
}

// The version folder the last scan left out for (package folder, version folder), or null.
const ModFailedPackage* failed_folder(const ModManager& m, const char* package_id, const char* version) {
    for (const ModFailedPackage& f : m.failed)
        if (f.package_id == package_id && f.version == version) return &f;
    return nullptr;
}

int32_t mod_remove_version(ModUser, const char* package_id, const char* version) {
    if (!package_id || !version) return 0;
    ModManager& m = manager();
    // Only a folder the scan recorded for an installed (package, version) pair,
    // or for one it left out, is ever deleted: the texts never become a path.
    std::filesystem::path folder;
    // Left-out folders are looked up first, so a version that failed to load can be removed even
    // though installed has no entry for it.
    if (const ModFailedPackage* left_out = failed_folder(m, package_id, version)) {
        folder = left_out->folder;
    } else {
        const auto versions = m.installed.find(package_id);
        if (versions == m.installed.end()) return refuse("Cannot remove package version.");
        const auto entry = versions->second.find(version);
        if (entry == versions->second.end()) return refuse("Cannot remove package version.");
        const ModPackage& p = entry->second;
        // Only enabled features of the version in use block removal.
        if (m.find_package(package_id) == &p)
            for (const ModFeature& f : p.features)
                if (m.feature_enabled(p, f)) return refuse("Disable this package's features before removing it.");
        folder = p.folder;
    }
    // One rename takes the version out of the catalog whole; deleting it can
    // then fail midway (a read-only subfolder) without leaving a package that
    // lists but cannot be removed. What stays is swept at the next scan.
    std::error_code ec;
    std::filesystem::path aside;
    // Tries ".removed-0" through ".removed-999" and stops at the first name that does not exist.
    for (int n = 0; n < 1000; ++n) {
        aside = m.root / (".removed-" + std::to_string(n));
        if (std::filesystem::symlink_status(aside, ec).type() == std::filesystem::file_type::not_found) break;
    }
    std::filesystem::rename(folder, aside, ec);
    // If the rename fails, the folder stays where it was and nothing is deleted.
    if (ec) return refuse("Cannot remove package version.");
    mod_remove_tree(aside);
    std::string error;
    // A rescan drops the removed version from installed and failed.
    if (!m.scan_packages(&error)) return refuse(error);
    return succeed();
}

int32_t mod_failed_package_count(ModUser) { return int32_t(manager().failed.size()); }

// A package left out: its folders and the reason as the message, the manifest as the key, and
// its folder names as the package and version a removal takes.
int32_t mod_get_failed_package(ModUser, int32_t index, ModIssueInfo* out) {
    const ModManager& m = manager();
    if (!out || index < 0 || size_t(index) >= m.failed.size()) return 0;
    const ModFailedPackage& f = m.failed[size_t(index)];
    *out = ModIssueInfo{};
    out->kind = 2;
    put(out->key, f.manifest.string());
    put(out->message, f.package_id + " " + f.version + ": " + f.reason);
    put(out->other_package_id, f.package_id);
    // The version goes into other_feature_id, matching mod_remove_version's second argument.
    put(out->other_feature_id, f.version);
    return 1;
}

int32_t mod_set_package_enabled(ModUser, const char* package_id, int32_t enabled) {
    const Found f = find(package_id, nullptr);
    if (!f.package) return 0;
    // Every feature is checked before any state changes, so a refused enable leaves the whole
    // package as it was. Disabling needs no check.
    if (enabled)
        for (const ModFeature& feature : f.package->features)
            if (!may_enable(*f.package, feature)) return 0;
    for (const ModFeature& feature : f.package->features) {
        ModFeatureState& state = manager().feature_state(*f.package, feature);
        state.enabled = enabled != 0;
        state.is_explicit = true;
    }
    return succeed();
}

int32_t mod_select_version(ModUser, const char* package_id, const char* version) {
    ModManager& m = manager();
    if (!package_id || !version) return 0;
    const auto versions = m.installed.find(package_id);
    // Only a version present in installed can be chosen; the state stores its text.
    if (versions == m.installed.end() || !versions->second.count(version)) return refuse("Unknown package version.");
    m.states[package_id].version = version;
    return succeed();
}

int32_t mod_set_package_option(ModUser, const char*, const char*, const char*) {
    return refuse("Package-level options are not used; edit the feature.");
}

int32_t mod_commit(ModUser, const char* image_path) {
    return manager().commit(image_path ? image_path : "", nullptr) ? 1 : 0;
}

const char* mod_last_error(ModUser) { return manager().last_error.c_str(); }

// [SECTION] Features and options

int32_t mod_feature_count(ModUser) { return int32_t(manager().all_features().size()); }

int32_t mod_get_feature(ModUser, int32_t index, ModFeatureInfo* out) {
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    const auto list = manager().all_features();
    if (index < 0 || size_t(index) >= list.size()) return 0;
    const ModPackage& p = *list[size_t(index)].first;
    const ModFeature& f = *list[size_t(index)].second;
    put(out->feature_id, f.id);
    put(out->package_id, p.id);
    put(out->version, p.version);
    put(out->package_name, p.name);
    put(out->name, f.name);
    put(out->author, p.author);
    put(out->description, f.description);
    put(out->group, f.group);
    // This uses the same enabled-and-available test as the package list, with cached ROM verdicts.
    out->enabled = enabled_and_available(p, f);
    out->option_count = int32_t(feature_options(p, f).size());
    out->needs_attention = !feature_issues(p.id.c_str(), f.id.c_str()).empty();
    out->camera_controls = f.camera_controls;
    put(out->status, out->needs_attention ? "Needs attention" : out->enabled ? "Enabled" : "Disabled");
    return 1;
}

int32_t mod_get_option(ModUser, const char* package_id, const char* feature_id, int32_t index, ModOptionInfo* out) {
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    const Found f = find(package_id, feature_id);
    if (!f.feature || index < 0) return 0;
    const auto options = feature_options(*f.package, *f.feature);
    if (size_t(index) >= options.size()) return 0;
    const ModOption& o = *options[size_t(index)];
    put(out->id, o.id);
    put(out->label, o.label);
    put(out->description, o.description);
    put(out->group, o.group);
    // option_value gives the stored value when there is one, else the default.
    put(out->current_value, manager().option_value(*f.package, *f.feature, o));
    put(out->default_value, o.default_value);
    out->type = o.type;
    out->min = o.min;
    out->max = o.max;
    out->step = o.step;
    out->choice_count = int32_t(o.choices.size());
    return 1;
}

int32_t mod_get_choice(ModUser, const char* package_id, const char* feature_id, const char* option_id, int32_t index,
                       ModChoiceInfo* out) {
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    const Found f = find(package_id, feature_id);
    if (!f.feature || !option_id || index < 0) return 0;
    const ModOption* o = mod_find_option(*f.package, *f.feature, option_id);
    if (!o || size_t(index) >= o->choices.size()) return 0;
    put(out->value, o->choices[size_t(index)].value);
    put(out->label, o->choices[size_t(index)].label);
    return 1;
}

int32_t mod_set_feature_enabled(ModUser, const char* package_id, const char* feature_id, int32_t enabled) {
    const Found f = find(package_id, feature_id);
    if (!f.feature) return 0;
    ModManager& m = manager();
    if (enabled) {
        if (!may_enable(*f.package, *f.feature)) return 0;
        // Switching a feature on switches off whatever shares one of its exclusive groups.
        const std::set<std::string> groups = mod_exclusive_groups(*f.feature);
        // Every other feature that shares at least one exclusive group is switched off, across
        // packages too, before this one is switched on. Disabling leaves other features alone.
        for (const auto& [package, feature] : m.all_features()) {
            if (feature == f.feature) continue;
            const std::set<std::string> other = mod_exclusive_groups(*feature);
            // A feature is skipped when none of its groups appears in this feature's groups.
            if (std::none_of(other.begin(), other.end(), [&](const std::string& g) { return groups.count(g) != 0; }))
                continue;
            ModFeatureState& state = m.feature_state(*package, *feature);
            state.enabled = false;
            state.is_explicit = true;
        }
    }
    ModFeatureState& state = m.feature_state(*f.package, *f.feature);
    state.enabled = enabled != 0;
    state.is_explicit = true;
    return succeed();
}

int32_t mod_set_option_value(ModUser, const char* package_id, const char* feature_id, const char* option_id,
                             const char* value) {
    const Found f = find(package_id, feature_id);
    if (!f.feature || !option_id || !value) return 0;
    const ModOption* o = mod_find_option(*f.package, *f.feature, option_id);
    if (!o) return 0;
    std::string error;
    // A value mod_option_check refuses is never stored; the previous value stays.
    if (!mod_option_check(*o, value, &error)) return refuse(error);
    manager().feature_state(*f.package, *f.feature).values[o->id] = value;
    return succeed();
}

// [SECTION] Issues

int32_t mod_issue_count(ModUser, const char* package_id, const char* feature_id) {
    return int32_t(feature_issues(package_id, feature_id).size());
}

int32_t mod_get_issue(ModUser, const char* package_id, const char* feature_id, int32_t index, ModIssueInfo* out) {
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    const auto issues = feature_issues(package_id, feature_id);
    if (index < 0 || size_t(index) >= issues.size()) return 0;
    const ModIssue& i = *issues[size_t(index)];
    out->kind = 2;
    put(out->key, i.key);
    put(out->message, i.message);
    put(out->other_package_id, i.other_package_id);
    put(out->other_feature_id, i.other_feature_id);
    return 1;
}

int32_t mod_prepare_online_match(ModUser, const char* image_path) {
    ModManager& m = manager();
    // The image identity is checked only when a path is given. clear_applied then drops the
    // committed claims, resources and HD pack, without revalidating.
    if (image_path && image_path[0]) {
        std::string crc, error;
        if (!rom_identify(image_path, &crc, &error)) return refuse(error);
        if (crc != m.target_rom_crc32) return refuse("The selected ROM does not match this mod catalog target.");
    }
    m.clear_applied();
    m.last_error.clear();
    return 1;
}

// [SECTION] External ROM files

int32_t mod_file_count(ModUser, const char* package_id, const char* feature_id) {
    const Found f = find(package_id, feature_id);
    return f.feature ? int32_t(feature_roms(*f.package, *f.feature).size()) : 0;
}

int32_t mod_get_file(ModUser, const char* package_id, const char* feature_id, int32_t index, ModFileInfo* out) {
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    const Found f = find(package_id, feature_id);
    if (!f.feature || index < 0) return 0;
    const auto roms = feature_roms(*f.package, *f.feature);
    if (size_t(index) >= roms.size()) return 0;
    const ModExternalRom& r = *roms[size_t(index)];
    ModPackageState& state = manager().package_state(*f.package);
    const auto path = state.resources.find(r.id);
    // Uses the cache, so listing files repeatedly does not re-read unchanged ones.
    const ModRomStatus status = mod_verify_external_rom(manager(), *f.package, r, false);
    put(out->id, r.id);
    put(out->label, r.label);
    put(out->description, r.description);
    put(out->path, path == state.resources.end() ? std::string() : path->second);
    put(out->status, status.text);
    put(out->patterns, r.format == "n64" ? "*.z64,*.v64,*.n64" : r.format == "nes" ? "*.nes" : "*.*");
    put(out->filter_label, r.format == "n64"   ? "Nintendo 64 ROM images"
                           : r.format == "nes" ? "Nintendo Entertainment System ROM images"
                                               : "ROM images");
    out->required = r.required;
    out->verified = status.ok;
    return 1;
}

int32_t mod_set_file(ModUser, const char* package_id, const char* feature_id, const char* resource_id,
                     const char* path) {
    const Found f = find(package_id, feature_id);
    if (!f.feature || !resource_id || !path) return 0;
    const ModExternalRom* rom = nullptr;
    // When two ROMs share an id, the last match wins.
    for (const ModExternalRom* r : feature_roms(*f.package, *f.feature))
        if (r->id == resource_id) rom = r;
    if (!rom) return 0;
    ModManager& m = manager();
    // The path is stored before verifying because mod_verify_external_rom reads it from the
    // package state. A failing path stays selected and is shown with its status.
    m.package_state(*f.package).resources[rom->id] = path;
    // Clears the cached verdicts of every ROM, not only this one.
    m.file_checks.clear();
    // Clearing an optional ROM with an empty path succeeds without verification.
    if (!path[0] && !rom->required) return succeed();
    const ModRomStatus status = mod_verify_external_rom(m, *f.package, *rom, true);
    // Revalidation runs before the result is tested, so issues reflect the new path even when it
    // is refused.
    m.revalidate();
    if (!status.ok) return refuse(rom->label + ": " + status.text);
    m.last_error.clear();
    return 1;
}

}  // namespace

// Entries are positional, so each must sit where its field is declared in ModHostOps.
const ModHostOps mod_host_table = {
    0,
    mod_package_count,
    mod_get_package,
    mod_get_package_option,
    mod_get_package_option_choice,
    mod_version_count,
    mod_get_version,
    mod_install_package,
    mod_remove_version,
    mod_set_package_enabled,
    mod_select_version,
    mod_set_package_option,
    mod_commit,
    mod_last_error,
    mod_feature_count,
    mod_get_feature,
    mod_get_option,
    mod_get_choice,
    mod_set_feature_enabled,
    mod_set_option_value,
    mod_issue_count,
    mod_get_issue,
    ".nesmod",
    "Tarvoline mod package (.nesmod)",
    mod_prepare_online_match,
    mod_file_count,
    mod_get_file,
    mod_set_file,
    mod_failed_package_count,
    mod_get_failed_package,
    0,
};
