// Program entry and start-up sequence.
#include "runner/cyc/runner/runner_startup.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "generated/build_values.h"
#include "platform/file_read.h"
#include "platform/platform_paths.h"
#include "runner/cyc/disk/disk_bios.h"
#include "runner/cyc/disk/disk_hle.h"
#include "runner/cyc/disk/disk_save.h"
#include "runner/cyc/machine/event_ring.h"
#include "runner/cyc/machine/fds.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/machine/ppu.h"
#include "runner/cyc/machine/rom_image.h"
#include "runner/cyc/native/frame_runner.h"
#include "runner/cyc/runner/battery.h"
#include "runner/cyc/runner/game_plugin.h"
#include "runner/cyc/runner/headless.h"
#include "runner/cyc/runner/image_judge.h"
#include "runner/cyc/runner/present.h"
#include "runner/cyc/runner/runner_scripts.h"
#include "runner/cyc/runner/save_state.h"
#include "runner/cyc/runner/window_seam.h"

namespace {

// The 32-bit FNV-1a offset basis and prime used by identity_digest.
constexpr uint32_t FNV_OFFSET_BASIS = 0x811C9DC5u;
constexpr uint32_t FNV_PRIME = 0x01000193u;


bool same_file(const char* a, const char* b) { return platform_same_file(a, b); }

// An image that cannot start: said on stderr and, in a window, in a box; the
// launcher does not keep it as the image to start next time.
[[gnu::format(printf, 2, 3)]] int refuse_image(const run_options& o, const char* format, ...) {
    // Longer messages are cut off at 1399 characters. The return value 2 is the exit code
    // runner_startup hands back.
    char text[1400];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fprintf(stderr, "%s\n", text);
    if (!o.headless && runner_window) runner_window->image_refused(text);
    return 2;
}

// Returns -1 to go on, or exit code 2. The steps run in this order: choose the BIOS, load the
// disk, settle the save path, check the paths against each other, open the save, start HLE.
int start_disk(run_context* ctx, const char* settings_bios, const int8_t settings_hle[2]) {
    const run_options& o = ctx->opts;
    if (o.acccoin || o.spam_page >= 0) {
        std::fprintf(stderr, "--acccoin/--spam need a cartridge\n");
        return 2;
    }
    // A window without a chosen BIOS falls back to the demo's open BIOS, which
    // plays the demo disk only.
    const std::string demo_bios = o.headless ? std::string() : demo_bios_path();
    // Gathers --fds-bios, the BIOS from settings, a fallback path (the build's when headless, the
    // demo's in a window) and the expected CRC32.
    const bios_request request = {o.fds_bios, settings_bios,
                                  o.headless ? build_values.bios_path : demo_bios.c_str(), build_values.bios_crc32,
                                  o.image_path};
    // Static because ctx->bios_path keeps pointing at bios.path after this function returns.
    static bios_check bios;
    if (bios_select(&request, true, &bios) != BIOS_OK) {
        char text[2048];
        bios_failure_text(&bios, o.image_path, o.fds_bios != nullptr, o.headless, text, sizeof text);
        std::fprintf(stderr, "%s\n", text);
        if (!o.headless && runner_window) runner_window->error_box("FDS BIOS required", text);
        return 2;
    }
    fds_load_options load{};
    fds_options_init(&load);
    load.profile = o.fds_profile;
    load.crc_mode = o.fds_crc_mode;
    load.write_at = o.fds_write_at;
    load.crc_check = o.fds_crc_check ? 1 : 0;
    load.write_protect = o.fds_write_protect ? 1 : 0;
    load.qd_layout = image_qd_layout(o.image_path) ? 1 : 0;
    load.boot_side = o.fds_boot_side;
    ctx->bios_path = bios.path;
    const bool loaded = machine_load_fds(bios.image, BIOS_SIZE, ctx->image, ctx->image_size, &load);
    // The BIOS bytes are freed right after the load, whether or not it succeeded.
    std::free(bios.image);
    bios.image = nullptr;
    if (!loaded) return refuse_image(o, "cannot load disk image %s", o.image_path);
    // Static because ctx->disk_save_path may point into it for the rest of the run.
    static char default_save[1024];
    ctx->disk_save_path = o.save_file;
    // A default save path is made only in a window, without --save-file and without --no-save. A
    // headless run without --save-file has no disk save.
    if (!o.save_file && !o.headless && !o.no_save) {
        if (save_path_make(o.image_path, "fdssave", default_save, sizeof default_save)) {
            ctx->disk_save_path = default_save;
        } else {
            // The game still runs, but the player is told at once, and again at quit.
            const std::string dir = platform_exe_dir();
            std::snprintf(ctx->saves_off, sizeof ctx->saves_off,
                          "Disk saves are off: cannot make the folder %s/saves (%s).\nWhat the game writes to its "
                          "disk is lost when the program ends;\ngive --save-file FILE to keep it.",
                          dir.empty() ? "." : dir.c_str(), std::strerror(errno));
            std::fprintf(stderr, "%s\n", ctx->saves_off);
            if (runner_window) {
                runner_window->notice("DISK SAVES OFF", "cannot make the saves folder");
                runner_window->error_box("Disk saves off", ctx->saves_off);
            }
        }
    }
    // --no-save wins over --save-file and over the default path.
    if (o.no_save) ctx->disk_save_path = nullptr;
    // Null entries are skipped. Each given path must be a different file from the image.
    for (const char* path : {ctx->disk_save_path, o.fds_export_ips, o.fds_import_ips}) {
        if (path && same_file(path, o.image_path)) {
            std::fprintf(stderr, "%s is the disk image; saves never write the image\n", path);
            return 2;
        }
    }
    if (ctx->disk_save_path && o.fds_export_ips && same_file(ctx->disk_save_path, o.fds_export_ips)) {
        std::fprintf(stderr, "the disk save and --fds-export-ips must be different files\n");
        return 2;
    }
    if (!disk_save_open(ctx->disk_save_path, o.fds_import_ips, o.fds_export_ips, ctx->image, ctx->image_size, &load)) {
        // The image is sound, so it stays the one to start next time; the save is left as it is.
        if (!o.headless && runner_window && disk_save_open_error()[0])
            runner_window->error_box("Cannot start the game", disk_save_open_error());
        return 2;
    }
    // hle_startup prints nothing here, so this refusal shows only what hle_startup itself reports.
    if (!hle_startup(o.fds_hle, settings_hle, bios.path, bios.crc32)) return 2;
    const uint32_t sides = fds_side_count();
    std::printf("fds: %s, %u side%s, BIOS %s (CRC32 %08X), drive %s\n", o.image_path, sides, sides == 1 ? "" : "s",
                bios.path, bios.crc32, fds_inserted_side() < 0 ? "empty" : "loaded");
    return -1;
}

// Runs only when the build carries a game. It checks the header words' digest against the build
// first, then the PRG ROM hash. It returns -1 when both match.
int check_identity(const run_options& o, const uint32_t words[IDENTITY_WORD_COUNT]) {
    if (!build_has_game()) return -1;
    if (identity_digest(words) != build_values.metadata_digest)
        return refuse_image(o, "Cartridge metadata differs from the compiled program; regenerate native code");
    const uint32_t found = machine_prg_rom_hash();
    if (found != build_values.prg_rom_digest)
        return refuse_image(o, "PRG ROM does not match the ROM '%s' was recompiled from (hash %08X, expected %08X)",
                            build_values.game_name, found, build_values.prg_rom_digest);
    return -1;
}

// Region 0 is the cartridge save and region 1 the Datach save. A disk image never gets a region 0
// path. With --no-save both stay null.
int load_battery_saves(run_context* ctx) {
    const run_options& o = ctx->opts;
    ctx->battery_path[0] = ctx->battery_path[1] = nullptr;
    if (!o.no_save) {
        ctx->battery_path[1] = o.datach_save_file;
        if (!ctx->is_disk) ctx->battery_path[0] = o.save_file;
        static char default_save[1024];
        // The default path is made only for a cartridge that has battery RAM, run in a window
        // without --save-file.
        if (!ctx->is_disk && !o.save_file && !o.headless && machine_battery_size(0) > 0) {
            if (!save_path_make(o.image_path, "sav", default_save, sizeof default_save)) {
                std::fprintf(stderr, "cannot create cartridge save path\n");
                return 2;
            }
            ctx->battery_path[0] = default_save;
        }
    }
    for (const char* path : ctx->battery_path) {
        if (path && same_file(path, o.image_path)) {
            std::fprintf(stderr, "save files must be different from the ROM image\n");
            return 2;
        }
    }
    if (ctx->battery_path[0] && ctx->battery_path[1] && same_file(ctx->battery_path[0], ctx->battery_path[1])) {
        std::fprintf(stderr, "cartridge and Datach saves must use different files\n");
        return 2;
    }
    // Both regions are passed on, including those whose path is null.
    for (int region = 0; region < 2; ++region)
        if (!battery_save_load(ctx->battery_path[region], region)) return 2;
    return -1;
}

}  // namespace

