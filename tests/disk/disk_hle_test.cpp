// Disk automation settings: switch words, sources, refusals, the anchor.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "generated/build_values.h"
#include "runner/cyc/disk/disk_hle.h"
#include "runner/cyc/machine/fds.h"
#include "runner/cyc/machine/machine.h"
#include "tests/machine/fds_test_disk.h"

namespace {

// words_case: one parse row: the text, the expected result, the expected swap and fast values (-1
// unset, 0 off, 1 on), and the text expected from the first unknown word on.
struct words_case {
    const char* text;
    bool ok;
    int8_t swap, fast;
    const char* unknown;
};

// A BIOS whose bytes at $E445 are the standard anchor's JSR $E6E3.
void load_with_bios(const std::vector<test_side>& sides, bool standard_anchor, uint16_t jsr_at = 0) {
    // Every byte is 0xEA except those placed below; offset 0x445 is $E445 less the ROM's $E000
    // base.
    std::vector<uint8_t> bios(8192, 0xEA);
    if (standard_anchor) {
        bios[0x445] = 0x20;
        bios[0x446] = 0xE3;
        bios[0x447] = 0xE6;
    }
    // jsr_at puts a lone 0x20 at another address, so a side file can point the anchor at a JSR
    // there.
    if (jsr_at) bios[jsr_at - 0xE000] = 0x20;
    fds_load_options o;
    fds_options_init(&o);
    const auto image = test_fds_image(sides, true);
    // ASSERT_TRUE inside this void helper returns only from the helper; the calling test carries
    // on with whatever machine state it leaves.
    ASSERT_TRUE(machine_load_fds(bios.data(), bios.size(), image.data(), image.size(), &o));
}

// startup: captures both output streams around hle_startup and returns them joined, prefixed with
// "FAILED " when it returns false, so one string compares both the decision and what was printed.
std::string startup(const char* cli, const int8_t settings[2], const char* bios_path, uint32_t crc) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool ok = hle_startup(cli, settings, bios_path, crc);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    return (ok ? "" : "FAILED ") + out + err;
}

}  // namespace

// The rows show words separated by commas, spaces, tabs or plus, with case and '-' versus '_'
// ignored; a later word overrides an earlier one ("all,no-auto-swap"). On an unknown word the call
// fails, out stays unset, and unknown points at that word and what follows it; "auto-swapx" shows
// that a word with a known prefix is still unknown.
TEST(HleWords, Parse) {
    const words_case rows[] = {
        {"Fast_Load", true, -1, 1, nullptr},
        {"all,no-auto-swap", true, 0, 1, nullptr},
        {"  auto-swap + NO_FAST_LOAD ", true, 1, 0, nullptr},
        {"on\toff", true, 0, 0, nullptr},
        {"none all", true, 1, 1, nullptr},
        {"", true, -1, -1, nullptr},
        {nullptr, true, -1, -1, nullptr},
        {"auto-swap bogus fast-load", false, -1, -1, "bogus fast-load"},
        {"auto-swapx", false, -1, -1, "auto-swapx"},
    };
    for (const words_case& r : rows) {
        SCOPED_TRACE(r.text ? r.text : "(null)");
        // out starts at -1 so each row can tell which switches its text set.
        int8_t out[2] = {-1, -1};
        const char* unknown = nullptr;
        EXPECT_EQ(hle_parse_words(r.text, out, &unknown), r.ok);
        EXPECT_EQ(out[0], r.swap);
        EXPECT_EQ(out[1], r.fast);
        if (r.unknown) {
            EXPECT_STREQ(unknown, r.unknown);
        }
    }
}

// Each call returns the value of the strongest source that is set, -1 meaning unset, and names
// that source; with none set the value is 0 from "default", and the rows show a later argument
// outranking an earlier one.
TEST(HleWords, ResolveStrongestSource) {
    const char* source = nullptr;
    EXPECT_EQ(hle_resolve_source(-1, -1, -1, -1, -1, &source), 0);
    EXPECT_STREQ(source, "default");
    EXPECT_EQ(hle_resolve_source(1, 0, -1, -1, -1, &source), 0);
    EXPECT_STREQ(source, "settings");
    EXPECT_EQ(hle_resolve_source(-1, -1, 0, 1, -1, &source), 1);
    EXPECT_STREQ(source, "cli");
    EXPECT_EQ(hle_resolve_source(1, -1, -1, -1, 0, &source), 0);
    EXPECT_STREQ(source, "toggle");
}

