// Program command line.
#include "runner/cyc/runner/runner_cli.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "runner/cyc/machine/audio_out.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/runner/game_plugin.h"
#include "runner/cyc/runner/runner_scripts.h"
#include "runner/cyc/runner/window_seam.h"

// Grows by one entry per accepted --save-state, in command-line order. save_request_count is its
// length.
save_request* save_requests;
int save_request_count;
// Window-only settings, written by window_option through window_option_table rather than through
// run_options.
window_options_rec window_options = {nullptr, -1, "", 0, false, false, false, false, nullptr, false};
const runner_window_ops* runner_window;

namespace {

// Strict base-10 number filling [text, end): optional sign, at least one digit.
bool parse_long_exact(const char* text, const char* end, long* out) {
    // An empty range is refused before any copy.
    if (text == end) return false;
    // The text is copied because [text, end) need not end in a NUL for strtol to stop at. Text of
    // 32 or more characters is refused rather than cut.
    char buffer[32];
    const size_t n = size_t(end - text);
    if (n >= sizeof buffer) return false;
    std::memcpy(buffer, text, n);
    buffer[n] = 0;
    // The first character must be a sign or digit, so leading spaces that strtol would skip are
    // refused. " 5" fails while "+7" passes.
    if (!(buffer[0] == '-' || buffer[0] == '+' || (buffer[0] >= '0' && buffer[0] <= '9'))) return false;
    char* stop = nullptr;
    errno = 0;
    const long v = std::strtol(buffer, &stop, 10);
    // errno catches overflow. stop == buffer catches a lone sign, and a nonzero *stop catches
    // trailing text such as "12x".
    if (errno || stop == buffer || *stop) return false;
    *out = v;
    return true;
}

// Needs FIRST:LAST with both parts exact numbers, FIRST at least 0 and LAST not below FIRST.
// "10:20" passes. "20:10", ":5" and "1:2:3" fail, the last because "2:3" has trailing text.
bool parse_range(const char* text, long* first, long* last) {
    const char* colon = std::strchr(text, ':');
    if (!colon) return false;
    long a = 0, b = 0;
    if (!parse_long_exact(text, colon, &a) || !parse_long_exact(colon + 1, colon + std::strlen(colon), &b))
        return false;
    if (a < 0 || b < a) return false;
    *first = a;
    *last = b;
    return true;
}

// An exact word from a list; the index is the value.
bool pick_word(const char* text, std::initializer_list<const char*> words, int* out) {
    // Matching is exact and case-sensitive. The word's position in the list is the result, so
    // "pal" in {"ntsc", "pal"} yields 1.
    int i = 0;
    for (const char* w : words) {
        if (std::strcmp(text, w) == 0) {
            *out = i;
            return true;
        }
        ++i;
    }
    return false;
}

bool add_save_request(int32_t frame, const char* file) {
    // If realloc fails, the existing array and count stay as they were, and the caller prints the
    // refusal.
    void* grown = std::realloc(save_requests, sizeof(save_request) * size_t(save_request_count + 1));
    if (!grown) return false;
    save_requests = static_cast<save_request*>(grown);
    save_requests[save_request_count++] = {frame, file};
    return true;
}

using option_handler = bool (*)(run_options* o, const char* v, const char* w);

// How many argv entries an option consumes after its name.
enum option_arity : uint8_t { ARITY_FLAG = 0, ARITY_VALUE = 1, ARITY_PAIR = 2 };

// One runner option. Its handler gets the following values as v and w, empty strings where the
// arity has none. A true headless switches the run to headless once the value is accepted.
struct option_row {
    const char* name;
    option_arity arity;
    bool headless;
    option_handler set;
    const char* refusal;  // printed when set returns false (null: it cannot)
};

// Wraps statements into a captureless lambda that always returns true. Rows built with it never
// refuse and carry a null refusal.
#define OPT(...) [](run_options * o, const char* v, const char* w) -> bool { (void)o, (void)v, (void)w; __VA_ARGS__; return true; }
// Like OPT, except the body supplies its own return: true accepts, false prints the row's refusal.
#define OPT_CHECK(...) [](run_options * o, const char* v, const char* w) -> bool { (void)o, (void)v, (void)w; __VA_ARGS__ }

// match_runner_option searches this table in order. --spam takes PAGE and ROW as two values. atoi
// and atol fields take any text, reading non-numbers as 0. Word choices map list position to a
// value, e.g. --ram-init pattern, zeros, ones. --save-state splits at the first colon, so
// "300:C:\s" saves frame 300 to "C:\s". --present-size takes text such as 1280x720.
const option_row option_table[] = {
    // Input, harness and machine.
    {"--spam", ARITY_PAIR, true, OPT(o->spam_page = std::atoi(v); o->spam_row = std::atoi(w)), nullptr},
    {"--spam-seed", ARITY_VALUE, false, OPT(o->spam_seed = std::strtoul(v, nullptr, 10)), nullptr},
    {"--spam-no-dpad", ARITY_FLAG, false, OPT(o->spam_no_dpad = true), nullptr},
    {"--input", ARITY_VALUE, true, OPT(o->input_path = v), nullptr},
    {"--window-input", ARITY_VALUE, false, OPT(o->input_path = v), nullptr},
    {"--datach-save-file", ARITY_VALUE, false, OPT(o->datach_save_file = v), nullptr},
    {"--barcode", ARITY_VALUE, true, OPT(o->barcode = v), nullptr},
    {"--barcode-frame", ARITY_VALUE, false, OPT(o->barcode_frame = std::atol(v)), nullptr},
    // Held to 32 bits: a larger count must be refused, not wrap to a small one.
    {"--barcode-module-cycles", ARITY_VALUE, false,
     OPT(o->barcode_module_cycles = std::min<unsigned long>(std::strtoul(v, nullptr, 10), UINT32_MAX)), nullptr},
    {"--save-file", ARITY_VALUE, false, OPT(o->save_file = v), nullptr},
    {"--align", ARITY_VALUE, false, OPT(o->align = std::atoi(v)), nullptr},
    {"--ram-init", ARITY_VALUE, false,
     OPT_CHECK(int w2; if (!pick_word(v, {"pattern", "zeros", "ones"}, &w2)) return false;
               o->ram_init = w2 == 0 ? RAM_INIT_PATTERN : w2 == 1 ? RAM_INIT_ZEROS : RAM_INIT_ONES; return true;),
     "--ram-init: zeros, ones or pattern\n"},
    {"--scale", ARITY_VALUE, false, OPT(o->scale = std::atoi(v)), nullptr},
    {"--headless", ARITY_FLAG, true, OPT(), nullptr},
    {"--frames", ARITY_VALUE, true, OPT(o->frames = std::atol(v); o->frames_given = true), nullptr},
    {"--zapper-port", ARITY_VALUE, false,
     OPT_CHECK(if (!(v[0] >= '0' && v[0] <= '2' && v[1] == 0)) return false; o->zapper_port = v[0] - '0';
               return true;),
     "--zapper-port: 0, 1 or 2\n"},
    {"--zapper-input", ARITY_VALUE, true, OPT(o->zapper_input = v), nullptr},
    {"--region", ARITY_VALUE, false,
     OPT_CHECK(int r; if (!pick_word(v, {"ntsc", "pal"}, &r)) return false; o->region = r; return true;),
     "--region: ntsc or pal\n"},
    {"--extra-scanlines", ARITY_VALUE, false,
     OPT_CHECK(long n; if (!parse_long_exact(v, v + std::strlen(v), &n) || n < 0 || n > 262) return false;
               o->extra_scanlines = int(n); return true;),
     "--extra-scanlines: 0..262\n"},
    {"--acccoin", ARITY_FLAG, true, OPT(o->acccoin = true), nullptr},
    // Headless outputs.
    {"--hash-out", ARITY_VALUE, true, OPT(o->hash_out = v), nullptr},
    {"--trace-frame", ARITY_VALUE, true, OPT(o->trace_frame = std::atol(v)), nullptr},
    {"--trace-out", ARITY_VALUE, true, OPT(o->trace_out = v), nullptr},
    {"--screenshot", ARITY_VALUE, true, OPT(o->screenshot = v), nullptr},
    {"--shot-every", ARITY_VALUE, true, OPT(o->shot_every = std::atol(v)), nullptr},
    {"--state-frame", ARITY_VALUE, true, OPT(o->state_frame = std::atol(v)), nullptr},
    {"--state-out", ARITY_VALUE, true, OPT(o->state_out = v), nullptr},
    {"--wav-out", ARITY_VALUE, true, OPT(o->wav_out = v), nullptr},
    {"--console", ARITY_VALUE, false,
     OPT_CHECK(int c; if (!pick_word(v, {"default", "nes", "famicom"}, &c)) return false; o->console = c;
               o->console_given = true; return true;),
     "--console: nes, famicom or default\n"},
    {"--mem-frame", ARITY_VALUE, true, OPT(o->mem_frame = std::atol(v)), nullptr},
    {"--mem-out", ARITY_VALUE, true, OPT(o->mem_out = v), nullptr},
    {"--interp-only", ARITY_FLAG, false, OPT(o->interp_only = true), nullptr},
    {"--ring-out", ARITY_VALUE, true, OPT(o->ring_out = v), nullptr},
    {"--frame-log", ARITY_VALUE, true, OPT(o->frame_log = v), nullptr},
    {"--frame-log-at", ARITY_VALUE, false,
     OPT_CHECK(int a; if (!pick_word(v, {"vblank", "mesen"}, &a)) return false; o->frame_log_at = a; return true;),
     "--frame-log-at: vblank or mesen\n"},
    {"--ring-frames", ARITY_VALUE, false, OPT_CHECK(return parse_range(v, &o->ring_first, &o->ring_last);),
     "--ring-frames: expected FIRST:LAST\n"},
    {"--frame-log-frames", ARITY_VALUE, false,
     OPT_CHECK(return parse_range(v, &o->frame_log_first, &o->frame_log_last);),
     "--frame-log-frames: expected FIRST:LAST\n"},
    // Disk System.
    {"--fds-bios", ARITY_VALUE, false, OPT(o->fds_bios = v), nullptr},
    {"--fds-boot-disk", ARITY_VALUE, false,
     OPT_CHECK(if (std::strcmp(v, "none") == 0) { o->fds_boot_side = -1; return true; }
               const int side = disk_side_parse(v); if (side < 0) return false; o->fds_boot_side = side;
               return true;),
     "--fds-boot-disk: none or a side\n"},
    {"--fds-event", ARITY_VALUE, false, OPT_CHECK(return disk_event_parse_option(v);),
     "--fds-event: FRAME:eject, FRAME:insert[=SIDE] or FRAME:select=SIDE\n"},
    {"--fds-profile", ARITY_VALUE, false,
     OPT_CHECK(return pick_word(v, {"mesen", "mesen2", "hardware"}, &o->fds_profile);),
     "--fds-profile: mesen, mesen2 or hardware\n"},
    {"--fds-crc", ARITY_VALUE, false, OPT_CHECK(return pick_word(v, {"computed", "mesen"}, &o->fds_crc_mode);),
     "--fds-crc: computed or mesen\n"},
    {"--fds-crc-check", ARITY_FLAG, false, OPT(o->fds_crc_check = true), nullptr},
    {"--fds-write-protect", ARITY_FLAG, false, OPT(o->fds_write_protect = true), nullptr},
    {"--fds-write-at", ARITY_VALUE, false, OPT_CHECK(return pick_word(v, {"head", "mesen"}, &o->fds_write_at);),
     "--fds-write-at: head or mesen\n"},
    {"--fds-import-ips", ARITY_VALUE, false, OPT(o->fds_import_ips = v), nullptr},
    {"--fds-export-ips", ARITY_VALUE, false, OPT(o->fds_export_ips = v), nullptr},
    {"--no-save", ARITY_FLAG, false, OPT(o->no_save = true), nullptr},
    {"--fds-hle", ARITY_VALUE, false, OPT(o->fds_hle = v), nullptr},
    {"--realtime", ARITY_FLAG, true, OPT(o->realtime = true), nullptr},
    // Presentation and state.
    {"--present-out", ARITY_VALUE, false, OPT(o->present_out = v), nullptr},
    {"--present-every", ARITY_VALUE, false, OPT(o->present_every = std::atol(v)), nullptr},
    {"--present-size", ARITY_VALUE, false,
     OPT_CHECK(int wd = 0, ht = 0; if (std::sscanf(v, "%dx%d", &wd, &ht) != 2 || wd < 1 || ht < 1) return false;
               o->present_width = wd; o->present_height = ht; return true;),
     "--present-size: WxH\n"},
    {"--save-state", ARITY_VALUE, true,
     OPT_CHECK(const char* colon = std::strchr(v, ':'); long f = 0;
               if (!colon || !colon[1] || !parse_long_exact(v, colon, &f) || f < 0 || f > INT32_MAX) return false;
               return add_save_request(int32_t(f), colon + 1);),
     "--save-state: FRAME:FILE\n"},
    {"--load-state", ARITY_VALUE, true, OPT(o->load_state = v), nullptr},
    {"--mods-root", ARITY_VALUE, false, OPT(o->mods_root = v), nullptr},
    // Seed logs.
    {"--miss-log", ARITY_VALUE, true, OPT(o->miss_log = v), nullptr},
    {"--capture-log", ARITY_VALUE, true, OPT(o->capture_log = v), nullptr},
    {"--ram-view-list", ARITY_VALUE, true, OPT(o->ram_view_list = v), nullptr},
};

#undef OPT
#undef OPT_CHECK

// A number beyond int stays out of range rather than wrapping into a valid port.
int decimal_int(const char* text) {
    // Non-numeric text reads as 0. Larger values clamp, so 99999999999 becomes INT_MAX where long
    // is wider than int.
    const long value = std::strtol(text, nullptr, 10);
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : int(value);
}

// takes_value says whether the next argv entry belongs to the option. set writes straight into
// window_options.
struct window_option_row {
    const char* name;
    bool takes_value;
    void (*set)(const char* value);
};
// --config copies with snprintf, so a path longer than config_path is cut. Flag setters ignore
// their argument.
const window_option_row window_option_table[] = {
    {"--virtual-pad", true, [](const char* v) { window_options.virtual_pad = v; }},
    {"--exit-after", true, [](const char* v) { window_options.exit_after = std::atol(v); }},
    {"--config", true, [](const char* v) { std::snprintf(window_options.config_path, sizeof window_options.config_path, "%s", v); }},
    {"--tcp", true, [](const char* v) { window_options.tcp_port = decimal_int(v); }},
    {"--hidden", false, [](const char*) { window_options.hidden = true; }},
    {"--uncapped", false, [](const char*) { window_options.uncapped = true; }},
    {"--pause-unfocused", false, [](const char*) { window_options.pause_unfocused = true; }},
    {"--launcher", false, [](const char*) { window_options.show_launcher = true; }},
};

// The program name fills the only %s. The text is passed as a printf format, so any added percent
// sign must be doubled.
const char usage_text[] =
    "usage: %s [<rom.nes | disk.fds>] [options]   (--help: this text)\n"
    "       Without an image a window start opens the launcher (or plays the image it remembered).\n"
    "       [--interp-only] [--align N] [--ram-init zeros|ones|pattern] [--scale N]\n"
    "       [--save-file FILE] (raw battery RAM/EEPROM, loaded and atomically saved)\n"
    "       [--datach-save-file FILE] (shared internal EEPROM)\n"
    "       [--barcode DIGITS --barcode-frame N --barcode-module-cycles N]\n"
    "       headless: [--headless] [--frames N] [--acccoin] [--hash-out FILE]\n"
    "       [--spam PAGE ROW] [--spam-seed N] [--spam-no-dpad] [--input FILE]\n"
    "       [--trace-frame N --trace-out FILE] [--state-frame N --state-out FILE]\n"
    "       [--mem-frame N --mem-out FILE]\n"
    "       [--miss-log FILE] [--capture-log FILE] [--ram-view-list FILE]\n"
    "       [--screenshot FILE [--shot-every N]] [--wav-out FILE]\n"
    "       [--console nes|famicom|default]\n"
    "       [--frame-log FILE [--frame-log-frames A:B] [--frame-log-at vblank|mesen]]\n"
    "       [--ring-out FILE [--ring-frames A:B]]\n"
    "       FDS: [--fds-bios FILE] [--fds-boot-disk none|SIDE] [--fds-event F:ACTION]\n"
    "            [--fds-profile mesen|mesen2|hardware] [--fds-crc computed|mesen]\n"
    "            [--fds-crc-check] [--fds-write-protect] [--fds-write-at head|mesen]\n"
    "            [--save-file FILE | --no-save] [--fds-import-ips FILE] [--fds-export-ips FILE]\n"
    "            [--fds-hle auto-swap,fast-load|all|off] [--realtime]\n"
    "       [--save-state F:FILE] [--load-state FILE] [--mods-root DIR]\n"
    "       [--region ntsc|pal] (game default, or NES 2.0 header)\n"
    "       [--extra-scanlines N] MMC3 CPU budget enhancement, 0..262 (0: stock)\n"
    "       [--zapper-port N] [--zapper-input FILE] FRAME X Y TRIGGER schedule\n"
    "       window: [--launcher] [--config FILE] [--pause-unfocused] [--tcp PORT]\n"
    "       [--window-input FILE] [--virtual-pad FILE] [--hidden] [--exit-after N [--uncapped]]\n"
    "       [--present-out FILE [--present-every N] [--present-size WxH]]\n";

// Returns 1 when argv[*i] was a runner option (advanced past its values), 0
// when nothing matched, -1 after a refusal was printed.
int match_runner_option(int argc, char** argv, int* i, run_options* o) {
    const char* arg = argv[*i];
    for (const option_row& row : option_table) {
        if (std::strcmp(arg, row.name) != 0) continue;
        // When an option's values would run past argc, it returns 0 instead of a refusal. The
        // caller then treats the word as plugin or unknown input.
        if (*i + int(row.arity) >= argc) return 0;  // a missing value never matches
        // Value slots the arity does not use get "", never an argv entry beyond the option's own.
        const char* v = row.arity >= ARITY_VALUE ? argv[*i + 1] : "";
        const char* w = row.arity == ARITY_PAIR ? argv[*i + 2] : "";
        // Only OPT_CHECK rows can return false, and each has refusal text.
        if (!row.set(o, v, w)) {
            std::fputs(row.refusal, stderr);
            return -1;
        }
        // Headless is set only after the handler has accepted the value.
        if (row.headless) o->headless = true;
        *i += int(row.arity);
        return 1;
    }
    // Window options are tried only after no runner option matched.
    for (const window_option_row& row : window_option_table) {
        if (std::strcmp(arg, row.name) != 0) continue;
        if (!row.takes_value) {
            // Flags go through window_option by name, which scans the table again and calls the
            // matching setter.
            window_option(arg, "");
            return 1;
        }
        // A missing value means no match, just as for runner options.
        if (*i + 1 >= argc) return 0;
        window_option(arg, argv[*i + 1]);
        *i += 1;
        return 1;
    }
    return 0;
}

}  // namespace