// The order of the 15 words is part of the identity, because identity_digest depends on the order
// of its bytes.
void identity_words(const rom_header_info& h, uint32_t out[IDENTITY_WORD_COUNT]) {
    const uint32_t words[IDENTITY_WORD_COUNT] = {
        h.prg_rom_size, h.chr_rom_size, h.prg_ram_size, h.prg_nvram_size, h.chr_ram_size,
        h.chr_nvram_size, h.mapper, h.submapper, h.nes2, h.four_screen,
        h.vertical, h.battery, h.trainer, h.timing, h.console_type,
    };
    std::memcpy(out, words, sizeof words);
}

void identity_words_disk(uint32_t out[IDENTITY_WORD_COUNT]) {
    // Fixed words, so every disk image gives one and the same digest.
    const uint32_t words[IDENTITY_WORD_COUNT] = {8192, 0, 32768, 0, 8192, 0, 20, 0, 0, 0, 1, 0, 0, 0, 0};
    std::memcpy(out, words, sizeof words);
}

// FNV-1a over 60 bytes, the 15 words taken low byte first. Each byte is XORed in and then
// multiplied by the prime modulo 2^32.
uint32_t identity_digest(const uint32_t words[IDENTITY_WORD_COUNT]) {
    uint32_t h = FNV_OFFSET_BASIS;
    for (int i = 0; i < IDENTITY_WORD_COUNT; ++i)
        for (int b = 0; b < 4; ++b) h = (h ^ ((words[i] >> (8 * b)) & 0xFF)) * FNV_PRIME;
    return h;
}

