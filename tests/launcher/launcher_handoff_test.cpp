// The hand-off between the window's settings block and the launcher's: the
// clamps on the way back, the binding rows and hotkeys, the rom.cfg place and
// the BIOS verdicts the launcher shows.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "launcher/core/launcher_hash.h"
#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_net.h"
#include "launcher/pages/pages.h"
#include "runner/cyc/runner/window_seam.h"
#include "runner/cyc/window/launcher_handoff.h"
#include "tests/support/test_dir.h"

namespace {

TEST(LauncherHandoff, ClampsOnTheWayBack) {
    const struct {
        const char* what;
        void (*set)(LauncherSettings*);
        int32_t runtime_settings::*field;
        int32_t expected;
    } rows[] = {
        {"scale 0", [](LauncherSettings* l) { l->window_scale = 0; }, &runtime_settings::WindowScale, 1},
        {"scale 12", [](LauncherSettings* l) { l->window_scale = 12; }, &runtime_settings::WindowScale, 8},
        {"volume 130", [](LauncherSettings* l) { l->volume = 130; }, &runtime_settings::Volume, 100},
        {"fullscreen 7", [](LauncherSettings* l) { l->fullscreen_mode = 7; }, &runtime_settings::Fullscreen, 2},
        {"linear 5", [](LauncherSettings* l) { l->linear_filter = 5; }, &runtime_settings::LinearFilter, 1},
        {"zapper off", [](LauncherSettings* l) { l->zapper_mouse = -1; }, &runtime_settings::Mouse, 0},
    };
    // The hotkey list for a disk image, seven entries. The same list and count must be passed both
    // ways so that hotkey slots line up.
    int32_t list[8];
    const int count = launcher_hotkey_list(true, list);
    // Each row starts from defaults, copies them into a fresh launcher block, puts one field out
    // of range, copies back, and checks the clamped value: scale 1 to 8, volume at most 100,
    // fullscreen at most 2, linear filter at most 1. A zapper_mouse of -1 becomes Mouse 0.
    for (const auto& r : rows) {
        runtime_settings s;
        settings_defaults(&s);
        LauncherSettings l = {};
        launcher_settings_from_config(&s, &l, list, count);
        r.set(&l);
        launcher_settings_to_config(&l, &s, list, count);
        EXPECT_EQ(s.*r.field, r.expected) << r.what;
    }
    // Per-player arrays are clamped too: a negative deadzone becomes 0, and input source 3 becomes
    // 2.
    runtime_settings s;
    settings_defaults(&s);
    LauncherSettings l = {};
    launcher_settings_from_config(&s, &l, list, count);
    l.deadzone[0] = -5;
    l.input_source[1] = 3;
    launcher_settings_to_config(&l, &s, list, count);
    EXPECT_EQ(s.bindings.deadzone[0], 0);
    EXPECT_EQ(s.bindings.source[1], 2);
}

TEST(LauncherHandoff, ZapperFlagsAndRowsRoundTrip) {
    runtime_settings s;
    settings_defaults(&s);
    s.Mouse = 0;
    s.bindings.buttons[0][0].key = 11;   // a
    s.bindings.buttons[0][3].key = 14;   // start
    s.bindings.buttons[1][4].pad = 12;   // up
    std::strcpy(s.Bios, "/x/bios.rom");
    int32_t list[8];
    const int count = launcher_hotkey_list(true, list);
    LauncherSettings l = {};
    launcher_settings_from_config(&s, &l, list, count);
    // Mouse 0 becomes zapper_mouse -1, while the crosshair flag reads as 1.
    EXPECT_EQ(l.zapper_mouse, -1);
    EXPECT_EQ(l.zapper_crosshair, 1);
    // Launcher rows do not follow the runtime button order: runtime index 0 lands in row 4, index
    // 3 in row 6, and index 4 in row 0.
    EXPECT_EQ(l.key_binding[0][4], 11);   // launcher row 4 is A
    EXPECT_EQ(l.key_binding[0][6], 14);   // row 6 is Start
    EXPECT_EQ(l.pad_binding[1][0], 12);   // row 0 is Up
    EXPECT_STREQ(l.bios_path, "/x/bios.rom");
    runtime_settings back;
    // Starts from fresh defaults, so the memcmp below shows that the three changed entries came
    // back from the launcher block and that no other binding moved.
    settings_defaults(&back);
    launcher_settings_to_config(&l, &back, list, count);
    EXPECT_EQ(back.Mouse, 0);
    EXPECT_EQ(std::memcmp(&back.bindings, &s.bindings, sizeof s.bindings), 0);
    EXPECT_STREQ(back.Bios, "/x/bios.rom");
}

TEST(LauncherHandoff, HotkeyListFollowsTheImageKind) {
    int32_t list[8];
    ASSERT_EQ(launcher_hotkey_list(true, list), 7);
    EXPECT_EQ(list[0], SHORTCUT_DISK);
    // The same call overwrites the buffer with six entries, the menu shortcut first.
    ASSERT_EQ(launcher_hotkey_list(false, list), 6);
    EXPECT_EQ(list[0], SHORTCUT_MENU);
    runtime_settings s;
    settings_defaults(&s);
    LauncherSettings l = {};
    // Refills the buffer with the disk list, which was replaced just above, before it is passed
    // with count 7.
    launcher_hotkey_list(true, list);
    launcher_settings_from_config(&s, &l, list, 7);
    l.hotkey_key[0] = 77;
    launcher_settings_to_config(&l, &s, list, 7);
    // hotkey_key[0] pairs with list[0], so it lands on the disk shortcut.
    EXPECT_EQ(s.bindings.shortcuts[SHORTCUT_DISK].key, 77);
}

TEST(LauncherHandoff, RomCfgBesideTheConfig) {
    char out[1100];
    const struct {
        const char* config;
        const char* rom_cfg;
    } rows[] = {{"config.ini", "rom.cfg"}, {"/games/config.ini", "/games/rom.cfg"},
                {"C:\\games\\config.ini", "C:\\games\\rom.cfg"}, {nullptr, "rom.cfg"}};
    for (const auto& r : rows) {
        launcher_rom_cfg_path(r.config, out, sizeof out);
        EXPECT_STREQ(out, r.rom_cfg);
    }
}

TEST(LauncherHandoff, BiosVerdicts) {
    const std::string dir = test_scratch_dir("launcher_handoff_bios");
    std::vector<uint8_t> good(8192), bad(8192, 0xFF);
    // A varied pattern whose CRC is taken as the expected one, against a file of all 0xFF bytes
    // that cannot match it.
    for (size_t i = 0; i < good.size(); ++i) good[i] = uint8_t(i * 5);
    const std::string good_path = dir + "/good.rom", bad_path = dir + "/bad.rom";
    std::ofstream(good_path, std::ios::binary).write(reinterpret_cast<const char*>(good.data()), 8192);
    std::ofstream(bad_path, std::ios::binary).write(reinterpret_cast<const char*>(bad.data()), 8192);
    const uint32_t crc = crc32_compute(good.data(), good.size());
    char expected_ok[64];
    std::snprintf(expected_ok, sizeof expected_ok, "FDS BIOS OK (CRC %08X)", crc);

    bios_request request = {nullptr, nullptr, nullptr, crc};
    BiosCheckResult r;
    // A null request means no check runs, and the call returns 0.
    EXPECT_EQ(fds_bios_launcher_check(nullptr, good_path.c_str(), "", &r), 0);
    // With a request, the check runs and returns 1 even when it rejects.
    ASSERT_EQ(fds_bios_launcher_check(&request, "", "", &r), 1);
    EXPECT_FALSE(r.accepted);
    EXPECT_STREQ(r.message, "No FDS BIOS selected");
    fds_bios_launcher_check(&request, good_path.c_str(), "", &r);
    EXPECT_TRUE(r.accepted);
    EXPECT_STREQ(r.message, expected_ok);
    // A path that no longer exists gets its own message, in front of the usual "No FDS BIOS
    // selected".
    fds_bios_launcher_check(&request, (dir + "/gone.rom").c_str(), "", &r);
    EXPECT_STREQ(r.message, "The selected file is gone. No FDS BIOS selected");

    // With --fds-bios, a bad choice in the launcher shows the choice's rejection.
    request.cli_path = good_path.c_str();
    // A rejected choice in the launcher wins over a good --fds-bios path; its message begins with
    // the reason and the file's size.
    fds_bios_launcher_check(&request, bad_path.c_str(), "", &r);
    EXPECT_FALSE(r.accepted);
    EXPECT_EQ(std::string(r.message).rfind("Not the FDS BIOS: 8192 bytes", 0), 0u) << r.message;
    // With no choice in the launcher, the check falls back to the --fds-bios file and says where
    // the BIOS came from.
    fds_bios_launcher_check(&request, "", "", &r);
    EXPECT_TRUE(r.accepted);
    EXPECT_EQ(std::string(r.message), std::string(expected_ok) + ", from --fds-bios (--fds-bios, this run)");

    // A build that expects no BIOS, with a cartridge: no file needed.
    bios_request none = {nullptr, nullptr, nullptr, 0};
    fds_bios_launcher_check(&none, "", "/nonexistent.nes", &r);
    EXPECT_TRUE(r.accepted && r.no_file_needed);

    // A build that expects the BIOS needs none for a cartridge either, but does for a disk.
    std::vector<uint8_t> cart(16 + 16384, 0);
    std::memcpy(cart.data(), "NES\x1a\x01\x00", 6);
    const std::string cart_path = dir + "/game.nes";
    std::ofstream(cart_path, std::ios::binary).write(reinterpret_cast<const char*>(cart.data()), std::streamsize(cart.size()));
    std::vector<uint8_t> disk(16 + 65500, 0);
    std::memcpy(disk.data(), "FDS\x1a\x01", 5);
    std::memcpy(disk.data() + 16, "\x01*NINTENDO-HVC*", 15);
    const std::string disk_path = dir + "/game.fds";
    std::ofstream(disk_path, std::ios::binary).write(reinterpret_cast<const char*>(disk.data()), std::streamsize(disk.size()));
    // Clears --fds-bios so that nothing supplies the BIOS for the disk case below.
    request.cli_path = nullptr;
    fds_bios_launcher_check(&request, "", cart_path.c_str(), &r);
    EXPECT_TRUE(r.accepted && r.no_file_needed) << r.message;
    fds_bios_launcher_check(&request, "", disk_path.c_str(), &r);
    // A disk image with no BIOS chosen is rejected, and no_file_needed stays false.
    EXPECT_FALSE(r.accepted || r.no_file_needed) << r.message;
}

// The launcher judges a chosen file with the loader's own checks: what start-up
// would refuse is refused on the game card, with the same reason, and PLAY is off.
TEST(LauncherHandoff, TheGameCardJudgesAFileAsTheLoaderDoes) {
    const std::string dir = test_scratch_dir("launcher_handoff_judge");
    auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
        const std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    };
    std::vector<uint8_t> noise(65536);
    uint32_t x = 12345;
    // A fixed-seed generator, so that the noise is the same on every run and carries no image
    // header.
    for (uint8_t& b : noise) b = uint8_t((x = x * 1103515245u + 12345u) >> 16);
    std::vector<uint8_t> disk(16 + 65500, 0);
    std::memcpy(disk.data(), "FDS\x1a\x01", 5);
    std::memcpy(disk.data() + 16, "\x01*NINTENDO-HVC*", 15);
    // The 16-byte header plus 65500 bytes of one side makes 65516, the figure in the refusal.
    // 30000 bytes falls short of that.
    std::vector<uint8_t> short_disk(disk.begin(), disk.begin() + 30000);
    std::vector<uint8_t> cart(16 + 16384 + 8192, 0);
    std::memcpy(cart.data(), "NES\x1a\x01\x01", 6);
    std::vector<uint8_t> odd_board = cart;
    odd_board[6] = 0xF0;   // mapper 255
    odd_board[7] = 0xF0;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t kind;
        const char* reason;
    } rows[] = {
        {"noise.fds", noise, GAME_KIND_REFUSED,
         "neither a cartridge image (iNES, NES 2.0) nor a Disk System image (.fds, .qd)"},
        {"empty.fds", {}, GAME_KIND_REFUSED, "empty file"},
        {"short.fds", short_disk, GAME_KIND_REFUSED, "the disk image is cut short (30000 bytes; its 1 side take 65516)"},
        {"board.nes", odd_board, GAME_KIND_REFUSED, "its board (mapper 255, submapper 0) is not supported, or its ROM sizes do not fit it"},
        {"game.fds", disk, GAME_KIND_DISK, ""},
        {"game.nes", cart, GAME_KIND_CARTRIDGE, ""},
    };
    runtime_settings settings;
    settings_defaults(&settings);
    const std::string config = dir + "/config.ini";
    for (const auto& r : rows) {
        const std::string path = write(r.name, r.bytes);
        // Each row gets a fresh hand-off and model, so that no row inherits game_refused from the
        // one before.
        const launcher_handoff_blocks b = launcher_handoff_prepare(&settings, config.c_str(), nullptr, true, nullptr, nullptr);
        auto m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), b.settings, b.descriptor, "");
        launcher_set_game_file(m.get(), path.c_str());
        EXPECT_EQ(m->game_kind, r.kind) << r.name;
        EXPECT_STREQ(m->game_refused, r.reason) << r.name;
        EXPECT_EQ(launcher_can_play(m.get()), r.kind != GAME_KIND_REFUSED) << r.name;
        char verdict[64];
        // The card's verdict is true for the two accepted images and false for every refused one.
        EXPECT_EQ(game_card_verdict(m.get(), verdict, sizeof verdict), r.kind != GAME_KIND_REFUSED) << r.name << ": " << verdict;
        // The header names the machine the file plays on: a cartridge is no Disk System game.
        EXPECT_STREQ(m->console_name, r.kind == GAME_KIND_CARTRIDGE ? "NINTENDO ENTERTAINMENT SYSTEM" : "FAMICOM DISK SYSTEM")
            << r.name;
    }

    // A sound disk whose disk save the start would refuse keeps its verdict and gets the start's reason, with PLAY
    // off; --no-save, or the save moved away and the disk chosen again, lets it play.
    const std::string disk_path = write("game.fds", disk);
    // 100 bytes of 'x' as the disk save beside the image; the loader refuses it as corrupt or
    // truncated.
    const std::string save = write("game.fdssave", std::vector<uint8_t>(100, 'x'));
    // window_options is shared state, so it must be set before launcher_handoff_prepare, and it is
    // cleared at the end of the test.
    window_options.save_file = save.c_str();
    const launcher_handoff_blocks b = launcher_handoff_prepare(&settings, config.c_str(), nullptr, true, nullptr, nullptr);
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), b.settings, b.descriptor, disk_path.c_str());
    const std::string why =
        "disk save " + save + " is corrupt or truncated; not applied, left as it is (move it away to start from the image)";
    EXPECT_EQ(m->game_kind, GAME_KIND_DISK);
    // The file is still judged a disk, but the refusal carries the start's reason, so PLAY is off
    // while the card's verdict stays good.
    EXPECT_EQ(m->game_refused, why);
    EXPECT_FALSE(launcher_can_play(m.get()));
    char verdict[64];
    EXPECT_TRUE(game_card_verdict(m.get(), verdict, sizeof verdict)) << verdict;
    char reason[480];
    // The disabled-PLAY text is the refusal with "Cannot start the game: " in front. The 480-byte
    // buffer holds the scratch path as well.
    EXPECT_EQ(std::string(play_disabled_reason(m.get(), reason, sizeof reason)), "Cannot start the game: " + why);
    window_options.no_save = true;
    // With no_save set, choosing the disk again clears the refusal.
    launcher_set_game_file(m.get(), disk_path.c_str());
    EXPECT_STREQ(m->game_refused, "");
    window_options.no_save = false;
    std::remove(save.c_str());
    // With no_save back off and the save removed, choosing the disk again also clears it.
    launcher_set_game_file(m.get(), disk_path.c_str());
    EXPECT_STREQ(m->game_refused, "");
    EXPECT_TRUE(launcher_can_play(m.get()));
    // Cleared so that later tests do not see this save file.
    window_options.save_file = nullptr;
}

