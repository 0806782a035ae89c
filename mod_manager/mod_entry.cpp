// The mod manager's entry points and its process-wide registries.
#include "mod_manager/mod_entry.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "mod_manager/mod_host_ops.h"
#include "mod_manager/mod_manager.h"
#include "mod_manager/mod_toml.h"

namespace {
// Holds what mod_selection_keep saved. It is reset on each catalog load, so a selection kept for
// an earlier catalog is never restored onto a new one.
std::optional<ModKeptSelection> kept_selection;   // of the catalog loaded now
}

std::map<std::string, ModActivateFn>& mod_trusted_plugins() {
    // A function-local static is built on its first call, so plugins can register from other
    // static initialisers whatever the order of translation units.
    static std::map<std::string, ModActivateFn> plugins;
    return plugins;
}

std::vector<ModResetFn>& mod_reset_callbacks() {
    static std::vector<ModResetFn> callbacks;
    return callbacks;
}

int mod_catalog_load(const char* root, const char* catalog_id, const char* target_crc32) {
    std::string error;
    kept_selection.reset();
    // Null arguments become the defaults: the "mods" folder, an empty catalog id and an empty
    // target.
    return mod_manager_instance().load(root ? root : "mods", catalog_id ? catalog_id : "",
                                       target_crc32 ? target_crc32 : "", &error);
}

int mod_launch_apply(const char* image_path) {
    // commit's bool becomes 1 or 0. No error pointer is passed, so the reason is only in
    // last_error.
    return mod_manager_instance().commit(image_path ? image_path : "", nullptr);
}

void mod_runtime_apply() {
    const ModManager& m = mod_manager_instance();
    if (!m.loaded) return;
    // Every reset runs before any activation, so each plugin starts from its reset state before
    // the applied claims switch theirs on. Null entries are skipped.
    for (ModResetFn reset : mod_reset_callbacks())
        if (reset) reset();
    for (const ModPluginClaim& claim : m.applied.claims)
        if (claim.activate) claim.activate();
}

const char* mod_last_error_text() { return mod_manager_instance().last_error.c_str(); }

const ModHostOps* mod_host_ops() { return mod_manager_instance().loaded ? &mod_host_table : nullptr; }

int mod_register_plugin(const char* plugin_id, void (*activate)()) {
    if (!plugin_id || !activate || !is_identifier(plugin_id)) return 0;
    const auto [entry, added] = mod_trusted_plugins().try_emplace(plugin_id, activate);
    // Returns 1 for a new id, or for the same function registered again under it. Returns 0 when
    // the id is already held by another function.
    return added || entry->second == activate;
}

int mod_register_reset(void (*reset)()) {
    if (!reset) return 0;
    std::vector<ModResetFn>& callbacks = mod_reset_callbacks();
    if (std::find(callbacks.begin(), callbacks.end(), reset) == callbacks.end()) callbacks.push_back(reset);
    return 1;
}

int mod_read_option_value(const char* package_id, const char* feature_id, const char* option_id, char* buffer,
                          uint32_t size) {
    if (!buffer || size == 0) return 0;
    buffer[0] = '\0';
    if (!package_id || !feature_id || !option_id) return 0;
    ModManager& m = mod_manager_instance();
    const ModPackage* package = m.find_package(package_id);
    const ModFeature* feature = package ? mod_find_feature(*package, feature_id) : nullptr;
    const ModOption* option = feature ? mod_find_option(*package, *feature, option_id) : nullptr;
    if (!option) return 0;
    const std::string value = m.option_value(*package, *feature, *option);
    // The value must fit together with its NUL terminator. Otherwise the buffer stays as the empty
    // string written above.
    if (value.size() + 1 > size) return 0;
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return 1;
}

void mod_selection_keep() { kept_selection = mod_manager_instance().keep_selection(); }

void mod_selection_restore() {
    if (!kept_selection) return;
    // The kept selection is moved out and then reset, so a second restore does nothing.
    mod_manager_instance().restore_selection(std::move(*kept_selection));
    kept_selection.reset();
}

const ModHdPackView* mod_prepared_hd_pack() {
    const ModManager& m = mod_manager_instance();
    // Returns the view only while a catalog is loaded and a pack is prepared, meaning the
    // directory is non-null.
    return m.loaded && m.hd_view.directory ? &m.hd_view : nullptr;
}

int mod_feature_locked(const char*, const char*) { return 0; }
