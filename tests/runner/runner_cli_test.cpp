// The command line: every option with good and bad values, and the parse
// rules around missing values, window options and game options.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "runner/cyc/runner/runner_cli.h"
#include "runner/cyc/runner/runner_scripts.h"
#include "runner/cyc/runner/window_seam.h"
#include "tests/runner/runner_fake_plugin.h"
#include "tests/support/test_dir.h"

namespace {

// Holds the result of one parse: the return code, everything printed to stderr, and the options
// filled in from their defaults.
struct parse_result {
    int rc;
    std::string err;
    run_options o;
};

parse_result parse(std::vector<std::string> args) {
    // argv[0] is the program name, as it is on a real command line.
    args.insert(args.begin(), "tarvoline");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // run_options keeps pointers into the argument strings, so each call's strings stay alive in
    // this static list for the rest of the process. The argv pointers are taken from that copy.
    static std::vector<std::vector<std::string>> keep;  // values point into the arguments
    keep.push_back(args);
    argv.clear();
    for (std::string& a : keep.back()) argv.push_back(a.data());
    parse_result r;
    run_options_defaults(&r.o);
    testing::internal::CaptureStderr();
    // The tests below treat -1 as a parse that lets the run go on and 2 as a refusal.
    r.rc = runner_parse_args(int(argv.size()), argv.data(), &r.o);
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

using check_fn = std::function<bool(const run_options&)>;
// One accepted command line: whether it must make the run headless, and a check on the options it
// sets.
struct accepted_case {
    std::vector<std::string> args;
    bool headless;
    check_fn check;
};

// Turns null into "(null)", so comparing an unset path fails instead of building a string from
// null.
std::string str(const char* s) { return s ? s : "(null)"; }

TEST(RunnerCli, EveryOptionAcceptsItsGoodValue) {
    // Options that take input or write output without a window turn headless on, while the rest
    // leave it off. Notable cases: a --barcode-module-cycles value past 4294967295 is clamped to
    // it; --frames abc gives 0 but still counts as given; --input after --window-input wins and
    // makes the run headless; zeros, ones and pattern map to 1, 2 and 0; a later --frames replaces
    // an earlier one.
    const accepted_case cases[] = {
        {{"--spam", "3", "7"}, true, [](const run_options& o) { return o.spam_page == 3 && o.spam_row == 7; }},
        {{"--spam-seed", "99"}, false, [](const run_options& o) { return o.spam_seed == 99; }},
        {{"--spam-no-dpad"}, false, [](const run_options& o) { return o.spam_no_dpad; }},
        {{"--input", "in.txt"}, true, [](const run_options& o) { return str(o.input_path) == "in.txt"; }},
        {{"--window-input", "w.txt"}, false, [](const run_options& o) { return str(o.input_path) == "w.txt"; }},
        {{"--window-input", "a.txt", "--input", "b.txt"}, true,
         [](const run_options& o) { return str(o.input_path) == "b.txt"; }},
        {{"--datach-save-file", "d.sav"}, false, [](const run_options& o) { return str(o.datach_save_file) == "d.sav"; }},
        {{"--barcode", "4901234567894"}, true, [](const run_options& o) { return str(o.barcode) == "4901234567894"; }},
        {{"--barcode-frame", "12"}, false, [](const run_options& o) { return o.barcode_frame == 12; }},
        {{"--barcode-module-cycles", "250"}, false, [](const run_options& o) { return o.barcode_module_cycles == 250; }},
        {{"--barcode-module-cycles", "4294968296"}, false,
         [](const run_options& o) { return o.barcode_module_cycles == 4294967295ul; }},
        {{"--save-file", "s.sav"}, false, [](const run_options& o) { return str(o.save_file) == "s.sav"; }},
        {{"--align", "2"}, false, [](const run_options& o) { return o.align == 2; }},
        {{"--ram-init", "zeros"}, false, [](const run_options& o) { return o.ram_init == 1; }},
        {{"--ram-init", "ones"}, false, [](const run_options& o) { return o.ram_init == 2; }},
        {{"--ram-init", "pattern"}, false, [](const run_options& o) { return o.ram_init == 0; }},
        {{"--scale", "3"}, false, [](const run_options& o) { return o.scale == 3; }},
        {{"--headless"}, true, [](const run_options&) { return true; }},
        {{"--frames", "120"}, true, [](const run_options& o) { return o.frames == 120 && o.frames_given; }},
        {{"--frames", "abc"}, true, [](const run_options& o) { return o.frames == 0 && o.frames_given; }},
        {{"--zapper-port", "2"}, false, [](const run_options& o) { return o.zapper_port == 2; }},
        {{"--zapper-port", "0"}, false, [](const run_options& o) { return o.zapper_port == 0; }},
        {{"--zapper-input", "z.txt"}, true, [](const run_options& o) { return str(o.zapper_input) == "z.txt"; }},
        {{"--region", "pal"}, false, [](const run_options& o) { return o.region == 1; }},
        {{"--region", "ntsc"}, false, [](const run_options& o) { return o.region == 0; }},
        {{"--extra-scanlines", "0"}, false, [](const run_options& o) { return o.extra_scanlines == 0; }},
        {{"--extra-scanlines", "262"}, false, [](const run_options& o) { return o.extra_scanlines == 262; }},
        {{"--acccoin"}, true, [](const run_options& o) { return o.acccoin; }},
        {{"--hash-out", "h.txt"}, true, [](const run_options& o) { return str(o.hash_out) == "h.txt"; }},
        {{"--trace-frame", "4"}, true, [](const run_options& o) { return o.trace_frame == 4; }},
        {{"--trace-out", "t.txt"}, true, [](const run_options& o) { return str(o.trace_out) == "t.txt"; }},
        {{"--screenshot", "s.png"}, true, [](const run_options& o) { return str(o.screenshot) == "s.png"; }},
        {{"--shot-every", "10"}, true, [](const run_options& o) { return o.shot_every == 10; }},
        {{"--state-frame", "5"}, true, [](const run_options& o) { return o.state_frame == 5; }},
        {{"--state-out", "st.txt"}, true, [](const run_options& o) { return str(o.state_out) == "st.txt"; }},
        {{"--wav-out", "a.wav"}, true, [](const run_options& o) { return str(o.wav_out) == "a.wav"; }},
        {{"--console", "famicom"}, false, [](const run_options& o) { return o.console == 2 && o.console_given; }},
        {{"--console", "nes"}, false, [](const run_options& o) { return o.console == 1; }},
        {{"--console", "default"}, false, [](const run_options& o) { return o.console == 0 && o.console_given; }},
        {{"--mem-frame", "6"}, true, [](const run_options& o) { return o.mem_frame == 6; }},
        {{"--mem-out", "m.txt"}, true, [](const run_options& o) { return str(o.mem_out) == "m.txt"; }},
        {{"--interp-only"}, false, [](const run_options& o) { return o.interp_only; }},
        {{"--ring-out", "r.txt"}, true, [](const run_options& o) { return str(o.ring_out) == "r.txt"; }},
        {{"--frame-log", "f.bin"}, true, [](const run_options& o) { return str(o.frame_log) == "f.bin"; }},
        {{"--frame-log-at", "mesen"}, false, [](const run_options& o) { return o.frame_log_at == 1; }},
        {{"--ring-frames", "5:5"}, false, [](const run_options& o) { return o.ring_first == 5 && o.ring_last == 5; }},
        {{"--frame-log-frames", "0:30"}, false,
         [](const run_options& o) { return o.frame_log_first == 0 && o.frame_log_last == 30; }},
        {{"--fds-bios", "b.rom"}, false, [](const run_options& o) { return str(o.fds_bios) == "b.rom"; }},
        {{"--fds-boot-disk", "none"}, false, [](const run_options& o) { return o.fds_boot_side == -1; }},
        {{"--fds-boot-disk", "2B"}, false, [](const run_options& o) { return o.fds_boot_side == 3; }},
        {{"--fds-event", "10:insert=1A"}, false, [](const run_options&) { return true; }},
        {{"--fds-profile", "hardware"}, false, [](const run_options& o) { return o.fds_profile == 2; }},
        {{"--fds-crc", "mesen"}, false, [](const run_options& o) { return o.fds_crc_mode == 1; }},
        {{"--fds-crc-check"}, false, [](const run_options& o) { return o.fds_crc_check; }},
        {{"--fds-write-protect"}, false, [](const run_options& o) { return o.fds_write_protect; }},
        {{"--fds-write-at", "mesen"}, false, [](const run_options& o) { return o.fds_write_at == 1; }},
        {{"--fds-import-ips", "i.ips"}, false, [](const run_options& o) { return str(o.fds_import_ips) == "i.ips"; }},
        {{"--fds-export-ips", "e.ips"}, false, [](const run_options& o) { return str(o.fds_export_ips) == "e.ips"; }},
        {{"--no-save"}, false, [](const run_options& o) { return o.no_save; }},
        {{"--fds-hle", "all"}, false, [](const run_options& o) { return str(o.fds_hle) == "all"; }},
        {{"--realtime"}, true, [](const run_options& o) { return o.realtime; }},
        {{"--present-out", "p.png"}, false, [](const run_options& o) { return str(o.present_out) == "p.png"; }},
        {{"--present-every", "30"}, false, [](const run_options& o) { return o.present_every == 30; }},
        {{"--present-size", "1920x1080"}, false,
         [](const run_options& o) { return o.present_width == 1920 && o.present_height == 1080; }},
        {{"--save-state", "0:a.st"}, true, [](const run_options&) { return true; }},
        {{"--load-state", "a.st"}, true, [](const run_options& o) { return str(o.load_state) == "a.st"; }},
        {{"--mods-root", "mods"}, false, [](const run_options& o) { return str(o.mods_root) == "mods"; }},
        {{"--miss-log", "miss.txt"}, true, [](const run_options& o) { return str(o.miss_log) == "miss.txt"; }},
        {{"--capture-log", "cap.txt"}, true, [](const run_options& o) { return str(o.capture_log) == "cap.txt"; }},
        {{"--ram-view-list", "views.txt"}, true, [](const run_options& o) { return str(o.ram_view_list) == "views.txt"; }},
        {{"game.nes", "--frames", "--input"}, true,  // a value is taken whatever it looks like
         [](const run_options& o) { return o.frames == 0 && str(o.image_path) == "game.nes"; }},
        {{"--frames", "3", "--frames", "9"}, true, [](const run_options& o) { return o.frames == 9; }},
    };
    // Every case must return -1, print nothing, set headless exactly as listed and pass its check.
    for (const accepted_case& c : cases) {
        const parse_result r = parse(c.args);
        SCOPED_TRACE(c.args[0]);
        EXPECT_EQ(r.rc, -1) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.o.headless, c.headless);
        EXPECT_TRUE(c.check(r.o));
    }
}

struct refused_case {
    std::vector<std::string> args;
    const char* message;
};

TEST(RunnerCli, BadValuesPrintTheirMessageAndExitTwo) {
    // A missing value is not reported as such: --frames or --input alone, or --spam with one of
    // its two numbers, gives "unknown argument", and so does a second image path. Only a game
    // option such as --fake-level says it needs a value. Words like PAL and NES are
    // case-sensitive, and numbers are judged whole, so 5x and empty text are refused.
    const refused_case cases[] = {
        {{"--ram-init", "random"}, "--ram-init: zeros, ones or pattern\n"},
        {{"--zapper-port", "12"}, "--zapper-port: 0, 1 or 2\n"},
        {{"--zapper-port", "x"}, "--zapper-port: 0, 1 or 2\n"},
        {{"--zapper-port", ""}, "--zapper-port: 0, 1 or 2\n"},
        {{"--region", "PAL"}, "--region: ntsc or pal\n"},
        {{"--extra-scanlines", "263"}, "--extra-scanlines: 0..262\n"},
        {{"--extra-scanlines", "-1"}, "--extra-scanlines: 0..262\n"},
        {{"--extra-scanlines", "5x"}, "--extra-scanlines: 0..262\n"},
        {{"--extra-scanlines", ""}, "--extra-scanlines: 0..262\n"},
        {{"--console", "NES"}, "--console: nes, famicom or default\n"},
        {{"--frame-log-at", "late"}, "--frame-log-at: vblank or mesen\n"},
        {{"--ring-frames", "10:5"}, "--ring-frames: expected FIRST:LAST\n"},
        {{"--ring-frames", "10"}, "--ring-frames: expected FIRST:LAST\n"},
        {{"--ring-frames", "-1:5"}, "--ring-frames: expected FIRST:LAST\n"},
        {{"--ring-frames", "1:5x"}, "--ring-frames: expected FIRST:LAST\n"},
        {{"--frame-log-frames", "3:"}, "--frame-log-frames: expected FIRST:LAST\n"},
        {{"--fds-boot-disk", "10A"}, "--fds-boot-disk: none or a side\n"},
        {{"--fds-boot-disk", "256"}, "--fds-boot-disk: none or a side\n"},
        {{"--fds-event", "x:eject"}, "--fds-event: FRAME:eject, FRAME:insert[=SIDE] or FRAME:select=SIDE\n"},
        {{"--fds-event", "5:select"}, "--fds-event: FRAME:eject, FRAME:insert[=SIDE] or FRAME:select=SIDE\n"},
        {{"--fds-event", "5:action=1A"}, "--fds-event: FRAME:eject, FRAME:insert[=SIDE] or FRAME:select=SIDE\n"},
        {{"--fds-event", "5:jump"}, "--fds-event: FRAME:eject, FRAME:insert[=SIDE] or FRAME:select=SIDE\n"},
        {{"--fds-event", ":eject"}, "--fds-event: FRAME:eject, FRAME:insert[=SIDE] or FRAME:select=SIDE\n"},
        {{"--fds-event", "-3:eject"}, "--fds-event: FRAME:eject, FRAME:insert[=SIDE] or FRAME:select=SIDE\n"},
        {{"--fds-profile", "mesen3"}, "--fds-profile: mesen, mesen2 or hardware\n"},
        {{"--fds-crc", "none"}, "--fds-crc: computed or mesen\n"},
        {{"--fds-write-at", "tail"}, "--fds-write-at: head or mesen\n"},
        {{"--present-size", "1920"}, "--present-size: WxH\n"},
        {{"--present-size", "0x100"}, "--present-size: WxH\n"},
        {{"--save-state", "100:"}, "--save-state: FRAME:FILE\n"},
        {{"--save-state", ":a"}, "--save-state: FRAME:FILE\n"},
        {{"--save-state", "-1:a"}, "--save-state: FRAME:FILE\n"},
        {{"--frames"}, "unknown argument: --frames\n"},
        {{"--input"}, "unknown argument: --input\n"},
        {{"--spam", "1"}, "unknown argument: --spam\n"},
        {{"--exit-after"}, "unknown argument: --exit-after\n"},
        {{"--bogus"}, "unknown argument: --bogus\n"},
        {{"a.nes", "b.nes"}, "unknown argument: b.nes\n"},
        {{"a.nes", "--fake-level"}, "--fake-level needs a value\n"},
    };
    for (const refused_case& c : cases) {
        const parse_result r = parse(c.args);
        // The trace shows the option and its first value, if any.
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        EXPECT_EQ(r.rc, 2);
        EXPECT_EQ(r.err, c.message);
    }
}

TEST(RunnerCli, FdsEventJudgesOnlyItsFirst63Characters) {
    // The 9 characters of "7:insert=", then 53 zeros and "1", make exactly 63.
    const std::string valid63 = "7:insert=" + std::string(53, '0') + "1";
    ASSERT_EQ(valid63.size(), 63u);
    const int before = disk_event_count;
    EXPECT_EQ(parse({"--fds-event", valid63 + "junk"}).rc, -1);  // the junk lies past the 63rd character
    // Exactly one event is added, at frame 7 for side 1; the leading zeros leave the side number
    // at 1.
    EXPECT_EQ(disk_event_count, before + 1);
    bool found = false;
    for (int i = 0; i < disk_event_count; ++i) found |= disk_events[i].frame == 7 && disk_events[i].side == 1;
    EXPECT_TRUE(found);
    // Here 9 + 52 zeros + "1" puts the x at position 63, so it is judged and the option is
    // refused.
    EXPECT_EQ(parse({"--fds-event", "7:insert=" + std::string(52, '0') + "1x"}).rc, 2);
}

TEST(RunnerCli, SaveStateAndFdsEventAddEntriesInOrder) {
    // Requests pile up in globals across the whole run, so the checks count from whatever was
    // there before.
    const int before = save_request_count;
    ASSERT_EQ(parse({"--save-state", "10:a.st", "--save-state", "5:b.st"}).rc, -1);
    ASSERT_EQ(save_request_count, before + 2);
    // Kept in command-line order, not sorted by frame: frame 10 stays ahead of frame 5.
    EXPECT_EQ(save_requests[before].frame, 10);
    EXPECT_STREQ(save_requests[before].file, "a.st");
    EXPECT_EQ(save_requests[before + 1].frame, 5);
}

TEST(RunnerCli, WindowOptionsAreForwardedAndNeverHeadless) {
    // Window options land in the global window_options rather than in run_options, and none of
    // them makes the run headless.
    const parse_result r =
        parse({"--exit-after", "30", "--config", "my.ini", "--tcp", "4000", "--hidden", "--uncapped"});
    EXPECT_EQ(r.rc, -1);
    EXPECT_FALSE(r.o.headless);
    EXPECT_EQ(window_options.exit_after, 30);
    EXPECT_STREQ(window_options.config_path, "my.ini");
    EXPECT_EQ(window_options.tcp_port, 4000);
    EXPECT_TRUE(window_options.hidden);
    EXPECT_TRUE(window_options.uncapped);
}

TEST(RunnerCli, GameOptionsAreStoredAndOfferedAtStartInOrder) {
    // Parsing stores game options without judging them, so "bad" still gives -1.
    ASSERT_EQ(parse({"--fake-level", "3", "game.nes", "--fake-flag", "--fake-level", "bad", "--fake-level", "4"}).rc,
              -1);
    fake_plugin.offered.clear();
    const int starts = fake_plugin.starts;
    testing::internal::CaptureStderr();
    // At start the stored options are offered in order. The first refusal stops the offers, prints
    // the plugin's message and returns false, and the starts count shows the plugin never started.
    EXPECT_FALSE(game_plugin_start());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "--fake-level: invalid value bad\n");
    ASSERT_GE(fake_plugin.offered.size(), 3u);
    const size_t n = fake_plugin.offered.size();
    EXPECT_EQ(fake_plugin.offered[n - 3], "--fake-level=3");
    // A flag without a value is offered as "(none)".
    EXPECT_EQ(fake_plugin.offered[n - 2], "--fake-flag=(none)");
    EXPECT_EQ(fake_plugin.offered[n - 1], "--fake-level=bad");  // "4" is never offered
    EXPECT_EQ(fake_plugin.starts, starts);
}

