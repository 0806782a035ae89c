// The catalog: the scan of installed packages, the load, the effective
// package of an id and the reads that materialise the selection.
#include "mod_manager/mod_manager.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "mod_manager/mod_availability.h"
#include "mod_manager/mod_toml.h"

namespace fs = std::filesystem;

namespace {

// Writes the message only when the caller passed somewhere to put it, and always returns false so
// callers can write "return fail(...)".
bool fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

// Directory entries in name order, so the first bad manifest is the same on every machine.
bool list_folders(const fs::path& folder, std::vector<fs::path>* out, std::string* error) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    std::vector<fs::path> folders;
    // The loop stops at the first iteration error; that error is reported after the loop.
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code status_ec;
        // A link is never followed below the mods root: one pointing outside
        // would make install and remove work there.
        const bool directory = it->symlink_status(status_ec).type() == fs::file_type::directory;
        // An entry that vanished between listing and the status read is skipped, because directory
        // is then false; any other status error stops the scan.
        if (status_ec && status_ec != std::errc::no_such_file_or_directory)
            return fail(error, "cannot scan mods directory: " + status_ec.message());
        if (directory) folders.push_back(it->path());
    }
    // On any failure *out is left as it was; only a complete listing replaces it.
    if (ec) return fail(error, "cannot scan mods directory: " + ec.message());
    // Sorts by full path; all entries share one parent folder, so this orders them by name.
    std::sort(folders.begin(), folders.end());
    *out = std::move(folders);
    return true;
}

}  // namespace

// Default deleter: remove_all with an error_code, so failure is returned as false instead of
// thrown. The pointer can be replaced, which lets tests inject a failure.
bool (*mod_remove_tree)(const fs::path& folder) = [](const fs::path& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    return !ec;
};

