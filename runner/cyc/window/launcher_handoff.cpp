// The launcher hand-off: runs once in the pre-launch step, before the game
// window opens.
#include "runner/cyc/window/launcher_handoff.h"

#include <SDL2/SDL.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "generated/build_values.h"
#include "platform/file_read.h"
#include "platform/file_replace.h"
#include "platform/platform_paths.h"
#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_platform.h"
#include "launcher/core/launcher_window.h"
#include "runner/cyc/disk/disk_save.h"
#include "runner/cyc/runner/image_judge.h"
#include "runner/cyc/runner/window_seam.h"

namespace {

// Launcher binding rows 0-7 (up, down, left, right, A, B, Start, Select) in the window's button order.
constexpr int ROW_TO_BUTTON[8] = {4, 5, 6, 7, 0, 1, 3, 2};

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Gives lo when v is below lo, hi when v is above hi, and v otherwise; for example clamp(150, 0,
// 100) is 100.
struct handoff_storage {
    GameDescriptor descriptor;
    LauncherSettings current;
    LauncherSettings defaults;
    char title[256];
    char rom_cfg[1100];
    const char* hotkey_names[8];
    int32_t hotkey_keys[8];
    int32_t hotkey_pads[8];
    // One expected hash, kept two-dimensional so the descriptor can point at an array of digests
    // with sha256_count set to 1.
    uint8_t digest[1][32];
    bios_request bios;
    char play_path[1024];
    char window_title[300];
    int32_t hotkey_list[8];
    int hotkey_count;
    runtime_settings scratch;
} handoff;

// The counts given to the descriptor (2 and 3) must match these array lengths.
const char* const DISK_PATTERNS[] = {"*.fds", "*.qd"};
const char* const BIOS_PATTERNS[] = {"*.rom", "*.bin", "*.*"};

// Every character is checked as hex before any byte is written, so out is left untouched on a
// false return. Each pair of digits becomes one byte, so text beginning "ab" gives out[0] = 0xab.
bool parse_digest(const char* text, uint8_t out[32]) {
    if (!text || std::strlen(text) != 64) return false;
    for (int i = 0; i < 64; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    for (int i = 0; i < 32; ++i) {
        unsigned v = 0;
        std::sscanf(text + 2 * i, "%2x", &v);
        out[i] = uint8_t(v);
    }
    return true;
}

// The first non-empty choice wins: the build's game_title, then game_name, then the image's base
// name without its last extension, then "NES". For example, "games\\Zelda.fds" gives "Zelda". The
// dot != out test keeps a name such as ".fds" whole instead of emptying it.
void make_title(const char* image_path, char* out, size_t size) {
    if (build_values.game_title && build_values.game_title[0]) {
        std::snprintf(out, size, "%s", build_values.game_title);
    } else if (build_values.game_name && build_values.game_name[0]) {
        std::snprintf(out, size, "%s", build_values.game_name);
    } else if (image_path && image_path[0]) {
        const char* base = image_path;
        for (const char* p = image_path; *p; ++p)
            if (*p == '/' || *p == '\\') base = p + 1;
        std::snprintf(out, size, "%s", base);
        if (char* dot = std::strrchr(out, '.'); dot && dot != out) *dot = 0;
    } else {
        std::snprintf(out, size, "NES");
    }
}

// What the rom.cfg files held before PLAY remembered the chosen image there.
struct remembered_before {
    std::string path, text;
    bool existed;
};
// Index 0 is the rom.cfg beside config.ini and index 1 is the one in the executable's directory.
// An empty path means nothing was remembered, and launcher_forget_played_image skips that entry.
remembered_before remembered_files[2];

// A FIFO or device named rom.cfg is refused, not waited on: the launcher never
// wrote it, so there is nothing of ours to put back.
std::string file_text(const std::string& path, bool* existed) {
    file_read_result read;
    FILE* f = file_open_regular(path.c_str(), "rb", FILE_CAP_CONFIG, &read);
    *existed = f != nullptr;
    std::string text;
    if (!f) return text;
    char chunk[512];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0 && text.size() < 8192) text.append(chunk, got);
    std::fclose(f);
    return text;
}

// Records both rom.cfg locations, using "." when the executable directory is unknown. If both
// paths name the same file, both entries hold the same contents.
void remember_rom_cfg_files(const char* rom_cfg) {
    const std::string dir = platform_exe_dir();
    const std::string paths[2] = {rom_cfg, (dir.empty() ? std::string(".") : dir) + "/rom.cfg"};
    for (int i = 0; i < 2; ++i) {
        remembered_files[i].path = paths[i];
        remembered_files[i].text = file_text(paths[i], &remembered_files[i].existed);
    }
}

}  // namespace

// Puts each remembered rom.cfg back only when its contents or existence differ from the snapshot.
// A file that existed before is rewritten with the old text; a file that did not exist before is
// deleted. This does nothing unless remember_rom_cfg_files ran first.
void launcher_forget_played_image() {
    for (remembered_before& r : remembered_files) {
        if (r.path.empty()) continue;
        bool exists;
        if (file_text(r.path, &exists) == r.text && exists == r.existed) continue;
        if (r.existed) file_replace_atomic(r.path.c_str(), r.text.data(), r.text.size());
        else std::remove(r.path.c_str());
    }
}

// The video subsystem is started only to read the driver name. The "dummy" and "offscreen" drivers
// count as no display. The subsystem is shut down again whatever the answer.
bool launcher_display_available() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool visible = driver && SDL_strcasecmp(driver, "dummy") != 0 && SDL_strcasecmp(driver, "offscreen") != 0;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return visible;
}