// A second command line in the same process (the runner benchmark's runs)
// offers only its own game options.
TEST(RunnerCli, GameOptionsOfAnEarlierCommandLineAreForgotten) {
    // The "bad" value from this first parse would fail the start if it were still stored.
    ASSERT_EQ(parse({"--fake-level", "bad", "game.nes"}).rc, -1);
    ASSERT_EQ(parse({"game.nes", "--fake-flag"}).rc, -1);
    fake_plugin.offered.clear();
    // Succeeds and offers only --fake-flag, so the second parse replaced the first list.
    EXPECT_TRUE(game_plugin_start());
    EXPECT_EQ(fake_plugin.offered, std::vector<std::string>{"--fake-flag=(none)"});
}

TEST(RunnerCli, UsageTextEndsWithThePluginsOptions) {
    char* text = nullptr;
    size_t size = 0;
    // open_memstream collects the text in a heap buffer that fclose finalizes, and the caller then
    // frees it.
    FILE* f = open_memstream(&text, &size);
    runner_print_usage(f, "prog");
    std::fclose(f);
    const std::string usage(text, size);
    std::free(text);
    // rfind at position 0 checks that the usage text begins with this line.
    EXPECT_EQ(usage.rfind("usage: prog [<rom.nes | disk.fds>] [options]   (--help: this text)\n", 0), 0u);
    // Options the usage once left out.
    for (const char* option : {"--headless", "--ram-init", "--mem-out", "--frame-log-at", "--launcher", "--hidden",
                               "--virtual-pad", "--window-input", "--exit-after", "--uncapped"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    // The plugin's options follow straight after the --present-out line, under their own heading,
    // each with its value hint.
    EXPECT_NE(usage.find("       [--present-out FILE [--present-every N] [--present-size WxH]]\n"
                         "       game options:\n"
                         "         --fake-level VALUE  0..9\n"
                         "         --fake-flag  \n"),
              std::string::npos);
}

TEST(RunnerScripts, SideWords) {
    // Letter sides count two per disk from 0: "2B" is (2 - 1) * 2 + 1 = 3 and "1A" is 0, and a
    // bare letter means disk 1. Plain numbers stand as they are, up to 255. "10A", negatives and
    // empty text give -1.
    const std::pair<const char*, int> cases[] = {
        {"2B", 3}, {"b", 1}, {"7", 7}, {"1A", 0}, {"a", 0}, {"255", 255}, {"10A", -1}, {"-1", -1}, {"", -1}, {"1", 1},
    };
    for (const auto& [text, side] : cases) EXPECT_EQ(disk_side_parse(text), side) << text;
    EXPECT_EQ(disk_side_parse(nullptr), -1);
}

// The fields of a disk event that the order tests compare; kind is the command's letter, such as
// 'E' for eject or 'I' for insert.
struct listed_event {
    int32_t frame;
    uint8_t kind;
    int32_t side;
    bool operator==(const listed_event&) const = default;
};

// Copies the global event list so it can be compared as a whole.
std::vector<listed_event> listed_events() {
    std::vector<listed_event> out;
    for (int i = 0; i < disk_event_count; ++i) out.push_back({disk_events[i].frame, disk_events[i].kind, disk_events[i].side});
    return out;
}

bool write_script(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fputs(text.c_str(), f);
    // Reports a failed flush at close as well as a failed open.
    return std::fclose(f) == 0;
}

// Events are listed by frame; events of one frame keep the order they were
// added in, whether they came one at a time (--fds-event) or from a script
// whose frames run backwards, and whatever was listed before the script.
TEST(RunnerScripts, DiskEventsListByFrameThenByOrderAdded) {
    // Clears events left by earlier tests so the list starts empty.
    input_script_free();
    ASSERT_TRUE(disk_event_add(10, "eject", nullptr));
    ASSERT_TRUE(disk_event_add(5, "insert", "1A"));
    const std::string script = test_scratch_dir("disk_order") + "/input.txt";
    ASSERT_TRUE(write_script(script,
                             "10 DISK_INSERT 1B\n3 DISK_ACTION\n10 DISK_SELECT 2A\n20 A\n5 DISK_EJECT\n"
                             "0 DISK_INSERT\n10 DISK_EJECT\n"));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(input_script_read(script.c_str()));
    // The 8 counts every listed disk event, including the two added above, while the one step is
    // the button line "20 A".
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "input: 1 steps, 8 disk events from " + script + "\n");
    ASSERT_TRUE(disk_event_add(5, "select", "B"));
    // Frame 5 shows the rule: first the insert added before the script, then the script's eject,
    // then the select added after it. An insert without a side gets -1.
    const std::vector<listed_event> expected = {
        {0, 'I', -1}, {3, 'A', -1}, {5, 'I', 0}, {5, 'E', -1}, {5, 'S', 1},
        {10, 'E', -1}, {10, 'I', 1}, {10, 'S', 2}, {10, 'E', -1},
    };
    EXPECT_EQ(listed_events(), expected);

    // Many events of few frames in a shuffled script, after a few added one by
    // one: the list is the stable sort of everything in the order it came.
    input_script_free();
    // A fixed seed keeps the shuffled script the same on every run.
    std::mt19937 random(50);
    std::vector<listed_event> added;
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        // 3000 events over 40 frames puts about 75 on each frame, so the order within a frame is
        // tested many times.
        const listed_event e = {int32_t(random() % 40), 'I', int32_t(random() % 256)};
        if (i < 30) {
            ASSERT_TRUE(disk_event_add(e.frame, "insert", std::to_string(e.side).c_str()));
        } else {
            text += std::to_string(e.frame) + " DISK_INSERT " + std::to_string(e.side) + "\n";
        }
        added.push_back(e);
    }
    ASSERT_TRUE(write_script(script, text));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(input_script_read(script.c_str()));
    testing::internal::GetCapturedStdout();
    // stable_sort keeps events of one frame in the order they were added, which is exactly what
    // the list must match.
    std::stable_sort(added.begin(), added.end(), [](const listed_event& a, const listed_event& b) { return a.frame < b.frame; });
    EXPECT_EQ(listed_events(), added);

    // A bad command ends the read; the events before it stay listed.
    input_script_free();
    // DISK_SPIN is not a disk command. Frames 9 and 4 are listed before it, and the 1 DISK_EJECT
    // after it is never read.
    ASSERT_TRUE(write_script(script, "9 DISK_EJECT\n4 DISK_ACTION\n7 DISK_SPIN\n1 DISK_EJECT\n"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(input_script_read(script.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), script + ": bad disk command: DISK_SPIN\n");
    // Listed by frame, so 4 comes before 9.
    EXPECT_EQ(listed_events(), (std::vector<listed_event>{{4, 'A', -1}, {9, 'E', -1}}));
    // Leaves no events behind for later tests.
    input_script_free();
}

}  // namespace