// Applies every row with this name. Flag setters ignore the value.
void window_option(const char* name, const char* value) {
    for (const window_option_row& row : window_option_table)
        if (!std::strcmp(name, row.name)) row.set(value);
}

// Value-initializes everything, then sets the fields whose default is not zero or false, such as
// 600 frames and spam seed 1.
void run_options_defaults(run_options* o) {
    *o = run_options{};
    o->frames = 600;
    o->spam_page = -1;
    o->spam_seed = 1;
    o->barcode_module_cycles = 1000;
    o->ram_init = RAM_INIT_PATTERN;
    o->zapper_port = -1;
    o->region = -1;
    o->extra_scanlines = -1;
    o->trace_frame = -1;
    o->state_frame = -1;
    o->mem_frame = -1;
    o->console = AUDIO_STAGE_DEFAULT;
    o->frame_log_at = FRAME_LOG_AT_VBLANK;
    o->ring_last = -1;
    o->frame_log_last = -1;
}

int runner_parse_args(int argc, char** argv, run_options* o) {
    game_plugin_options_reset();
    for (int i = 1; i < argc; ++i) {
        // --help or -h prints usage and stops parsing with 0, even after other options.
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            runner_print_usage(stdout, argv[0]);
            return 0;
        }
        const int matched = match_runner_option(argc, argv, &i, o);
        // A refused value ends parsing with 2.
        if (matched < 0) return 2;
        if (matched > 0) continue;
        const char* arg = argv[i];
        // Dashed words, and every word after the image path, go to the game plugin. The first bare
        // word becomes the image path.
        if (arg[0] == '-' || o->image_path) {
            uint8_t needs_value = 0;
            // The plugin works on a copy of the index, so a refusal leaves i unchanged.
            int index = i;
            if (!game_plugin_parse_option(argc, argv, &index, &needs_value)) {
                std::fprintf(stderr, "unknown argument: %s\n", arg);
                return 2;
            }
            // The plugin recognised the option, but its value was missing.
            if (needs_value) {
                std::fprintf(stderr, "%s needs a value\n", arg);
                return 2;
            }
            // Continues from the index the plugin reports, after the loop's ++i.
            i = index;
            continue;
        }
        o->image_path = arg;
    }
    // -1 marks a complete parse, distinct from 0 (usage printed) and 2 (error).
    return -1;
}

void runner_print_usage(FILE* file, const char* program) {
    // Prints the runner's options first, then the plugin's.
    std::fprintf(file, usage_text, program);
    game_plugin_usage(file);
}