// Returns -1 to go on to the run, or an exit code. Each step depends on the ones before it: image,
// identity, saves, barcode, mods, output stage, region, align, power-on, plugin, extra scanlines.
int runner_startup(run_context* ctx) {
    run_options& o = ctx->opts;
    if (!o.image_path && build_values.default_image_path[0]) o.image_path = build_values.default_image_path;
    const char* settings_bios = nullptr;
    int8_t settings_hle[2] = {-1, -1};
    if (!o.headless && !runner_window) {
        std::fprintf(stderr, "this build has no game window: run it with --headless\n");
        return 1;
    }
    if (!o.headless) {
        window_options.save_file = o.save_file;
        window_options.no_save = o.no_save;
        // prelaunch may replace the image path and fill in the settings BIOS and HLE choice. A
        // result of 1 exits with 0; any other nonzero result exits with 1.
        const int prelaunch = runner_window->prelaunch(&o.image_path, o.fds_bios, settings_hle, &settings_bios);
        if (prelaunch != 0) return prelaunch == 1 ? 0 : 1;
    }
    if (!o.image_path) {
        runner_print_usage(stderr, ctx->program);
        return 2;
    }

    file_read_result read;
    ctx->image = file_read_whole(o.image_path, FILE_CAP_IMAGE, &ctx->image_size, &read);
    if (!ctx->image) return refuse_image(o, "cannot load %s: %s", o.image_path, file_read_why(&read));
    static image_verdict judged;
    const int kind = image_judge_bytes(o.image_path, ctx->image, ctx->image_size, &judged);
    if (kind == IMAGE_REFUSED) return refuse_image(o, "cannot load %s: %s", o.image_path, judged.reason);
    ctx->header = judged.header;
    ctx->is_disk = kind == IMAGE_DISK;
    uint32_t words[IDENTITY_WORD_COUNT];
    if (ctx->is_disk) {
        // A result of 0 or more is an exit code. -1 means the disk started.
        if (const int rc = start_disk(ctx, settings_bios, settings_hle); rc >= 0) return rc;
        identity_words_disk(words);
    } else if (!machine_load_cartridge(ctx->image, ctx->image_size)) {
        return refuse_image(o, "cannot load %s: the cartridge could not be loaded (out of memory)", o.image_path);
    } else {
        identity_words(ctx->header, words);
    }
    if (const int rc = check_identity(o, words); rc >= 0) return rc;

    if (const int rc = load_battery_saves(ctx); rc >= 0) return rc;

    // A negative frame, or a barcode that machine_barcode_enter rejects, refuses the run.
    if (o.barcode && (o.barcode_frame < 0 || !machine_barcode_enter(o.barcode, uint32_t(o.barcode_module_cycles)))) {
        std::fprintf(stderr,
                     "barcode requires Datach, 8/12/13 digits with valid checksum, and a positive module duration\n");
        return 2;
    }
    if (o.headless) {
        char message[1024];
        if (!mods_open_catalog(o.mods_root, message, sizeof message) ||
            !mods_apply_for_image(o.image_path, message, sizeof message)) {
            std::fprintf(stderr, "%s\n", message);
            return 2;
        }
    }
    machine_set_output_stage(o.console_given ? o.console : build_values.default_output_stage);
    // A region of -1 takes PAL or NTSC from the image header.
    const int region_choice = o.region >= 0 ? o.region : (machine_header_pal() ? REGION_PAL : REGION_NTSC);
    if (!machine_set_region(region_choice)) {
        std::fprintf(stderr, "PAL timing is not supported for FDS\n");
        return 2;
    }
    // The allowed alignment depends on the region: 0..3 for NTSC, 0..4 for PAL. That is why this
    // check comes after machine_set_region.
    const int align_max = region_choice == REGION_PAL ? 4 : 3;
    if (o.align < 0 || o.align > align_max) {
        std::fprintf(stderr, "--align: 0..%d for this region\n", align_max);
        return 2;
    }
    std::printf("ppu: implementation=%s (build-fixed)\n", ppu_implementation_name());
    // ram_init has to be set before machine_power_on.
    machine_cfg.ram_init = o.ram_init;
    machine_power_on(uint8_t(o.align));
    if (o.zapper_port >= 0) machine_zapper_port(unsigned(o.zapper_port));
    // --interp-only turns native code off.
    native_enabled = o.interp_only ? 0 : 1;
    // The counters count from this load: a second run in the same process
    // must not report the first run's cycles against its own.
    native_stats = native_stats_rec{};
    dispatch_power_on();
    if (ctx->is_disk) {
        const disk_save_state* save = disk_save_info();
        if (save->loaded) event_record_ex(EV_FDS_LOAD, uint16_t(save->loaded_kind), save->loaded_sides, save->loaded_size);
    }
    // Static because state_set_host_section keeps the pointer.
    static const host_section_ops host_section = {host_state_save, host_state_load};
    state_set_host_section(&host_section);
    if (o.present_width > 0) present_set_drawable(o.present_width, o.present_height);
    if (!game_plugin_start()) return 2;
    // Checked only after the plugin has started, so a refusal here comes after game_plugin_start
    // has run.
    if (o.extra_scanlines >= 0 && !machine_set_extra_scanlines(unsigned(o.extra_scanlines))) {
        std::fprintf(stderr, "--extra-scanlines requires an MMC3 cartridge\n");
        return 2;
    }
    return -1;
}

