// launcher_handoff.h - this program's side of the launcher: the descriptor
// of the Disk System game built on the "nes" preset, the conversion of the
// window's settings block to the launcher's and back, and the BIOS check
// the launcher asks for its verdict.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/core/launcher_types.h"
#include "runner/cyc/disk/disk_bios.h"
#include "runner/cyc/runner/game_plugin.h"
#include "runner/cyc/window/settings_config.h"

// 0 play (image_path now points at the launcher's choice when it made one),
// 1 quit, 2 the launcher did not open, was a self-test, or asked for a restart.
// The settings are converted back in every case.
int launcher_handoff_run(runtime_settings* settings, const char* config_path, const game_plugin_descriptor* plugin,
                         const char** image_path, bool disk_image, const bios_request* bios,
                         const ModHostOps* mods);

// The hand-off in two halves around run_window, for a host that runs the
// launcher itself with this program's descriptor (the test host does).
struct launcher_handoff_blocks {
    GameDescriptor* descriptor;   // static storage, valid until the next prepare
    LauncherSettings* settings;   // the block run_window edits
    const char* window_title;
    char* play_path;
    size_t play_path_size;
};
launcher_handoff_blocks launcher_handoff_prepare(const runtime_settings* settings, const char* config_path,
                                                 const char* image_path, bool disk_image, const bios_request* bios,
                                                 const ModHostOps* mods);
// Converts the block back into settings and maps run_window's result as launcher_handoff_run does.
int launcher_handoff_finish(int run_result, runtime_settings* settings, const char** image_path);
// PLAY remembered an image that then did not start: rom.cfg goes back to what
// it held before the launcher ran.
void launcher_forget_played_image();

// user: the hand-off's copy of the bios_request. 0 without it, else 1 with the verdict in out.
int32_t fds_bios_launcher_check(void* user, const char* bios_path, const char* game_path, BiosCheckResult* out);
// The loader's checks on a chosen game file (GameKind), with the reason of a refusal; a disk
// image whose disk save the start would refuse keeps its kind and gets that reason.
int32_t launcher_game_check(const char* path, char* reason, size_t reason_size);
// Whether the disk save a windowed start puts back on this image (--save-file, else the one
// beside the program; none with --no-save) can be read and applied; false with the start's reason.
bool launcher_disk_save_usable(const char* image_path, char* reason, size_t reason_size);

// The launcher is a visible GL window for a person: with SDL's invisible video
// drivers (named for tests, or fallen back to without a display) nobody could
// press PLAY, and the window host does not open it.
bool launcher_display_available();

// The launcher's hotkey i is the window's shortcut list[i].
void launcher_settings_from_config(const runtime_settings* in, LauncherSettings* out, const int32_t* list, int count);
void launcher_settings_to_config(const LauncherSettings* in, runtime_settings* out, const int32_t* list, int count);
// The shortcut list: all seven for a disk image, else the six after the disk shortcut.
int launcher_hotkey_list(bool disk_image, int32_t list[8]);
// "rom.cfg" in the folder of the configuration path ("config.ini" when none).
void launcher_rom_cfg_path(const char* config_path, char* out, size_t size);
// The image the launcher remembered (rom.cfg beside config.ini, or the other
// places it looks) when that file still opens; false otherwise.
bool launcher_remembered_image(const char* config_path, char* out, size_t size);
