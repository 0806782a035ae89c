// Headless frame loop and end-of-run report.
//
// Index
//   [SECTION] Before the first frame
//   [SECTION] One frame
//   [SECTION] End of the run
#include "runner/cyc/runner/headless.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "generated/build_values.h"
#include "generated/native_tables.h"
#include "platform/file_read.h"
#include "platform/file_replace.h"
#include "platform/platform_time.h"
#include "runner/cyc/disk/disk_action.h"
#include "runner/cyc/disk/disk_hle.h"
#include "runner/cyc/disk/disk_save.h"
#include "runner/cyc/machine/audio_out.h"
#include "runner/cyc/machine/event_ring.h"
#include "runner/cyc/machine/fds.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/machine/ppu.h"
#include "runner/cyc/machine/trace.h"
#include "runner/cyc/native/cyc_mod.h"
#include "runner/cyc/native/frame_runner.h"
#include "runner/cyc/native/hooks.h"
#include "runner/cyc/native/runner_ramview.h"
#include "runner/cyc/native/seed_logs.h"
#include "runner/cyc/runner/battery.h"
#include "runner/cyc/runner/disk_events.h"
#include "runner/cyc/runner/game_plugin.h"
#include "runner/cyc/runner/harness.h"
#include "runner/cyc/runner/present.h"
#include "runner/cyc/runner/runner_frame_log.h"
#include "runner/cyc/runner/runner_scripts.h"
#include "runner/cyc/runner/runner_startup.h"
#include "runner/cyc/runner/save_state.h"
#include "runner/cyc/runner/screenshot.h"
#include "runner/cyc/runner/state_dump.h"