// A disk game gets shortcuts 0..6, including SHORTCUT_DISK. A cartridge gets 1..6, so its launcher
// row 0 is SHORTCUT_MENU. The result is the row count.
int launcher_hotkey_list(bool disk_image, int32_t list[8]) {
    const int count = disk_image ? 7 : 6;
    for (int i = 0; i < count; ++i) list[i] = disk_image ? i : i + 1;
    return count;
}

// Puts rom.cfg beside the config file and keeps its last separator. For example, "cfg/config.ini"
// gives "cfg/rom.cfg", "a\\b.ini" gives "a\\rom.cfg", and a bare or missing name gives "rom.cfg".
void launcher_rom_cfg_path(const char* config_path, char* out, size_t size) {
    const char* path = config_path && config_path[0] ? config_path : "config.ini";
    const char* sep = nullptr;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') sep = p;
    if (!sep) std::snprintf(out, size, "rom.cfg");
    else std::snprintf(out, size, "%.*s%crom.cfg", int(sep - path), path, *sep);
}

// Looks up a remembered game through a zeroed descriptor that carries only the rom.cfg path, using
// an empty key. It succeeds only when that remembered file also opens.
bool launcher_remembered_image(const char* config_path, char* out, size_t size) {
    char rom_cfg[1100];
    launcher_rom_cfg_path(config_path, rom_cfg, sizeof rom_cfg);
    GameDescriptor d;
    std::memset(&d, 0, sizeof d);
    d.rom_cfg_path = rom_cfg;
    return remembered_game_lookup(&d, "", out, size) && launcher_file_opens(out);
}

// Launcher rows follow ROW_TO_BUTTON, so row 4 (A) reads buttons[p][0] and row 6 (Start) reads
// buttons[p][3]. Hotkey row i takes shortcut list[i], and out-of-range entries leave their row as
// the caller set it.
void launcher_settings_from_config(const runtime_settings* in, LauncherSettings* out, const int32_t* list, int count) {
    out->window_scale = in->WindowScale;
    out->fullscreen_mode = in->Fullscreen;
    out->linear_filter = in->LinearFilter;
    out->audio_enabled = in->Enabled;
    out->volume = in->Volume;
    out->skip_launcher = in->SkipLauncher;
    std::snprintf(out->bios_path, sizeof out->bios_path, "%s", in->Bios);
    out->integer_scaling = in->IntegerScale;
    out->hd_pack_enabled = in->HdPackEnabled;
    std::snprintf(out->hd_pack_folder, sizeof out->hd_pack_folder, "%s", in->HdPackDir);
    std::snprintf(out->player_name, sizeof out->player_name, "%s", in->PlayerName);
    const input_bindings& b = in->bindings;
    for (int p = 0; p < BINDING_PLAYERS; ++p) {
        out->input_source[p] = b.source[p];
        out->deadzone[p] = b.deadzone[p];
        std::snprintf(out->pad_guid[p], sizeof out->pad_guid[p], "%s", b.device[p]);
        for (int row = 0; row < 8; ++row) {
            out->key_binding[p][row] = b.buttons[p][ROW_TO_BUTTON[row]].key;
            out->pad_binding[p][row] = b.buttons[p][ROW_TO_BUTTON[row]].pad;
        }
    }
    for (int i = 0; i < count && i < 8; ++i) {
        if (list[i] < 0 || list[i] >= SHORTCUT_COUNT) continue;
        out->hotkey_key[i] = b.shortcuts[list[i]].key;
        out->hotkey_pad[i] = b.shortcuts[list[i]].pad;
    }
    // The launcher encodes these flags as 1 for on and -1 for off. They are read back with >= 0.
    out->zapper_mouse = in->Mouse ? 1 : -1;
    out->zapper_crosshair = in->Crosshair ? 1 : -1;
}