TEST(LauncherNet, PortsAndAddresses) {
    const struct {
        const char* text;
        int port;
    } rows[] = {{"host:0", 7777}, {"host:70000", 7777}, {"host:", 7777}, {"host", 7777}, {"[::1]:9000", 9000}, {"", 7777},
                {"a:9000x", 7777}, {"a: 9000", 7777}, {"a:+9000", 7777}, {"a:-1", 7777}, {"a:000009000", 7777}};
    for (const auto& r : rows) EXPECT_EQ(port_from_address(r.text), r.port) << r.text;
    char text[32] = ":7777";
    EXPECT_EQ(address_with_port(text, sizeof text, 7780), 0);
    EXPECT_STREQ(text, "0.0.0.0:7780");
    // A 3-byte buffer cannot hold the result, and port 0 is refused; both return -1 without a
    // usable address.
    EXPECT_EQ(address_with_port(text, 3, 7780), -1);
    EXPECT_EQ(address_with_port(text, sizeof text, 0), -1);
    // Searches up to 32 ports from 47000 for one that can be bound.
    const int port = udp_find_free_port(47000, 32);
    ASSERT_GT(port, 0);
    EXPECT_EQ(udp_port_free(port), 1);
    // 70000 is above the port range, so it reports 0.
    EXPECT_EQ(udp_port_free(70000), 0);
    char bind[32];
    EXPECT_EQ(udp_local_bind_address(bind, sizeof bind), 0);
    EXPECT_EQ(std::string(bind).rfind("0.0.0.0:", 0), 0u);
    // A 15-byte buffer is refused.
    EXPECT_EQ(udp_local_bind_address(bind, 15), -1);
}

