// launcher_host - a test host of the launcher. It fills a descriptor from a
// console preset, adds a fake mods table, calls run_window, and prints the
// result code, the play path and the settings fields that changed. The
// console "fds" (the default) is this program's own hand-off: its descriptor
// and settings blocks, config.ini read before and written after as the window
// host does, with only the BIOS check logged. Driven under Xvfb by LNG_SCRIPT and
// LNG_SMOKE_FRAMES.
//
// --netplay=SCENARIO hands the launcher the fake netplay provider on one of
// its scenarios and prints each distinct call the pages make when they first
// make it ("netplay call: ...").
//
// usage: launcher_host [--console KEY] [--game PATH] [--bios PATH] [--fds-bios PATH]
//                      [--sha256 HEX] [--in-game] [--commit-fails] [--config PATH]
//                      [--battery-save PATH] [--setup] [--gyro] [--keybinds PATH]
//                      [--netplay=SCENARIO]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "launcher/core/launcher_window.h"
#include "launcher/services/launcher_jobs.h"
#include "mod_manager/mod_host_ops.h"
#include "runner/cyc/window/launcher_handoff.h"
#include "tests/launcher/netplay/fake_netplay.h"

namespace {

struct fake_mods_state {
    bool commit_fails;
    int commits;
} fake_mods;

int32_t fake_commit(ModUser, const char* image) {
    ++fake_mods.commits;
    std::printf("mods commit %s\n", image ? image : "");
    return fake_mods.commit_fails ? 0 : 1;
}
const char* fake_last_error(ModUser) { return "fake commit refused"; }
int32_t fake_count(ModUser) { return 0; }

// The first-run setup's prepare job: a second of progress, then the input as its output.
int fake_prepare(const char* input, char* output, size_t output_size, char*, size_t, job_progress_fn progress,
                 LauncherJob* job) {
    for (int step = 1; step <= 10; ++step) {
        progress(job, float(step) / 10, "Converting the raw dump");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::snprintf(output, output_size, "%s", input);
    std::printf("fake prepare %s\n", input);
    std::fflush(stdout);
    return 1;
}

// A disc check for the setup of disc consoles: a cue sheet with at least one
// TRACK line is verified, and its tracks are counted.
int32_t cue_inspection(const char* path, DiscInspection* out) {
    std::FILE* f = path ? std::fopen(path, "r") : nullptr;
    if (!f) return 0;
    char line[256];
    int tracks = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strstr(line, "TRACK ")) ++tracks;
    std::fclose(f);
    *out = {};
    std::snprintf(out->serial, sizeof out->serial, "SLUS-00000");
    std::snprintf(out->region, sizeof out->region, "NTSC-U");
    out->toc_valid = tracks > 0;
    out->verdict = tracks > 0 ? 1 : 3;
    out->track_count = tracks;
    return 1;
}

// Every verdict the launcher asks for, for the test to read.
int32_t logging_bios_check(void* user, const char* bios, const char* game, BiosCheckResult* out) {
    const int32_t ran = fds_bios_launcher_check(user, bios, game, out);
    std::printf("bios check [%s]: accepted=%d %s\n", bios ? bios : "", out->accepted, out->message);
    std::fflush(stdout);
    return ran;
}

struct settings_field {
    const char* name;
    size_t offset;
    size_t size;
    bool text;
};
#define FIELD(f) {#f, offsetof(LauncherSettings, f), sizeof(LauncherSettings::f), false}
#define TEXT(f) {#f, offsetof(LauncherSettings, f), sizeof(LauncherSettings::f), true}
const settings_field FIELDS[] = {
    FIELD(window_scale), FIELD(fullscreen_mode), FIELD(linear_filter), FIELD(audio_enabled), FIELD(volume),
    FIELD(skip_launcher), TEXT(bios_path), FIELD(integer_scaling), FIELD(hd_pack_enabled), TEXT(hd_pack_folder),
    TEXT(player_name), FIELD(zapper_mouse), FIELD(zapper_crosshair), FIELD(input_source), FIELD(deadzone),
    FIELD(key_binding), FIELD(pad_binding), FIELD(hotkey_key), FIELD(hotkey_pad), FIELD(netplay_match),
    FIELD(memcard_on[0]), FIELD(memcard_on[1]), TEXT(memcard_path[0]), TEXT(memcard_path[1]), FIELD(pak_kind), TEXT(pak_cartridge[0]),
    TEXT(pak_save[0]),
};

void print_changes(const LauncherSettings& before, const LauncherSettings& after) {
    const char* a = reinterpret_cast<const char*>(&before);
    const char* b = reinterpret_cast<const char*>(&after);
    for (const settings_field& f : FIELDS) {
        if (!std::memcmp(a + f.offset, b + f.offset, f.size)) continue;
        if (f.text) {
            std::printf("changed %s [%s] -> [%s]\n", f.name, a + f.offset, b + f.offset);
        } else if (f.size == 4) {
            int32_t x, y;
            std::memcpy(&x, a + f.offset, 4);
            std::memcpy(&y, b + f.offset, 4);
            std::printf("changed %s %d -> %d\n", f.name, x, y);
        } else {
            std::printf("changed %s\n", f.name);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string console = "fds", game, bios, fds_bios, config = "config.ini", battery_save, keybinds;
    bool in_game = false, setup = false, gyro = false;
    std::string netplay;
    const char* sha256 = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : "";
        if (a == "--console") console = v, ++i;
        else if (a == "--game") game = v, ++i;
        else if (a == "--bios") bios = v, ++i;
        else if (a == "--fds-bios") fds_bios = v, ++i;
        else if (a == "--sha256") sha256 = v, ++i;
        else if (a == "--config") config = v, ++i;
        else if (a == "--in-game") in_game = true;
        else if (a == "--commit-fails") fake_mods.commit_fails = true;
        else if (a == "--battery-save") battery_save = v, ++i;
        else if (a.rfind("--netplay=", 0) == 0) netplay = a.substr(10);
        else if (a == "--setup") setup = true;
        else if (a == "--gyro") gyro = true;
        else if (a == "--keybinds") keybinds = v, ++i;
        else {
            std::fprintf(stderr, "launcher_host: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    ModHostOps mods = {};
    mods.commit = fake_commit;
    mods.last_error = fake_last_error;
    mods.package_count = fake_count;
    mods.feature_count = fake_count;

    static LauncherSettings own_settings, before;
    static GameDescriptor own_descriptor;
    LauncherSettings* settings = &own_settings;
    GameDescriptor* descriptor = &own_descriptor;
    static uint8_t digest[1][32];
    static bios_request request;
    static runtime_settings program_settings;
    const char* window_title = "Launcher Host";
    char own_play[1024] = "";
    char* play = own_play;
    size_t play_size = sizeof own_play;
    if (console == "fds") {
        // This program's descriptor and settings, from config.ini as the window host reads it.
        settings_defaults(&program_settings);
        config_read(&program_settings, config.c_str(), stderr, nullptr);
        if (!bios.empty()) std::snprintf(program_settings.Bios, sizeof program_settings.Bios, "%s", bios.c_str());
        request.cli_path = fds_bios.empty() ? nullptr : fds_bios.c_str();
        const char* crc = std::getenv("HOST_BIOS_CRC");
        request.expected_crc32 = uint32_t(std::strtoul(crc ? crc : "0x5E607DCF", nullptr, 16));
        const launcher_handoff_blocks b =
            launcher_handoff_prepare(&program_settings, config.c_str(), game.c_str(), true, &request, &mods);
        descriptor = b.descriptor;
        settings = b.settings;
        window_title = b.window_title;
        play = b.play_path;
        play_size = b.play_path_size;
        descriptor->bios_check = logging_bios_check;   // same user data: the program's check, logged
    } else if (!launcher_descriptor_preset(console.c_str(), descriptor)) {
        std::printf("no preset for %s\n", console.c_str());
    } else {
        settings->window_scale = 3;
        settings->volume = 100;
        settings->audio_enabled = 1;
        settings->zapper_mouse = settings->zapper_crosshair = 1;
        std::snprintf(settings->bios_path, sizeof settings->bios_path, "%s", bios.c_str());
    }
    GameDescriptor& d = *descriptor;
    if (sha256) {
        for (int i = 0; i < 32 && std::strlen(sha256) == 64; ++i) {
            unsigned v = 0;
            std::sscanf(sha256 + 2 * i, "%2x", &v);
            digest[0][i] = uint8_t(v);
        }
        d.expected_sha256 = digest;
        d.sha256_count = 1;
    }
    static char rom_cfg[1100];
    if (console != "fds") {
        launcher_rom_cfg_path(config.c_str(), rom_cfg, sizeof rom_cfg);
        d.config_path = config.c_str();
        d.rom_cfg_path = rom_cfg;
    }
    d.mods = &mods;
    d.in_game = in_game;
    if (gyro) d.gyro_offered = 1;   // no preset offers motion input
    if (!keybinds.empty()) d.keybinds_path = keybinds.c_str();
    if (!battery_save.empty()) d.battery_save_path = battery_save.c_str();
    static FakeNetplay fake;
    static NetplayProvider provider;
    if (!netplay.empty()) {
        if (!fake_netplay_load_scenario(fake, netplay)) {
            std::fprintf(stderr, "launcher_host: unknown netplay scenario %s\n", netplay.c_str());
            return 2;
        }
        fake.echo = true;
        provider = fake_netplay_provider(fake);
        d.netplay_enabled = 1;
        d.netplay = &provider;
    }
    static LauncherJobCallbacks jobs = {};
    if (setup) {
        jobs.prepare_with_progress = fake_prepare;
        jobs.prepare_uses_game = true;
        jobs.prepare_title = "Convert the raw dump";
        d.jobs = &jobs;
        d.first_run_setup = 1;
        d.setup_request = 1;
        if (console == "psx") d.disc_inspection = cue_inspection;
    }
    before = *settings;
    platform_keep_sdl(false);
    const int result = run_window(window_title, settings, descriptor, ".", game.c_str(), play, play_size);
    std::printf("result=%d\n", result);
    std::printf("play_path=%s\n", play);
    print_changes(before, *settings);
    if (console == "fds") {
        // As the window host does after the launcher, whatever it returned.
        launcher_handoff_finish(result, &program_settings, nullptr);
        if (!config_write(&program_settings, config.c_str(), nullptr))
            std::fprintf(stderr, "cannot write the settings file %s\n", config.c_str());
    }
    return 0;
}