// Reverses launcher_settings_from_config while clamping: a window scale of 0 or less becomes 1,
// the source becomes 0..2, and the deadzone and volume become 0..100. Shortcuts absent from list,
// such as SHORTCUT_DISK for a cartridge, keep whatever out already held.
void launcher_settings_to_config(const LauncherSettings* in, runtime_settings* out, const int32_t* list, int count) {
    out->WindowScale = in->window_scale <= 0 ? 1 : clamp(in->window_scale, SETTINGS_WINDOW_SCALE_MIN, SETTINGS_WINDOW_SCALE_MAX);
    out->Fullscreen = clamp(in->fullscreen_mode, 0, 2);
    out->LinearFilter = in->linear_filter != 0;
    out->Enabled = in->audio_enabled != 0;
    out->Volume = clamp(in->volume, 0, 100);
    out->SkipLauncher = in->skip_launcher != 0;
    std::snprintf(out->Bios, sizeof out->Bios, "%s", in->bios_path);
    out->IntegerScale = in->integer_scaling != 0;
    out->HdPackEnabled = in->hd_pack_enabled != 0;
    std::snprintf(out->HdPackDir, sizeof out->HdPackDir, "%s", in->hd_pack_folder);
    std::snprintf(out->PlayerName, sizeof out->PlayerName, "%s", in->player_name);
    input_bindings& b = out->bindings;
    for (int p = 0; p < BINDING_PLAYERS; ++p) {
        b.source[p] = clamp(in->input_source[p], 0, 2);
        b.deadzone[p] = clamp(in->deadzone[p], 0, 100);
        std::snprintf(b.device[p], sizeof b.device[p], "%s", in->pad_guid[p]);
        for (int row = 0; row < 8; ++row) {
            b.buttons[p][ROW_TO_BUTTON[row]].key = in->key_binding[p][row];
            b.buttons[p][ROW_TO_BUTTON[row]].pad = in->pad_binding[p][row];
        }
    }
    for (int i = 0; i < count && i < 8; ++i) {
        if (list[i] < 0 || list[i] >= SHORTCUT_COUNT) continue;
        b.shortcuts[list[i]].key = in->hotkey_key[i];
        b.shortcuts[list[i]].pad = in->hotkey_pad[i];
    }
    // Any value of 0 or more counts as on, so 0 also enables the option.
    out->Mouse = in->zapper_mouse >= 0;
    out->Crosshair = in->zapper_crosshair >= 0;
}