TEST(LauncherNet, AModerationListOrRomCfgThatIsADeviceOrFifoIsNotRead) {
    const std::string dir = test_scratch_dir("launcher_moderation_special");
    const std::string moderation = dir + "/moderation.ini", rom_cfg = dir + "/rom.cfg";
    ASSERT_EQ(mkfifo(moderation.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(rom_cfg.c_str(), 0600), 0);
    alarm(20);   // a read that waits on the FIFO or never ends fails here instead of hanging
    // Both files are FIFOs. Opening one to read would wait for a writer, so the load and read must
    // skip them, giving no entries and 0.
    moderation_load(dir.c_str());
    EXPECT_EQ(moderation_count(), 0);
    char remembered[256] = "";
    EXPECT_EQ(remembered_path_read(rom_cfg.c_str(), remembered, sizeof remembered), 0);
    std::remove(moderation.c_str());
    // Now a link to a device that never ends; loading it must still give no entries.
    symlink("/dev/zero", moderation.c_str());
    moderation_load(dir.c_str());
    EXPECT_EQ(moderation_count(), 0);
    // Cancels the alarm so that it cannot fire in a later test.
    alarm(0);
}

TEST(LauncherNet, TemporariesOfKilledSavesAreSweptWhenTheFilesAreRead) {
    const std::string dir = test_scratch_dir("launcher_sweep");
    // Leftover temporaries named after each file plus ".tmp-" and two numbers, as a save killed
    // before its rename would leave.
    const std::string stale[] = {dir + "/moderation.ini.tmp-4194303-0", dir + "/rom.cfg.tmp-4194303-1"};
    for (const std::string& path : stale) std::ofstream(path) << "half";
    moderation_load(dir.c_str());
    char remembered[256];
    remembered_path_read((dir + "/rom.cfg").c_str(), remembered, sizeof remembered);
    // Reading each file removes its own leftover temporary.
    for (const std::string& path : stale) EXPECT_FALSE(std::ifstream(path).good()) << path;
}

TEST(LauncherNet, ModerationList) {
    const std::string dir = test_scratch_dir("launcher_moderation");
    std::ofstream(dir + "/moderation.ini") << "# note\n[blocked]\n  ab12  =  Some One  \n[Blocked]\nskipped = x\n"
                                              "[ignored]\nzz = Z\nyy\n";
    moderation_load(dir.c_str());
    // Three entries: ab12 from [blocked], and zz and yy from [ignored]. "[Blocked]" is not taken
    // as the blocked section, so "skipped" is not loaded. Keys and labels are trimmed, and a line
    // with no '=' is kept with an empty label.
    ASSERT_EQ(moderation_count(), 3);
    char id[40], label[64];
    int kind = 0;
    ASSERT_EQ(moderation_get(0, id, sizeof id, label, sizeof label, &kind), 1);
    EXPECT_STREQ(id, "ab12");
    EXPECT_STREQ(label, "Some One");
    // Blocked entries read back as kind 2; the ignored "zz" is set again below with kind 1.
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(moderation_kind("skipped"), 0);
    moderation_set("zz", "", 1);
    EXPECT_STREQ(moderation_find("zz")->label, "Z");   // an empty label keeps the old one
    moderation_set("cde", "C", 2);
    char list[16];
    // The return value is the length needed without the terminator. With 8 bytes, only whole ids
    // that fit are written.
    EXPECT_EQ(moderation_blocked_list(list, 8), 8);    // "ab12;cde" needs 8
    EXPECT_STREQ(list, "ab12");
    EXPECT_EQ(moderation_blocked_list(list, 9), 8);
    EXPECT_STREQ(list, "ab12;cde");
    moderation_set("ab12", nullptr, 0);                // the last entry moves into its place
    ASSERT_EQ(moderation_get(0, id, sizeof id, nullptr, 0, &kind), 1);
    EXPECT_STREQ(id, "cde");
    std::ifstream in(dir + "/moderation.ini");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each change rewrites the file, beginning with a fixed header comment.
    EXPECT_EQ(text.rfind("# Players you have chosen not to hear from", 0), 0u);
    // Ignored entries are written before blocked ones. "yy" gets " = " with an empty label, and
    // the removed "ab12" is gone.
    EXPECT_NE(text.find("\n[ignored]\nzz = Z\nyy = \n\n[blocked]\ncde = C\n"), std::string::npos) << text;
}

}  // namespace
