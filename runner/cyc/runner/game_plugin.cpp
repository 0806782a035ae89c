// Game-plugin bridge and mod catalog glue.
#include "runner/cyc/runner/game_plugin.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "generated/build_values.h"
#include "mod_manager/mod_entry.h"
#include "mod_manager/mod_manager.h"
#include "runner/cyc/native/cyc_mod.h"
#include "runner/cyc/native/hooks.h"
#include "runner/cyc/runner/present.h"

namespace {

// The separate fetched flag is needed because a null descriptor is a valid answer. Without the
// flag, game_plugin would be called again on every use.
struct plugin_cache_rec {
    const game_plugin_descriptor* descriptor;
    bool fetched;
};
plugin_cache_rec plugin_cache;

struct stored_option {
    const char* name;
    const char* value;
};
// This holds the game options found on the command line until game_plugin_start hands them to the
// plugin. The name points at the descriptor's row and the value points into argv, so both must
// outlive the start.
struct stored_options_rec {
    stored_option* items;
    int count;
};
stored_options_rec stored_options;

// This is set only by a successful catalog load, and every other mods_ function does nothing while
// it is false.
bool catalog_open;

constexpr const char* MOD_CATALOG_ID = "qoxeland-japan-fds";

}  // namespace

const game_plugin_descriptor* game_plugin_get() {
    if (!plugin_cache.fetched) {
        plugin_cache.descriptor = game_plugin();
        plugin_cache.fetched = true;
    }
    return plugin_cache.descriptor;
}

// A true result means argv[*index] was a plugin option and has been consumed, while false leaves
// the argument to the caller. Example: with argv {prog, --x, 5} and --x taking a value, *index
// moves from 1 to 2 and (--x, 5) is stored.
bool game_plugin_parse_option(int argc, char** argv, int* index, uint8_t* needs_value) {
    *needs_value = 0;
    const game_plugin_descriptor* d = game_plugin_get();
    if (!d || !d->options) return false;
    const char* arg = argv[*index];
    for (uint64_t r = 0; r < d->option_count; ++r) {
        const game_plugin_option& row = d->options[r];
        if (std::strcmp(arg, row.name) != 0) continue;
        const char* value = nullptr;
        if (row.takes_value) {
            // A value-taking option that comes last in argv is reported through needs_value, and
            // *index stays where it was.
            if (*index + 1 >= argc) {
                *needs_value = 1;
                return true;
            }
            *index += 1;
            value = argv[*index];
        }
        void* grown = std::realloc(stored_options.items, sizeof(stored_option) * size_t(stored_options.count + 1));
        // A failed growth is reported the same way as a missing value, and the stored list stays
        // as it was.
        if (!grown) {
            *needs_value = 1;
            return true;
        }
        stored_options.items = static_cast<stored_option*>(grown);
        stored_options.items[stored_options.count++] = {row.name, value};
        return true;
    }
    return false;
}

void game_plugin_options_reset() {
    std::free(stored_options.items);
    stored_options = {};
}

void game_plugin_usage(FILE* file) {
    const game_plugin_descriptor* d = game_plugin_get();
    if (!d || !d->options || d->option_count == 0) return;
    std::fprintf(file, "       game options:\n");
    for (uint64_t r = 0; r < d->option_count; ++r) {
        const game_plugin_option& row = d->options[r];
        std::fprintf(file, "         %s%s  %s\n", row.name, row.takes_value ? " VALUE" : "", row.help ? row.help : "");
    }
}

bool game_plugin_start() {
    // The hooks are set up before any option reaches the plugin. If this fails, the start stops
    // before the handler or the start slot runs.
    if (!hooks_setup()) {
        std::fprintf(stderr,
                     "[cyc hooks] a mod plugin is registered for a hook site this program does not declare; fix "
                     "game.toml [[mod_function_hook]] or the plugin\n");
        return false;
    }
    const game_plugin_descriptor* d = game_plugin_get();
    for (int i = 0; i < stored_options.count; ++i) {
        const stored_option& opt = stored_options.items[i];
        // Each stored option needs a descriptor and a handler that accepts it. The first rejected
        // option ends the start, and the start slot is never called.
        if (!d || !d->option_handler || !d->option_handler(d->user, opt.name, opt.value)) {
            std::fprintf(stderr, "%s: invalid value%s%s\n", opt.name, opt.value ? " " : "", opt.value ? opt.value : "");
            return false;
        }
    }
    if (d && d->start) d->start(d->user);
    present_bump();
    return true;
}