// ctx is static and reused by each run in the process. The previous image is freed before the
// context is cleared.
int runner_main(int argc, char** argv) {
    static run_context ctx;
    // The image lives until the next run in the process replaces it.
    std::free(ctx.image);
    ctx = run_context{};
    ctx.program = argc > 0 ? argv[0] : "tarvoline";
    event_ring_init_env();
    run_options_defaults(&ctx.opts);
    if (const int rc = runner_parse_args(argc, argv, &ctx.opts); rc >= 0) return rc;
    if (const int rc = runner_startup(&ctx); rc >= 0) return rc;
    if (ctx.opts.headless) return headless_run(&ctx);

    // In a window, the input script is read only after start-up has succeeded. A bad script exits
    // with 2.
    if (ctx.opts.input_path && !input_script_read(ctx.opts.input_path)) return 2;
    runner_window->set_periodic_shot(ctx.opts.present_out, ctx.opts.present_every);
    runner_window->set_rom_path(ctx.opts.image_path);
    // Null entries are passed on as they are.
    for (const char* path : {ctx.bios_path, ctx.disk_save_path, ctx.battery_path[0], ctx.battery_path[1]})
        runner_window->protect_file(path);
    const char* title = build_values.game_title[0]  ? build_values.game_title
                        : build_values.game_name[0] ? build_values.game_name
                                                    : ctx.opts.image_path;
    const int window_rc = runner_window->run_loop(title, ctx.opts.scale);
    // The saves-off message from start_disk is repeated at quit.
    if (ctx.saves_off[0]) {
        std::fprintf(stderr, "%s\n", ctx.saves_off);
        runner_window->error_box("Disk saves off", ctx.saves_off);
    }
    // Each save is its own file: one that fails must not cost the others.
    const bool disk_saved = !ctx.is_disk || disk_save_write(DISK_SAVE_EXIT);
    const bool batteries_saved = battery_saves_store(ctx.battery_path);
    // The window's code is returned only when both the disk save and the battery saves succeeded;
    // otherwise the result is 2.
    return disk_saved && batteries_saved ? window_rc : 2;
}