void mod_sweep_leftovers(const fs::path& mods_root) {
    std::error_code ec;
    std::vector<fs::path> leftovers;
    // Matching folders are collected first and deleted afterwards, so removals do not disturb the
    // running directory iteration.
    for (fs::directory_iterator it(mods_root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // rfind(prefix, 0) == 0 is a starts-with test: ".staging-3" and ".removed-12" match,
        // "staging-3" does not.
        if (name.rfind(".staging-", 0) == 0 || name.rfind(".removed-", 0) == 0) leftovers.push_back(it->path());
    }
    // The result of each removal is not checked; a folder that survives is tried again on the next
    // sweep.
    for (const fs::path& path : leftovers) mod_remove_tree(path);
}

ModManager& mod_manager_instance() {
    // A function-local static is built on first call and shared by every caller for the rest of
    // the process.
    static ModManager manager;
    return manager;
}

std::string mod_claim_key(const std::string& package_id, const std::string& feature_id, const std::string& resource_id) {
    // Example: package "a", feature "b", resource "rom" give "a:b:rom", the key used in
    // committed_resources.
    return package_id + ":" + feature_id + ":" + resource_id;
}

bool ModManager::load(const fs::path& mods_root, const std::string& catalog, const std::string& target,
                      std::string* error) {
    *this = ModManager();
    root = mods_root;
    catalog_id = catalog;
    target_rom_crc32 = target;
    std::string message;
    // The identity is checked before any disk access; a bad identity touches no folders.
    if (catalog_id.empty() || !is_hex8(target_rom_crc32)) message = "invalid NES mod target identity";
    else if (scan_packages(&message) && selection_load(&message)) {
        // Unavailable features are switched off before revalidate, so the pending validation sees
        // the selection as it will actually be used.
        disable_unavailable();
        revalidate();
        loaded = true;
        last_error.clear();
        return true;
    }
    last_error = message;
    return fail(error, message);
}

bool ModManager::scan_packages(std::string* error) {
    installed.clear();
    failed.clear();
    const fs::path packages = root / "packages";
    std::error_code ec;
    // Creating the folder first lets a fresh mods root scan as an empty catalog.
    fs::create_directories(packages, ec);
    if (ec) return fail(error, "cannot create mods directory: " + ec.message());
    // symlink_status does not follow links, so a link named packages is refused rather than
    // scanned.
    if (fs::symlink_status(packages, ec).type() != fs::file_type::directory)
        return fail(error, "cannot scan mods directory: " + packages.string() + " is not a folder (a link is not followed)");
    mod_sweep_leftovers(root);
    std::vector<fs::path> package_folders;
    if (!list_folders(packages, &package_folders, error)) return false;
    for (const fs::path& package_folder : package_folders) {
        std::vector<fs::path> version_folders;
        // An unreadable package folder aborts the whole scan, unlike a bad manifest, which only
        // leaves that version out.
        if (!list_folders(package_folder, &version_folders, error)) return false;
        for (const fs::path& version_folder : version_folders) {
            const fs::path manifest = version_folder / "manifest.toml";
            std::error_code status_ec;
            const fs::file_status status = fs::status(manifest, status_ec);
            if (status_ec && status_ec != std::errc::no_such_file_or_directory)
                return fail(error, "cannot scan mods directory: " + status_ec.message());
            // A version folder with no regular manifest.toml is skipped silently and not listed in
            // failed.
            if (!fs::is_regular_file(status)) continue;
            ModPackage package;
            std::string message;
            // One bad package is left out, not the whole catalog: the player
            // sees it on the Mods page and can remove it there.
            std::string reason;
            if (!manifest_parse(manifest, &package, &reason)) message = manifest.string() + ": " + reason;
            else if (package.id != package_folder.filename().string() || package.version != version_folder.filename().string())
                message = (reason = "package directory does not match manifest") + ": " + manifest.string();
            if (!message.empty()) {
                std::fprintf(stderr, "[Mods] left out: %s\n", message.c_str());
                failed.push_back({package_folder.filename().string(), version_folder.filename().string(), version_folder,
                                  manifest, reason, message});
                continue;
            }
            package.folder = version_folder;
            // A package is stored only when its id and version equal its folder names, so each
            // id/version pair appears at most once.
            installed[package.id][package.version] = std::move(package);
        }
    }
    return true;
}

const ModPackage* ModManager::find_package(const std::string& package_id) const {
    // Uses find on both maps and never operator[], so a lookup never adds a state or a catalog
    // entry.
    const auto versions = installed.find(package_id);
    if (versions == installed.end() || versions->second.empty()) return nullptr;
    const auto state = states.find(package_id);
    if (state != states.end() && !state->second.version.empty()) {
        const auto chosen = versions->second.find(state->second.version);
        if (chosen != versions->second.end()) return &chosen->second;
    }
    // Falls back to the greatest version key by string comparison. Example: with "1.9" and "1.10"
    // installed, "1.9" is chosen.
    return &versions->second.rbegin()->second;
}

std::vector<const ModPackage*> ModManager::package_list() const {
    std::vector<const ModPackage*> list;
    for (const auto& [id, versions] : installed)
        if (const ModPackage* p = find_package(id)) list.push_back(p);
    return list;
}

std::vector<std::pair<const ModPackage*, const ModFeature*>> ModManager::all_features() const {
    std::vector<std::pair<const ModPackage*, const ModFeature*>> list;
    for (const ModPackage* p : package_list())
        for (const ModFeature& f : p->features) list.emplace_back(p, &f);
    return list;
}

ModPackageState& ModManager::package_state(const ModPackage& package) {
    ModPackageState& state = states[package.id];
    // The first access pins the version to this package's version, so a newer version installed
    // later does not replace a version that was already looked at.
    if (state.version.empty()) state.version = package.version;
    return state;
}

ModFeatureState& ModManager::feature_state(const ModPackage& package, const ModFeature& feature) {
    return package_state(package).features[feature.id];
}

bool ModManager::feature_enabled(const ModPackage& package, const ModFeature& feature) {
    ModFeatureState& state = feature_state(package, feature);
    // While the player has not set it, the stored value is rewritten from the default on every
    // read, so a later commit writes what was shown.
    if (!state.is_explicit) state.enabled = feature.default_enabled;
    return state.enabled;
}

std::string ModManager::option_value(const ModPackage& package, const ModFeature& feature, const ModOption& option) {
    const ModFeatureState& state = feature_state(package, feature);
    const auto value = state.values.find(option.id);
    // A missing value is not stored; only the package and feature entries are created.
    return value != state.values.end() ? value->second : option.default_value;
}

bool ModManager::resource_selected(const ModPackage& package, const ModExternalRom& resource) {
    const ModPackageState& state = package_state(package);
    const auto path = state.resources.find(resource.id);
    // A stored but empty path counts as not selected.
    return path != state.resources.end() && !path->second.empty();
}

void ModManager::disable_unavailable() {
    for (const auto& [package, feature] : all_features()) {
        // Features that are off are skipped, but the call still records their state.
        if (!feature_enabled(*package, *feature)) continue;
        if (mod_check_feature(*this, *package, *feature, true, nullptr)) continue;
        ModFeatureState& state = feature_state(*package, *feature);
        state.enabled = false;
        // Marking the feature explicit keeps its default from switching it back on at the next
        // read.
        state.is_explicit = true;
    }
}