void game_plugin_frame_begin() {
    const game_plugin_descriptor* d = game_plugin_get();
    if (d && d->frame_begin) d->frame_begin(d->user);
}

void game_plugin_frame_end() {
    const game_plugin_descriptor* d = game_plugin_get();
    // present_bump runs before the plugin's frame_end slot, and the mod call statistics are
    // flushed after that slot.
    present_bump();
    if (d && d->frame_end) d->frame_end(d->user);
    mod_call_stats_flush();
}

void game_plugin_input(uint8_t* pads) {
    const game_plugin_descriptor* d = game_plugin_get();
    if (d && d->input_filter) d->input_filter(d->user, pads);
}

void game_plugin_event(const void* event, int player) {
    const game_plugin_descriptor* d = game_plugin_get();
    if (d && d->window_event) d->window_event(d->user, event, player);
}

uint32_t game_plugin_audio_rate(uint32_t fallback) {
    const game_plugin_descriptor* d = game_plugin_get();
    // An audio_rate slot of zero counts as empty and yields the fallback.
    return d && d->audio_rate ? d->audio_rate : fallback;
}

void game_plugin_audio_filter(int16_t* samples, size_t count) {
    const game_plugin_descriptor* d = game_plugin_get();
    if (d && d->audio_filter) d->audio_filter(d->user, samples, count);
}

void game_plugin_state_loaded() {
    const game_plugin_descriptor* d = game_plugin_get();
    if (d && d->state_loaded) d->state_loaded(d->user);
    present_bump();
}

namespace {

// Every feature that brings an HD pack claims this plugin. The commit has
// checked and prepared the pack by the time it is applied; nothing in this
// program draws with it, so applying says which pack is now in use.
void hd_pack_activate() {
    const ModHdPackView* view = mod_prepared_hd_pack();
    if (!view) return;
    char digest[41];
    // Each snprintf writes two hex digits and a terminator, and the next call overwrites that
    // terminator. So 20 bytes leave a 40-character string ending at digest[40].
    for (int i = 0; i < 20; ++i) std::snprintf(digest + 2 * i, 3, "%02x", view->digest[i]);
    std::printf("[Mods] HD pack in use: %s (digest %s, patched ROM %d bytes)\n", view->directory, digest,
                int(view->rom_size));
    std::fflush(stdout);
}

}  // namespace

bool mods_open_catalog(const char* root, char* message, size_t size) {
    if (!root) return true;
    // A build that names no image for its mods has no catalog to open; the
    // window does not look for one either.
    if (!build_values.mod_target_identity || !build_values.mod_target_identity[0]) {
        std::fprintf(stderr, "[Mods] this build names no image for mods; %s is not read\n", root);
        return true;
    }
    // The plugin stays registered even if the load then fails, but catalog_open stays false in
    // that case.
    mod_register_plugin(MOD_HD_PACK_PLUGIN, hd_pack_activate);
    if (!mod_catalog_load(root, MOD_CATALOG_ID, build_values.mod_target_identity)) {
        std::snprintf(message, size, "cannot read the mod catalog %s: %s", root, mod_last_error_text());
        return false;
    }
    catalog_open = true;
    return true;
}

bool mods_apply_for_image(const char* image_path, char* message, size_t size) {
    if (!catalog_open) return true;
    // The runtime apply runs only after the launch step succeeds. On failure the error text goes
    // into message, truncated to size.
    if (!mod_launch_apply(image_path)) {
        std::snprintf(message, size, "mods: %s", mod_last_error_text());
        return false;
    }
    mod_runtime_apply();
    return true;
}

void mods_reapply() {
    if (catalog_open) mod_runtime_apply();
}

const ModHostOps* mods_host_table() { return catalog_open ? mod_host_ops() : nullptr; }