// user must be the bios_request that launcher_handoff_prepare stored. Without it, the function
// returns 0 with out zeroed; every other path returns 1. A game path that is not a disk image
// needs no BIOS. With a command-line BIOS, a file the launcher picked is checked against the
// expected CRC first and only its message is reported. Otherwise bios_select runs on the request
// and the message is tagged as the command-line choice. Without a command-line BIOS, the
// launcher's path becomes config_path for bios_select.
int32_t fds_bios_launcher_check(void* user, const char* bios_path, const char* game_path, BiosCheckResult* out) {
    std::memset(out, 0, sizeof *out);
    if (!user) return 0;
    const bios_request* request = static_cast<const bios_request*>(user);
    if (game_path && game_path[0] && !image_is_disk(game_path)) {   // a cartridge needs no BIOS
        out->accepted = 1;
        out->no_file_needed = 1;
        return 1;
    }
    static bios_check check;   // 1 KB path and a message: not for the stack of every frame's caller
    bios_request chosen = *request;
    chosen.image_path = game_path;
    if (request->cli_path && request->cli_path[0]) {
        if (bios_path && bios_path[0] && bios_check_file(bios_path, request->expected_crc32, false, &check) != BIOS_OK) {
            std::snprintf(out->message, sizeof out->message, "%s", check.message);
            return 1;
        }
        out->accepted = bios_select(&chosen, false, &check) == BIOS_OK;
        launcher_copy_text(out->message, sizeof out->message, (std::string(check.message) + " (--fds-bios, this run)").c_str());
        return 1;
    }
    chosen.config_path = bios_path;
    out->accepted = bios_select(&chosen, false, &check) == BIOS_OK;
    std::snprintf(out->message, sizeof out->message, "%s", check.message);
    return 1;
}

// Answers true whenever it cannot judge: saving is disabled, there is no image path, no save name
// can be formed, or the image cannot be read. reason is cleared first only when reason_size is
// nonzero. An explicit save_file is used in preference to the name derived with "fdssave".
bool launcher_disk_save_usable(const char* image_path, char* reason, size_t reason_size) {
    if (reason_size) reason[0] = 0;
    if (window_options.no_save || !image_path) return true;
    char named[1024];
    const char* save = window_options.save_file;
    if (!save) {
        if (!save_path_name(image_path, "fdssave", named, sizeof named)) return true;
        save = named;
    }
    size_t size = 0;
    file_read_result read;
    uint8_t* image = file_read_whole(image_path, FILE_CAP_IMAGE, &size, &read);
    if (!image) return true;   // the image's own check says why
    const bool usable = disk_save_judge(save, image, size, image_qd_layout(image_path), reason, reason_size);
    std::free(image);
    return usable;
}

// For a disk image, the save check clears and may rewrite reason after the image verdict is copied
// in. Its boolean result is not used, so only that text reaches the launcher, and the kind stays
// GAME_KIND_DISK.
int32_t launcher_game_check(const char* path, char* reason, size_t reason_size) {
    static image_verdict verdict;   // a header and a layout: not for the stack of every caller
    const int kind = image_judge_file(path, &verdict);
    std::snprintf(reason, reason_size, "%s", verdict.reason);
    // A sound disk whose save the start would refuse: PLAY waits until the save is mended.
    if (kind == IMAGE_DISK) launcher_disk_save_usable(path, reason, reason_size);
    return kind == IMAGE_CARTRIDGE ? GAME_KIND_CARTRIDGE : kind == IMAGE_DISK ? GAME_KIND_DISK : GAME_KIND_REFUSED;
}