namespace {

// account_and_pace sleeps only when more than this is left and spins on clock_seconds for the
// rest. For example, with 0.0167 s left it sleeps uint32_t((0.0167 - 0.001) * 1000) = 15 ms, then
// spins the remaining time.
constexpr double PACING_SLEEP_THRESHOLD = 0.002;  // seconds left before sleeping is worth it
constexpr double PACING_SLEEP_MARGIN = 0.001;     // wake this much before the deadline

// Holds the state shared by open_outputs, run_one_frame and finish_run. headless_run keeps one
// static instance and resets it to zero on each call. The files opened in open_outputs are closed
// in finish_run.
struct headless_loop {
    run_context* ctx;
    // This is the next frame to run. It starts at 0, or at the loaded frame_counter after
    // --load-state. It goes up only after all of a frame's outputs, save states included, succeed,
    // so at the end it is one past the last frame run.
    long v;                   // frame index
    // This is null when no hash file was asked for or it could not be opened. write_hash_line then
    // writes nothing.
    FILE* hash_file;
    FILE* trace_out;
    FILE* frame_log;
    FILE* wav;
    // The rate comes from game_plugin_audio_rate even when no WAV is written. wav_samples counts
    // the 16-bit samples written, and finish_run uses it to rewrite the header.
    uint32_t wav_rate;
    uint32_t wav_samples;
    acccoin_driver acccoin;
    spam_state spam;
    // input_script_apply fills this on each scripted frame. Only pads[0] and pads[1] reach the
    // machine.
    uint8_t pads[4];
    // start_time anchors the run time in the disk report. deadline is the pacing target: it moves
    // one frame period per paced frame, or resets to now during a fast disk load.
    double start_time, deadline;
    // load_frames counts frames run while the disk was busy. load_time sums the wall seconds those
    // frames took.
    long load_frames;
    double load_time;
};

// A zero whole gives 0 instead of dividing by zero. For example, 25 of 200 gives 12.5.
double percent(uint64_t part, uint64_t whole) { return whole ? double(part) * 100.0 / double(whole) : 0.0; }

const uint8_t* image_prg(const run_context* ctx) { return ctx->image + ctx->header.data_offset; }
// The PRG size is clamped to the bytes actually present after the header. For example, image_size
// 16400, data_offset 16 and prg_rom_size 32768 give 16384. An offset past the end gives 0.
size_t image_prg_size(const run_context* ctx) {
    const size_t available = ctx->image_size > ctx->header.data_offset ? ctx->image_size - ctx->header.data_offset : 0;
    return ctx->header.prg_rom_size < available ? ctx->header.prg_rom_size : available;
}

//-----------------------------------------------------------------------------
// [SECTION] Before the first frame
//-----------------------------------------------------------------------------

// The output-stage setting the start-up chose (0: the board's default).
int stage_setting(const run_options& o) { return o.console_given ? o.console : build_values.default_output_stage; }

// On success the loop resumes at the machine's restored frame_counter instead of 0. Disk events
// scheduled before that frame are dropped so they are not played again. On failure it prints to
// stderr, and open_outputs stops the run with 2.
bool load_state_before_first_frame(headless_loop* L) {
    const char* path = L->ctx->opts.load_state;
    char message[256];
    if (!state_load_file(path, message, sizeof message)) {
        std::fprintf(stderr, "--load-state %s: %s\n", path, message);
        return false;
    }
    game_plugin_state_loaded();
    L->v = long(frame_counter);
    disk_events_skip_before(L->v);
    std::printf("state: loaded %s, continuing at frame %ld\n", path, long(state_continue_frame));
    return true;
}

// The save requests due after frame v, in the order given; false stops the run.
bool write_due_states(const headless_loop* L) {
    // Each request whose frame is the one just run is written, so two requests for the same frame
    // both run. The first failure returns at once, and the later ones are not tried.
    for (int i = 0; i < save_request_count; ++i) {
        if (save_requests[i].frame != L->v) continue;
        char message[256];
        if (!state_save_file(save_requests[i].file, message, sizeof message)) {
            std::fprintf(stderr, "--save-state %s: %s\n", save_requests[i].file, message);
            return false;
        }
        std::printf("state: saved %s after frame %ld\n", save_requests[i].file, L->v);
    }
    return true;
}

// Returns -1 to go on, or an exit code (2) to stop before any frame runs; headless_run treats any
// value of 0 or more as the exit code. The state load must come before the Zapper script skip,
// because that skip uses the frame the load sets.
int open_outputs(headless_loop* L) {
    const run_options& o = L->ctx->opts;
    if (o.hash_out) {
        L->hash_file = std::fopen(o.hash_out, "w");
        // Tracing is turned on only when the file opened. A hash file that cannot be opened is
        // skipped without a message.
        if (L->hash_file) trace_on = 1;
    }
    // The trace file is opened only when a trace frame is given. run_one_frame points trace_file
    // at it on that single frame.
    if (o.trace_out && o.trace_frame >= 0) {
        L->trace_out = std::fopen(o.trace_out, "w");
        if (L->trace_out) trace_on = 1;
    }
    // What saves killed mid-write in earlier runs left beside these files.
    for (int i = 0; i < save_request_count; ++i) file_replace_sweep(save_requests[i].file, true);
    for (const char* log : {o.capture_log, o.miss_log}) {
        if (!log) continue;
        file_replace_sweep(log, false);
        // An old log is merged at the end; refuse one that cannot be before any frame runs.
        file_read_result read;
        if (FILE* old = file_open_regular(log, "r", FILE_CAP_SEED_LOG, &read)) std::fclose(old);
        // A non-empty reason means the existing log was refused. The run ends with 2 before any
        // frame, so nothing is overwritten with a log that could not merge the old one.
        if (read.reason[0]) {
            std::fprintf(stderr, "cannot read %s: %s; not rewritten\n", log, read.reason);
            return 2;
        }
    }
    if (o.capture_log) capture_log_init();
    if (o.miss_log) miss_counters_allocate();
    if (o.frame_log) {
        L->frame_log = std::fopen(o.frame_log, "wb");
        if (!L->frame_log) {
            std::fprintf(stderr, "cannot write %s\n", o.frame_log);
            return 2;
        }
        frame_log_header(L->frame_log);
        if (o.frame_log_at == FRAME_LOG_AT_MESEN) {
            frame_log_line_setup(L->frame_log, o.frame_log_first, o.frame_log_last);
            host_line_callback = frame_log_line_hook;
            host_line_callback_line = 240;
        }
    }
    L->wav_rate = game_plugin_audio_rate(AUDIO_DEFAULT_RATE);
    if (o.wav_out) {
        // A machine without audio gets only a warning. The run goes on without a WAV.
        if (!machine_audio_enable(int(L->wav_rate))) {
            std::fprintf(stderr, "%s has no audio output\n", machine_product_id());
        } else if ((L->wav = std::fopen(o.wav_out, "wb")) != nullptr) {
            // The header is written with 0 samples for now. finish_run rewrites it with
            // wav_samples.
            wav_write_header(L->wav, L->wav_rate, 0);
            std::printf("audio: %d Hz, %s output stage%s\n", int(L->wav_rate),
                        machine_output_stage_name(machine_output_stage()),
                        stage_setting(o) == 0 ? " (the board's default)" : "");
        }
    }
    acccoin_driver_reset(&L->acccoin);
    if (o.spam_page >= 0)
        spam_setup(&L->spam, image_prg(L->ctx), image_prg_size(L->ctx), o.spam_page, o.spam_row,
                   uint32_t(o.spam_seed), !o.spam_no_dpad);
    if (o.input_path && !input_script_read(o.input_path)) return 2;
    if (o.load_state && !load_state_before_first_frame(L)) return 2;
    if (o.zapper_input) {
        zapper_status status;
        machine_zapper_status(&status);
        if (status.port == 0) {
            std::fprintf(stderr, "--zapper-input needs a Zapper port\n");
            return 2;
        }
        if (!zapper_script_read(o.zapper_input)) return 2;
        // This skips the Zapper events before the frame the state load moved L->v to.
        if (o.load_state) zapper_script_skip_before(int32_t(L->v));
    }
    if (o.extra_scanlines >= 0 && !machine_set_extra_scanlines(unsigned(o.extra_scanlines))) {
        std::fprintf(stderr, "--extra-scanlines requires an MMC3 cartridge\n");
        return 2;
    }
    L->start_time = clock_seconds();
    // With the deadline starting at the start time, the first paced frame aims at start plus one
    // frame period.
    L->deadline = L->start_time;
    return -1;
}

//-----------------------------------------------------------------------------
// [SECTION] One frame
//-----------------------------------------------------------------------------

void apply_input(headless_loop* L) {
    const run_options& o = L->ctx->opts;
    uint8_t* ram = machine_cpu_ram();
    // Only one input source drives pad 0, in this priority: spam, then acccoin, then the input
    // script. Only the script path sets pad 1. The plugin filters a copy, so its changes never get
    // back into L->pads.
    if (o.spam_page >= 0) {
        machine_set_buttons(0, spam_step(&L->spam, ram, stdout));
    } else if (o.acccoin) {
        machine_set_buttons(0, acccoin_driver_step(&L->acccoin, ram));
    } else {
        input_script_apply(int32_t(L->v), L->pads);
        uint8_t filtered[2] = {L->pads[0], L->pads[1]};
        game_plugin_input(filtered);
        machine_set_buttons(0, filtered[0]);
        machine_set_buttons(1, filtered[1]);
    }
}

// Load accounting and --realtime pacing. A busy disk under fast load runs
// unthrottled; the deadline is never moved forward otherwise.
void account_and_pace(headless_loop* L, double t0) {
    // Only disk games can be busy. When not --realtime, the code only measures busy frames.
    const bool busy = L->ctx->is_disk && fds_auto_disk_busy();
    if (busy) L->load_frames += 1;
    if (!L->ctx->opts.realtime) {
        if (busy) L->load_time += clock_seconds() - t0;
        return;
    }
    // During a fast load, the deadline is reset to now. This means frames after the load are not
    // hurried to make up the unthrottled time.
    if (busy && hle_fast_load_active()) {
        const double now = clock_seconds();
        L->load_time += now - t0;
        L->deadline = now;
        return;
    }
    // The deadline is never pulled back to now here. After a slow frame, the next frames run
    // without sleeping until the clock catches up with it.
    L->deadline += machine_frame_seconds();
    for (;;) {
        const double left = L->deadline - clock_seconds();
        if (left <= 0) break;
        if (left > PACING_SLEEP_THRESHOLD) platform_sleep_ms(uint32_t((left - PACING_SLEEP_MARGIN) * 1000.0));
    }
    // A busy frame's load time includes its pacing wait.
    if (busy) L->load_time += clock_seconds() - t0;
}

void write_hash_line(headless_loop* L) {
    if (!L->hash_file) return;
    cpu_regs_snapshot_rec r;
    cpu_regs_snapshot(&r);
    // One line per frame gives the frame, the trace and memory hashes, the CPU registers, pending
    // NMI/IRQ, the cycle count and the hardware state hash. Two runs can be compared line by line.
    std::fprintf(L->hash_file,
                 "%ld trace=%016llX mem=%016llX PC=%04X A=%02X X=%02X Y=%02X S=%02X P=%02X int=%u%u cycles=%llu "
                 "hw=%016llX\n",
                 L->v, static_cast<unsigned long long>(trace_hash),
                 static_cast<unsigned long long>(machine_hash_memory()), r.pc, r.a, r.x, r.y, r.s, r.p, r.nmi_pending,
                 r.irq_pending, static_cast<unsigned long long>(machine_cycles()),
                 static_cast<unsigned long long>(machine_hash_state()));
}

void drain_audio(headless_loop* L) {
    if (!L->wav) return;
    static int16_t chunk[4096];
    uint32_t n;
    // The ring is popped up to 4096 samples at a time until it is empty. The plugin may filter
    // each chunk in place before it is written.
    while ((n = audio_ring_pop(chunk, 4096)) > 0) {
        game_plugin_audio_filter(chunk, n);
        uint8_t bytes[2 * 4096];
        for (uint32_t i = 0; i < n; ++i) {
            // Each sample is written low byte first whatever the host's byte order. For example,
            // -2 (0xFFFE) is written as FE FF.
            bytes[2 * i] = uint8_t(uint16_t(chunk[i]));
            bytes[2 * i + 1] = uint8_t(uint16_t(chunk[i]) >> 8);
        }
        std::fwrite(bytes, 2, n, L->wav);
        L->wav_samples += n;
    }
}

template <class Writer>
void write_text_file(const char* path, Writer writer) {
    FILE* file = std::fopen(path, "w");
    if (!file) return;  // unopenable dump outputs are skipped silently
    writer(file);
    std::fclose(file);
}

// False when a requested save state could not be written.
bool run_one_frame(headless_loop* L) {
    const run_options& o = L->ctx->opts;
    // Work before run_frame is done in this order: barcode, pad input, trace target, Zapper, disk
    // events, disk actions. Everything after run_frame still sees L->v as the frame just run.
    if (o.barcode && L->v == o.barcode_frame) machine_barcode_enter(o.barcode, uint32_t(o.barcode_module_cycles));
    apply_input(L);
    trace_file = L->v == o.trace_frame ? L->trace_out : nullptr;
    zapper_script_apply(int32_t(L->v));
    if (disk_event_count > 0) disk_events_play(L->v);
    if (L->ctx->is_disk) {
        disk_frontend_set_frame(L->v);
        disk_action_frame(disk_frame_time_ms(L->v), int32_t(L->v));
    }
    frame_log_set_frame(L->v);
    const double t0 = clock_seconds();
    game_plugin_frame_begin();
    run_frame();
    game_plugin_frame_end();
    // The disk save is told how many frames are complete, which is L->v + 1.
    if (L->ctx->is_disk) disk_save_tick(L->v + 1);
    account_and_pace(L, t0);
    // A negative frame_log_last means there is no upper limit.
    if (L->frame_log && o.frame_log_at == FRAME_LOG_AT_VBLANK && L->v >= o.frame_log_first &&
        (o.frame_log_last < 0 || L->v <= o.frame_log_last))
        frame_log_write(L->frame_log, uint32_t(L->v));
    write_hash_line(L);
    drain_audio(L);
    if (o.state_out && L->v == o.state_frame) write_text_file(o.state_out, machine_dump_state);
    // Because the test is v % present_every == 0, frame 0 is included. For example, an interval of
    // 60 presents frames 0, 60 and 120.
    if (o.present_out && o.present_every > 0 && L->v % o.present_every == 0)
        present_screenshot(o.present_out, L->v, disk_frame_time_ms(L->v + 1), true);
    if (o.screenshot && o.shot_every > 0 && L->v % o.shot_every == 0) {
        char name[1024];
        screenshot_name(name, sizeof name, o.screenshot, L->v);
        screenshot_write(name);
    }
    if (o.mem_out && L->v == o.mem_frame) write_text_file(o.mem_out, machine_dump_memory);
    // Save states are written last. A failure returns before L->v moves on, and headless_run ends
    // the run.
    if (save_request_count > 0 && !write_due_states(L)) return false;
    L->v += 1;
    return true;
}

bool loop_done(const headless_loop* L) {
    const run_options& o = L->ctx->opts;
    // An acccoin run ends when the driver finishes, or at --frames only when that option was
    // given. Otherwise the frame count alone bounds the run, and 0 runs no frames.
    if (o.acccoin) return L->acccoin.finished || (o.frames_given && L->v >= o.frames);
    return L->v >= o.frames;
}

//-----------------------------------------------------------------------------
// [SECTION] End of the run
//-----------------------------------------------------------------------------

void print_report(const headless_loop* L) {
    const run_options& o = L->ctx->opts;
    if (o.spam_page >= 0)
        std::printf("spam: %d results, %d passed, %d failed\n", L->spam.results, L->spam.passed,
                    L->spam.results - L->spam.passed);
    const uint64_t cycles = machine_cycles();
    const native_stats_rec& s = native_stats;
    std::printf("mode=%s frames=%ld cycles=%llu native_cycles=%llu (%.1f%%)%s\n",
                native_enabled ? "native" : "interp-only", L->v, static_cast<unsigned long long>(cycles),
                static_cast<unsigned long long>(s.native_cycles), percent(s.native_cycles, cycles),
                o.acccoin && L->acccoin.timed_out ? " TIMEOUT" : "");
    if (cycles && (ramview_usable_count() || s.view_cycles)) {
        // native_cycles includes the cycles spent in RAM views. Taking view_cycles away leaves the
        // cycles run from ROM.
        const uint64_t rom = s.native_cycles - s.view_cycles;
        std::printf("  native: ROM %llu (%.1f%%)  RAM views %llu (%.1f%%)\n", static_cast<unsigned long long>(rom),
                    percent(rom, cycles), static_cast<unsigned long long>(s.view_cycles),
                    percent(s.view_cycles, cycles));
    }
    // The breakdown of interpreted cycles is printed only when native mode is on and some cycles
    // were interpreted.
    if (native_enabled && cycles && s.native_cycles != cycles) {
        std::printf("  interpreted: ROM %llu (%.1f%%, add to cycle_seed_file)  RAM %llu (%.1f%%, CPU RAM code no view "
                    "covers: --capture-log)",
                    static_cast<unsigned long long>(s.interp_rom_cycles), percent(s.interp_rom_cycles, cycles),
                    static_cast<unsigned long long>(s.interp_ram_cycles), percent(s.interp_ram_cycles, cycles));
        if (s.interp_high_cycles) {
            if (L->ctx->is_disk)
                std::printf("  PRG RAM %llu (%.1f%%, disk code no view covers: --capture-log)",
                            static_cast<unsigned long long>(s.interp_high_cycles),
                            percent(s.interp_high_cycles, cycles));
            else
                std::printf("  $6000+ %llu (%.1f%%, cartridge RAM, or ROM below $8000)",
                            static_cast<unsigned long long>(s.interp_high_cycles),
                            percent(s.interp_high_cycles, cycles));
        }
        if (s.interp_io_cycles)
            std::printf("  $2000-$5FFF %llu (%.1f%%)", static_cast<unsigned long long>(s.interp_io_cycles),
                        percent(s.interp_io_cycles, cycles));
        std::printf("\n");
    }
    if (ram_view_table_count)
        std::printf("  ram views: %u compiled (%u usable here), %llu entries, %llu validated, %llu rejected, %llu "
                    "invalidated by stores, %llu block exits after code stores, %llu RAM instructions interpreted\n",
                    ram_view_table_count, ramview_usable_count(), static_cast<unsigned long long>(s.view_entries),
                    static_cast<unsigned long long>(s.views_validated),
                    static_cast<unsigned long long>(s.views_rejected),
                    static_cast<unsigned long long>(s.views_invalidated),
                    static_cast<unsigned long long>(s.view_block_exits),
                    static_cast<unsigned long long>(s.ram_insns_interpreted));
    if (hook_site_table_count) {
        hooks_totals h;
        hooks_stats(-1, &h);
        mod_call_totals m;
        mod_call_stats(&m);
        std::printf("mod hooks: %u sites, %llu callbacks run, %llu handled, %llu content mismatches; isolated calls: "
                    "%llu in %llu scopes, %llu cycles, %llu failed\n",
                    hook_site_table_count, static_cast<unsigned long long>(h.runs),
                    static_cast<unsigned long long>(h.handled), static_cast<unsigned long long>(h.mismatches),
                    static_cast<unsigned long long>(m.calls), static_cast<unsigned long long>(m.scopes),
                    static_cast<unsigned long long>(m.cycles), static_cast<unsigned long long>(m.failures));
    }
}

// Both 0 and any count above 1 get the "s".
const char* plural(unsigned n) { return n == 1 ? "" : "s"; }

// The run time is measured from start_time to the moment of printing. The load time at the nominal
// rate is load_frames times machine_frame_seconds.
void print_disk_report(const headless_loop* L) {
    const disk_save_state* save = disk_save_info();
    const unsigned written = save->saves_written;
    std::printf("fds: side %d in the drive at exit, %u disk bytes written, %u disk save%s written%s%s, %llu FDS events "
                "recorded\n",
                fds_inserted_side(), fds_disk_writes(), written, plural(written),
                save->save_path ? " to " : " (no --save-file: in memory only)", save->save_path ? save->save_path : "",
                static_cast<unsigned long long>(event_ring_count()));
    fds_auto_report status;
    fds_auto_status(&status);
    std::printf("fds hle: %s; %u disk-ID request%s seen, %u auto swap%s, %u disk bump%s, %u load span%s, %ld load frames "
                "(%.2f s at 60 fps) took %.2f s%s; run %.2f s\n",
                hle_status_text(), status.id_requests, plural(status.id_requests), status.swaps, plural(status.swaps),
                status.reinserts, plural(status.reinserts), status.spans, plural(status.spans), L->load_frames,
                double(L->load_frames) * machine_frame_seconds(), L->load_time,
                L->ctx->opts.realtime ? " (paced)" : " (unpaced)", clock_seconds() - L->start_time);
}

// The seed logs, in the order miss log, capture log, view list; 2 when one
// cannot be written or an old log was refused, else -1.
int write_seed_logs(const run_options& o) {
    // The miss log is written only when the counters recorded ROM starts. -1 is the only result
    // reported here; any negative result returns 2. -1 means every log was written, so the caller
    // tests for a value of 0 or more.
    if (miss_counters.rom_starts) {
        const int written = miss_log_write(o.miss_log, seed_log_program_name());
        if (written == -1) std::fprintf(stderr, "cannot write %s\n", o.miss_log);
        if (written < 0) return 2;
    }
    if (o.capture_log) {
        const int32_t variants = capture_log_write(o.capture_log, seed_log_program_name());
        if (variants == -1) std::fprintf(stderr, "cannot write %s\n", o.capture_log);
        if (variants < 0) return 2;
        std::printf("capture-log: %llu RAM instructions ran with no view this run; %ld instruction variants -> %s\n",
                    static_cast<unsigned long long>(native_stats.ram_insns_interpreted), long(variants), o.capture_log);
    }
    if (o.ram_view_list) {
        FILE* list = std::fopen(o.ram_view_list, "w");
        if (!list) {
            std::fprintf(stderr, "cannot write %s\n", o.ram_view_list);
            return 2;
        }
        ramview_list_write(list);
        std::fclose(list);
    }
    return -1;
}

// Steps run in this order: stop tracing, print the report, write the disk save, dump the ring,
// close the frame log, write the seed logs, finish the WAV and close the hash and trace files,
// take the final screenshots, then write the battery saves. Any failure gives 2. Otherwise an
// acccoin run gives 1 when the test never started, failed or left tests not run.
int finish_run(headless_loop* L) {
    const run_options& o = L->ctx->opts;
    trace_file = nullptr;
    print_report(L);
    if (o.present_out) {
        present_counters p;
        present_stats(&p);
        std::printf("present: width %d (%s), %llu composed, %llu pillarboxed, %llu native\n", present_get_width(),
                    present_mode_name(present_get_mode()), static_cast<unsigned long long>(p.composed),
                    static_cast<unsigned long long>(p.pillarboxed), static_cast<unsigned long long>(p.native));
    }
    const bool disk_saved = !L->ctx->is_disk || disk_save_write(DISK_SAVE_EXIT);
    if (L->ctx->is_disk) print_disk_report(L);
    // An output that cannot be written still ends the run with 2, but only
    // after the battery saves: the player's progress comes first.
    bool outputs_written = true;
    if (o.ring_out) {
        FILE* ring = std::fopen(o.ring_out, "w");
        if (!ring) {
            std::fprintf(stderr, "cannot write %s\n", o.ring_out);
            outputs_written = false;
        } else {
            event_ring_dump(ring, uint32_t(o.ring_first), o.ring_last < 0 ? uint32_t(-1) : uint32_t(o.ring_last));
            std::fclose(ring);
        }
    }
    if (L->frame_log) std::fclose(L->frame_log);
    L->frame_log = nullptr;
    // The line callback is cleared with the frame log it writes to.
    host_line_callback = nullptr;
    // Because of the && short-circuit, a failed ring dump skips the seed logs entirely.
    if (outputs_written && write_seed_logs(o) >= 0) outputs_written = false;
    if (L->wav) {
        wav_write_header(L->wav, L->wav_rate, L->wav_samples);
        std::fclose(L->wav);
        L->wav = nullptr;
    }
    if (L->hash_file) std::fclose(L->hash_file);
    if (L->trace_out) std::fclose(L->trace_out);
    L->hash_file = L->trace_out = nullptr;
    if (o.screenshot) screenshot_write(o.screenshot);
    // L->v - 1 is the last frame that ran.
    if (o.present_out) present_screenshot(o.present_out, L->v - 1, disk_frame_time_ms(L->v), false);
    zapper_script_free();
    const bool batteries_saved = battery_saves_store(L->ctx->battery_path);
    if (!disk_saved || !batteries_saved || !outputs_written) return 2;
    if (!o.acccoin) return 0;
    if (L->acccoin.never_started) {
        std::fprintf(stderr, "--acccoin: Start never began the test run (RAM $35 stayed 0); is this AccuracyCoin?\n");
        return 1;
    }
    const acccoin_result r =
        acccoin_report(image_prg(L->ctx), image_prg_size(L->ctx), machine_cpu_ram(), stdout, false);
    return r.failed || r.not_run ? 1 : 0;
}

}  // namespace

double clock_seconds() { return platform_seconds(); }

// open_outputs returning 0 or more is already the exit code. A frame that fails still writes the
// disk and battery saves, but it returns 2 with no report.
int headless_run(run_context* ctx) {
    static headless_loop loop;
    loop = headless_loop{};
    loop.ctx = ctx;
    if (const int rc = open_outputs(&loop); rc >= 0) return rc;
    while (!loop_done(&loop)) {
        if (!run_one_frame(&loop)) {
            // A failed output (a save state) ends the run; what the game saved is still written.
            if (ctx->is_disk) disk_save_write(DISK_SAVE_EXIT);
            battery_saves_store(ctx->battery_path);
            return 2;
        }
    }
    return finish_run(&loop);
}