// Each row loads one or two sides with a BIOS that has or lacks the anchor, sets or clears the
// environment word, then compares the printed line and the status text; a refused auto-swap still
// lets fast-load be decided, and a bad word fails the startup.
TEST(HleStartup, DecisionsAndLines) {
    const auto two = test_two_sides();
    const std::vector<test_side> one(two.begin(), two.begin() + 1);
    const int8_t unset[2] = {-1, -1};
    const int8_t settings_fast[2] = {-1, 1};
    struct row {
        const char* name;
        const std::vector<test_side>* sides;
        bool anchor;
        const char* env;
        const char* cli;
        const int8_t* settings;
        std::string out;
        std::string text;
    } rows[] = {
        {"nothing set", &two, true, nullptr, nullptr, unset, "", "HLE OFF"},
        {"both from cli", &two, true, nullptr, "all", unset,
         "fds hle: auto-swap on (cli), fast-load on (cli)\n", "HLE SWAP FAST"},
        {"env and cli", &two, true, "off", "auto-swap", unset,
         "fds hle: auto-swap on (cli), fast-load off (env)\n", "HLE SWAP"},
        {"one side", &one, true, nullptr, "auto-swap", settings_fast,
         "fds hle: auto-swap REFUSED (cli): the image has one side, fast-load on (settings)\n", "HLE FAST (NO SWAP)"},
        {"no anchor", &two, false, nullptr, "auto-swap", unset,
         "fds hle: auto-swap REFUSED (cli): no disk-ID check anchor is known for this BIOS, fast-load off (default)\n",
         "HLE OFF (NO SWAP)"},
        {"bad cli word", &two, true, nullptr, "fast-load turbo", unset,
         "FAILED --fds-hle: unknown word at 'turbo' (auto-swap, fast-load, all, off)\n", ""},
        {"bad env word", &two, true, "nope", nullptr, unset,
         "FAILED TARVOLINE_FDS_HLE: unknown word at 'nope' (auto-swap, fast-load, all, off)\n", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        load_with_bios(*r.sides, r.anchor);
        // hle_startup reads TARVOLINE_FDS_HLE, and the "env and cli" row shows the command line
        // outranking it for the switch both name.
        if (r.env) setenv("TARVOLINE_FDS_HLE", r.env, 1);
        else unsetenv("TARVOLINE_FDS_HLE");
        EXPECT_EQ(startup(r.cli, r.settings, "bios.rom", build_values.bios_crc32), r.out);
        if (!r.text.empty()) {
            EXPECT_STREQ(hle_status_text(), r.text.c_str());
        }
    }
    // The variable is cleared so that later tests start without it.
    unsetenv("TARVOLINE_FDS_HLE");
}

TEST(HleStartup, UnreadableSideRefusesSwap) {
    auto sides = test_two_sides();
    load_with_bios(sides, true);
    // Side B loses its disk header.
    uint32_t len = 0;
    std::vector<uint8_t> s(fds_side_data(1, &len), fds_side_data(1, &len) + len);
    s[FDS_LEAD_IN + 1] = 0x02;
    ASSERT_TRUE(fds_replace_side(1, s.data(), len));
    EXPECT_EQ(startup("auto-swap", nullptr, "bios.rom", build_values.bios_crc32),
              "fds hle: auto-swap REFUSED (cli): a side has no readable disk header, fast-load off (default)\n");
    EXPECT_EQ(hle_status()->swap_refused, 1);
    EXPECT_EQ(fds_auto.auto_swap, 0);
}

// With auto-swap from the command line, startup hands fds_auto the standard anchor at $E445 with
// pointer 0.
TEST(HleStartup, ConfiguresTheAutomationAndToggles) {
    load_with_bios(test_two_sides(), true);
    EXPECT_EQ(startup("auto-swap", nullptr, "bios.rom", build_values.bios_crc32),
              "fds hle: auto-swap on (cli), fast-load off (default)\n");
    EXPECT_EQ(fds_auto.auto_swap, 1);
    EXPECT_EQ(fds_auto.id_check, 0xE445);
    EXPECT_EQ(fds_auto.id_pointer, 0x00);
    EXPECT_TRUE(hle_status()->anchor_usable);
    // The menu's setting cannot override the command line; it can add fast-load.
    testing::internal::CaptureStdout();
    hle_toggle(HLE_SWITCH_AUTO_SWAP, 0);
    hle_toggle(HLE_SWITCH_FAST_LOAD, 1);
    // 7 is neither switch; of the three toggles only the first two print a line, each restating
    // both switches.
    hle_toggle(7, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "fds hle: auto-swap on (cli), fast-load off (default)\n"
              "fds hle: auto-swap on (cli), fast-load on (settings)\n");
    EXPECT_TRUE(hle_status()->fast_on);
    // hle_fast_load_active needs fast-load on and the automation busy; fast-load alone is not
    // enough.
    fds_auto.busy = 1;
    EXPECT_TRUE(hle_fast_load_active());
    fds_auto.busy = 0;
    EXPECT_FALSE(hle_fast_load_active());
}

// The standard CRC gives the anchor at $E445 with 3 expected bytes; any other CRC takes
// hle_id_check and hle_id_pointer from the .toml beside the named BIOS, and address 0 means no
// usable anchor.
TEST(HleAnchor, StandardAndSideFile) {
    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/disk_hle_XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    const std::string bios = (dir / "other.rom").string();
    // side_file rewrites other.toml on each call; other.rom itself is never created, since the
    // anchor's bytes are checked in the loaded BIOS and only the side file is read from disk.
    auto side_file = [&](const std::string& text) { std::ofstream(dir / "other.toml") << text; };

    load_with_bios(test_two_sides(), true, 0xE123);
    hle_anchor a = hle_read_anchor(bios.c_str(), build_values.bios_crc32);
    EXPECT_EQ(a.address, 0xE445);
    EXPECT_EQ(a.expected_len, 3);

    side_file("hle_id_check = \"0xE123\"\nhle_id_pointer = 0x10\n");
    a = hle_read_anchor(bios.c_str(), 0x1234);
    EXPECT_EQ(a.address, 0xE123);
    EXPECT_EQ(a.pointer, 0x10);

    side_file("hle_id_check = 0x8000\n");  // not in the BIOS ROM
    EXPECT_EQ(hle_read_anchor(bios.c_str(), 0x1234).address, 0);
    side_file("hle_id_check = 0xE124\n");  // no JSR there
    EXPECT_EQ(hle_read_anchor(bios.c_str(), 0x1234).address, 0);
    fs::remove(dir / "other.toml");
    EXPECT_EQ(hle_read_anchor(bios.c_str(), 0x1234).address, 0);

    // The standard CRC with other bytes at $E445: no anchor.
    load_with_bios(test_two_sides(), false);
    // The CRC alone is not trusted: without the JSR bytes at $E445 the standard anchor is refused.
    EXPECT_EQ(hle_read_anchor(bios.c_str(), build_values.bios_crc32).address, 0);
    fs::remove_all(dir);
}