// Fills the static handoff storage and returns pointers into it, so a second call overwrites what
// the first returned. Defaults pass through the same conversion as the current settings, so
// resetting in the launcher uses the same row mapping. cartridge_display_name copies the preset's
// console name before the disk branch replaces console_display_name, so this order must hold. The
// stored BIOS request has its config_path cleared, because fds_bios_launcher_check fills it from
// the launcher's own path. play_path is zeroed so that launcher_handoff_finish can tell that PLAY
// chose nothing.
launcher_handoff_blocks launcher_handoff_prepare(const runtime_settings* settings, const char* config_path,
                                                 const char* image_path, bool disk_image, const bios_request* bios,
                                                 const ModHostOps* mods) {
    handoff_storage& h = handoff;
    h.hotkey_count = launcher_hotkey_list(disk_image, h.hotkey_list);
    const int count = h.hotkey_count;
    std::memset(&h.current, 0, sizeof h.current);
    launcher_settings_from_config(settings, &h.current, h.hotkey_list, count);
    settings_defaults(&h.scratch);
    std::memset(&h.defaults, 0, sizeof h.defaults);
    launcher_settings_from_config(&h.scratch, &h.defaults, h.hotkey_list, count);
    for (int i = 0; i < count; ++i) {
        const int32_t shortcut = h.hotkey_list[i];
        h.hotkey_names[i] = shortcut_label(shortcut);
        h.hotkey_keys[i] = h.scratch.bindings.shortcuts[shortcut].key;
        h.hotkey_pads[i] = h.scratch.bindings.shortcuts[shortcut].pad;
    }
    GameDescriptor& d = h.descriptor;
    std::memset(&d, 0, sizeof d);
    launcher_descriptor_preset("nes", &d);
    make_title(image_path, h.title, sizeof h.title);
    d.title = h.title;
    d.config_path = config_path;
    d.region = nullptr;
    d.players = 2;
    d.renderer_row = 0;
    d.integer_scaling_row = 1;
    d.hd_texture_row = 0;
    d.console_flag_a = 0;
    launcher_rom_cfg_path(config_path, h.rom_cfg, sizeof h.rom_cfg);
    d.rom_cfg_path = h.rom_cfg;
    d.defaults = &h.defaults;
    d.hotkey_names = h.hotkey_names;
    d.hotkey_count = count;
    d.hotkey_default_keys = h.hotkey_keys;
    d.hotkey_default_pads = h.hotkey_pads;
    d.host_managed_bindings = 1;
    d.mods = mods;
    d.game_check = launcher_game_check;
    d.cartridge_display_name = d.console_display_name;   // the preset's
    d.disk_display_name = "FAMICOM DISK SYSTEM";
    if (disk_image) {
        d.console_display_name = d.disk_display_name;
        d.media_noun = "Disk";
        d.game_patterns = DISK_PATTERNS;
        d.game_pattern_count = 2;
        d.game_type_text = "Famicom Disk System image (.fds, .qd)";
    }
    if (bios) {
        h.bios = *bios;
        h.bios.config_path = nullptr;
        d.bios_name = "FDS BIOS";
        d.bios_patterns = BIOS_PATTERNS;
        d.bios_pattern_count = 3;
        d.bios_type_text = "Famicom Disk System BIOS";
        d.bios_check = fds_bios_launcher_check;
        d.bios_check_user = &h.bios;
        d.bios_required = 1;
        d.host_keeps_paths = 1;
    }
    if (parse_digest(build_values.image_sha256, h.digest[0])) {
        d.expected_sha256 = h.digest;
        d.sha256_count = 1;
    }
    launcher_copy_text(h.window_title, sizeof h.window_title, (std::string(h.title) + " - Launcher").c_str());
    std::memset(h.play_path, 0, sizeof h.play_path);
    return {&d, &h.current, h.window_title, h.play_path, sizeof h.play_path};
}

// Launcher settings are written back on every result, including a cancel. Result 0 plays,
// replacing *image_path only when PLAY chose a path. Result 1 is passed through, and every other
// value becomes 2.
int launcher_handoff_finish(int run_result, runtime_settings* settings, const char** image_path) {
    handoff_storage& h = handoff;
    launcher_settings_to_config(&h.current, settings, h.hotkey_list, h.hotkey_count);
    if (run_result == 0) {
        if (h.play_path[0] && image_path) *image_path = h.play_path;
        return 0;
    }
    return run_result == 1 ? 1 : 2;
}

// Prepare runs before the initial image is chosen. When a remembered image opens, initial stays
// empty; otherwise the demo disk is offered, and demo must outlive run_window because initial
// points into it. Both rom.cfg files are recorded before the window opens, so
// launcher_forget_played_image can undo what PLAY writes to them.
int launcher_handoff_run(runtime_settings* settings, const char* config_path, const game_plugin_descriptor*,
                         const char** image_path, bool disk_image, const bios_request* bios, const ModHostOps* mods) {
    const launcher_handoff_blocks b =
        launcher_handoff_prepare(settings, config_path, image_path ? *image_path : nullptr, disk_image, bios, mods);
    // Nothing given: the remembered image when it still opens, else the demo disk.
    const char* initial = image_path && *image_path ? *image_path : "";
    char remembered[1024] = "";
    std::string demo;
    if (!initial[0] && !launcher_remembered_image(config_path, remembered, sizeof remembered)) {
        demo = demo_image_path();
        initial = demo.c_str();
    }
    platform_keep_sdl(true);
    remember_rom_cfg_files(handoff.rom_cfg);
    const int result = run_window(b.window_title, b.settings, b.descriptor, ".", initial, b.play_path, b.play_path_size);
    return launcher_handoff_finish(result, settings, image_path);
}
