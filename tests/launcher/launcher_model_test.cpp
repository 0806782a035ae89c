// The launcher model without a window: profiles and seats, the game file and
// its identification, the BIOS verdict, the settings rows, the ROM patch
// step before PLAY, remembered paths and the small file utilities.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_hash.h"
#include "launcher/core/launcher_media.h"
#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_platform.h"
#include "launcher/core/launcher_window.h"
#include "launcher/services/binding_capture.h"
#include "launcher/services/key_names.h"
#include "mod_manager/mod_host_ops.h"
#include "tests/launcher/patch_builders.h"
#include "tests/support/test_dir.h"

namespace {

// Writes the bytes to dir/name and returns that path. The ofstream is a temporary, so it is closed
// and flushed at the end of the statement, before any test reads the file back.
std::string write_file(const std::string& dir, const char* name, const bytes& data) {
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    return path;
}

// Makes n bytes of repeatable filler. Each seed gives different contents, which keeps the game,
// patch and BIOS files of one test apart.
bytes filled(size_t n, uint8_t seed) {
    bytes b(n);
    // The sum is truncated to 8 bits, so with seed 1 the bytes run 1, 14, 27, … and wrap past 255.
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 13 + seed);
    return b;
}

// Remembered paths come from a folder of the test's own unless the descriptor names one.
std::unique_ptr<LauncherModel> model(const GameDescriptor* d, const char* game = "", const LauncherSettings* s = nullptr) {
    // Built once for the whole run, so every model made here shares one remembered-path file
    // inside the test's scratch folder.
    static const std::string rom_cfg = test_scratch_dir("launcher_model") + "/rom.cfg";
    // The caller's descriptor is copied, so filling in rom_cfg_path never changes the caller's own
    // struct.
    GameDescriptor copy = d ? *d : GameDescriptor{};
    // Only a descriptor that names no rom.cfg of its own is pointed at the scratch file. A null
    // descriptor stays null.
    if (d && !copy.rom_cfg_path) copy.rom_cfg_path = rom_cfg.c_str();
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), s, d ? &copy : nullptr, game);
    return m;
}

// Display names are matched case-insensitively and in full. "FAMICOM DISK" is not taken as the
// disk system. With a BIOS required, the same name picks the psx profile instead of snes.
TEST(LauncherProfiles, ByDisplayNameThenFeatures) {
    const struct {
        const char* name;
        uint32_t bios_required;
        const char* id;
    } rows[] = {
        {"FAMICOM DISK SYSTEM", 0, "nes"}, {"famicom disk system", 0, "nes"}, {"FAMICOM DISK", 0, "snes"},
        {"FAMICOM DISK", 1, "psx"},        {"Game Boy", 0, "gb"},              {nullptr, 0, "snes"},
    };
    // Each row builds a fresh zeroed descriptor, so only the display name and the BIOS flag differ
    // between rows.
    for (const auto& r : rows) {
        GameDescriptor d = {};
        d.console_display_name = r.name;
        d.bios_required = r.bios_required;
        EXPECT_STREQ(launcher_console_profile(&d)->id, r.id) << (r.name ? r.name : "(null)");
    }
    // A null descriptor falls back to the same snes profile as a null display name.
    EXPECT_STREQ(launcher_console_profile(nullptr)->id, "snes");
}

// The window's first size on a desktop's usable area: room is the area less 64 each way.
TEST(LauncherWindowSize, FitsTheUsableArea) {
    const struct {
        int area_w, area_h, want_w, want_h;
    } rows[] = {
        {1280, 1024, 1100, 880},   // fits the room 1216 x 960
        {1000, 700, 820, 636},     // factor 0.7227: width raised to the 820 floor, height capped by the room
        {800, 600, 670, 536},      // factor 0.6091; the floors need 884 x 664
        {884, 664, 820, 600},      // both floors just apply
        {64, 2000, 1100, 880},     // an area of 64 or less is not a desktop
        {2000, 64, 1100, 880},
    };
    // The rows show the rule: the room is the area less 64 each way. Both sides are scaled by the
    // smaller of room/1100 and room/880, then floored at 820 x 600, without going past the room.
    // For 884 x 664 the room is 820 x 600. The factor is min(0.745, 0.682) = 0.682, which gives
    // 750 x 600, and the width is then raised to 820.
    for (const auto& r : rows) {
        int w = 1100, h = 880;
        // w and h go in as the preferred 1100 x 880 and come back fitted. An area of 64 or less on
        // either side leaves them unchanged.
        platform_fit_size(r.area_w, r.area_h, &w, &h);
        EXPECT_EQ(std::make_pair(w, h), std::make_pair(r.want_w, r.want_h)) << r.area_w << "x" << r.area_h;
    }
}

// The variable must hold a number above 1 and no more than 4. Anything else, including unparsable
// text and the empty string, reads as 0, meaning no forced scale.
TEST(LauncherWindowSize, ForcedScaleAcceptsMoreThanOneUpToFour) {
    const struct {
        const char* value;
        float scale;
    } rows[] = {{"2", 2}, {"4", 4}, {"1.5", 1.5f}, {"1", 0}, {"5", 0}, {"4.01", 0}, {"0", 0}, {"two", 0}, {"", 0}};
    for (const auto& r : rows) {
        // setenv overwrites the value on each row, so every row is read on its own.
        setenv("LNG_FORCE_SCALE", r.value, 1);
        EXPECT_EQ(platform_forced_scale(), r.scale) << r.value;
    }
    // Unsetting restores the process environment for later tests, and with no variable the scale
    // is also 0.
    unsetenv("LNG_FORCE_SCALE");
    EXPECT_EQ(platform_forced_scale(), 0);
}

// The first pixel is the key; a pixel within the tolerance in every channel turns transparent.
TEST(LauncherImages, ColourKeyTolerance) {
    const struct {
        int tolerance;
        uint8_t r, g, b;
        uint8_t alpha;
    } rows[] = {
        {24, 124, 100, 100, 0},     // 24 away in one channel
        {24, 125, 100, 100, 255},   // 25 away
        {24, 76, 124, 76, 0},       // 24 away below and above
        {0, 100, 100, 100, 0},      // the key's own colour with no tolerance
        {0, 101, 100, 100, 255},
        {-1, 100, 100, 100, 255},   // below 0: no colour key
    };
    // The tolerance is inclusive in each channel. With key 100 and tolerance 24, a channel at 124
    // or 76 keys out, while 125 stays opaque.
    for (const auto& r : rows) {
        // Two RGBA pixels: the first is the key colour 100,100,100, the second the colour under
        // test. Both start fully opaque.
        uint8_t rgba[8] = {100, 100, 100, 255, r.r, r.g, r.b, 255};
        // The image is 2 pixels wide and 1 high. Only the alpha of the second pixel (byte 7) is
        // expected to change.
        image_apply_color_key(rgba, 2, 1, r.tolerance);
        EXPECT_EQ(rgba[7], r.alpha) << r.tolerance << ": " << int(r.r) << "," << int(r.g) << "," << int(r.b);
        EXPECT_EQ(rgba[4], r.r);   // the colour stays
    }
}

// Default host shortcuts are stored as the capture stores them: scancodes, and 1 + the controller button.
TEST(LauncherProfiles, NdsShortcutDefaultsReadAsTheirKeys) {
    // The nds preset gives two host shortcuts with default keys and pads.
    GameDescriptor d = {};
    ASSERT_EQ(launcher_descriptor_preset("nds", &d), 1);
    ASSERT_EQ(d.hotkey_count, 2);
    const char* const keys[] = {"V", "B"};
    const char* const pads[] = {"l3", "r3"};
    for (int i = 0; i < 2; ++i) {
        // The stored key is turned back into its name and the stored pad value into its label. The
        // test passes only if the preset used the same encoding the capture does.
        EXPECT_EQ(binds_key_name(d.hotkey_default_keys[i]), keys[i]) << d.hotkey_names[i];
        EXPECT_EQ(binding_label_text(d.hotkey_default_pads[i]), pads[i]) << d.hotkey_names[i];
    }
}

TEST(LauncherProfiles, PresetsAndSeats) {
    // Preset keys match regardless of case, and "Famicom" is an alias that also yields the nes
    // console.
    for (const char* key : {"NES", "Famicom", "FAMICOM"}) {
        GameDescriptor d = {};
        EXPECT_EQ(launcher_descriptor_preset(key, &d), 1) << key;
        EXPECT_STREQ(d.console_id, "nes");
    }
    GameDescriptor none = {};
    // An unknown key returns 0, yet the descriptor still comes back with its generic fields
    // filled, such as the "ROM" media noun.
    EXPECT_EQ(launcher_descriptor_preset("famicom disk system", &none), 0);
    EXPECT_STREQ(none.media_noun, "ROM");
    // A null descriptor is refused with 0.
    EXPECT_EQ(launcher_descriptor_preset("nes", nullptr), 0);

    const struct {
        int32_t players;
        int32_t seats;
    } seats[] = {{0, 2}, {6, 4}, {-3, 1}};
    // The player count becomes seats clamped to 1–4, with 0 taken as 2: 0→2, 6→4, -3→1.
    for (const auto& s : seats) {
        GameDescriptor d = {};
        launcher_descriptor_preset("nes", &d);
        d.players = s.players;
        EXPECT_EQ(launcher_player_count(model(&d).get()), s.seats) << s.players;
    }
    // With no descriptor at all, the model still has a title and two seats.
    const auto bare = model(nullptr);
    EXPECT_STREQ(bare->title, "Unknown Game");
    EXPECT_EQ(launcher_player_count(bare.get()), 2);
}

// The theme is chosen by a case-insensitive prefix of the console id: "NES" and "nes-famicom" get
// the nes palette, while "snes" and null get the default.
TEST(LauncherTheme, ChosenByConsoleIdPrefix) {
    LauncherTheme nes, def, t;
    launcher_theme(&nes, "nes");
    launcher_theme(&def, nullptr);
    // Only one colour entry and one metric are sampled to tell the palettes apart.
    EXPECT_FLOAT_EQ(nes.colors[7].r, 0.898f);
    EXPECT_FLOAT_EQ(def.colors[7].r, 0.604f);
    EXPECT_FLOAT_EQ(launcher_theme(&t, "NES")->colors[7].r, 0.898f);
    EXPECT_FLOAT_EQ(launcher_theme(&t, "nes-famicom")->colors[7].r, 0.898f);
    EXPECT_FLOAT_EQ(launcher_theme(&t, "snes")->colors[7].r, 0.604f);
    EXPECT_FLOAT_EQ(def.metrics[7], 18.0f);
}

// Each row writes a game file, lists the SHA-256 of the bytes identification must cover, and
// checks the name, the size text and recognition.
TEST(LauncherGameFile, HeadersSizesAndRecognition) {
    const std::string dir = test_scratch_dir("launcher_game");
    // An iNES file is 4 magic bytes plus 1020 filler bytes, 1024 in all. Only bytes 16 onward are
    // hashed, so the 16-byte header is skipped.
    bytes ines = to_bytes("NES\x1A");
    const bytes ines_body = filled(1020, 1);
    ines.insert(ines.end(), ines_body.begin(), ines_body.end());
    // A 512-byte copier header in front of a 65536-byte body; only the body is hashed.
    bytes copier = filled(512, 9);
    const bytes copier_body = filled(65536, 2);
    copier.insert(copier.end(), copier_body.begin(), copier_body.end());
    const struct {
        const char* name;
        bytes data;
        bytes hashed;   // what identification must cover
        const char* size_text;
    } rows[] = {
        {"a.nes", ines, bytes(ines.begin() + 16, ines.end()), "0.00 MB (0 Mbit)"},
        {"b.sfc", copier, copier_body, "0.06 MB (0 Mbit)"},
        {"c.fds", filled(131016, 3), filled(131016, 3), "0.12 MB (0 Mbit)"},
    };
    // The size text is megabytes to two places, plus a whole Mbit count. 131016 bytes shows "0.12
    // MB (0 Mbit)" although it is just under one Mbit.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = write_file(dir, r.name, r.data);
        GameDescriptor d = {};
        uint8_t digest[1][32];
        sha256_compute(r.hashed.data(), r.hashed.size(), digest[0]);
        // The descriptor keeps a pointer to digest, so the bit flipped below is seen by the next
        // model built from d.
        d.expected_sha256 = digest;
        d.sha256_count = 1;
        const auto m = model(&d, path.c_str());
        EXPECT_STREQ(m->game_name, r.name);
        EXPECT_STREQ(m->game_size, r.size_text);
        EXPECT_TRUE(launcher_game_recognized(m.get()));
        EXPECT_TRUE(launcher_can_play(m.get()));
        // With a CRC-32 also listed, a CRC that matches does not make up for a SHA-256 that does not.
        d.crc32_given = 1;
        d.expected_crc32 = crc32_compute(r.hashed.data(), r.hashed.size());
        // The SHA-256 now mismatches while the CRC-32 still matches.
        digest[0][0] ^= 1;
        // A fresh model identifies the file again. The CRC match alone neither recognises the game
        // nor allows PLAY.
        const auto half = model(&d, path.c_str());
        EXPECT_TRUE(half->crc_match);
        EXPECT_FALSE(launcher_game_recognized(half.get()));
        EXPECT_FALSE(launcher_can_play(half.get()));
    }
}

// An FDS file with a 16-byte header is hashed whole, unlike iNES, so the same disk side with and
// without the header identifies differently.
TEST(LauncherGameFile, HeaderedAndHeaderlessDisksDiffer) {
    const std::string dir = test_scratch_dir("launcher_disk");
    const bytes side = filled(65500, 4);
    // The header is the 4 magic bytes padded with zeros to 16.
    bytes headered = to_bytes("FDS\x1A");
    headered.resize(16);
    headered.insert(headered.end(), side.begin(), side.end());
    const std::string plain = write_file(dir, "plain.fds", side), with = write_file(dir, "with.fds", headered);
    GameDescriptor d = {};
    uint8_t digest[1][32];
    sha256_compute(side.data(), side.size(), digest[0]);
    d.expected_sha256 = digest;
    d.sha256_count = 1;
    EXPECT_TRUE(launcher_game_recognized(model(&d, plain.c_str()).get()));
    EXPECT_FALSE(launcher_game_recognized(model(&d, with.c_str()).get()));
}

// Covers three cases: an empty path, a path that does not exist and a zero-byte file. Each shows
// "--" for the size and cannot be played.
TEST(LauncherGameFile, NothingSelectedOrUnreadable) {
    GameDescriptor d = {};
    auto m = model(&d, "");
    EXPECT_STREQ(m->game_name, "(none)");
    EXPECT_STREQ(m->game_size, "--");
    EXPECT_FALSE(launcher_can_play(m.get()));
    launcher_set_game_file(m.get(), "/nonexistent/game.fds");
    EXPECT_STREQ(m->game_size, "--");
    EXPECT_FALSE(launcher_can_play(m.get()));
    const std::string dir = test_scratch_dir("launcher_empty");
    // A zero-byte file counts as unreadable for the size text.
    launcher_set_game_file(m.get(), write_file(dir, "empty.fds", {}).c_str());
    EXPECT_STREQ(m->game_size, "--");
    // Without any expected hash, a readable file may be played; nothing is "recognised".
    launcher_set_game_file(m.get(), write_file(dir, "any.fds", filled(100, 1)).c_str());
    EXPECT_TRUE(launcher_can_play(m.get()));
    EXPECT_FALSE(launcher_game_recognized(m.get()));
    // Without a ROM patch, the play path is the game path itself.
    EXPECT_STREQ(launcher_play_path(m.get()), m->game_path);
}

// A BIOS check that accepts files whose name contains "good".
struct fake_check {
    // Counts calls to run, so tests can tell whether choosing a file caused a check.
    int calls = 0;
    bool broken = false;   // every file refused, as a file changed on disk would be
    // Matches the check callback the descriptor stores. user is the fake_check itself.
    static int32_t run(void* user, const char* bios, const char*, BiosCheckResult* out) {
        auto* self = static_cast<fake_check*>(user);
        ++self->calls;
        // Clears the result first, so accepted stays 0 unless set below.
        std::memset(out, 0, sizeof *out);
        if (!bios[0]) {
            std::snprintf(out->message, sizeof out->message, "No FDS BIOS selected");
        } else if (std::strstr(bios, "good") && !self->broken) {
            out->accepted = 1;
            std::snprintf(out->message, sizeof out->message, "FDS BIOS OK");
        } else {
            std::snprintf(out->message, sizeof out->message, "Not the FDS BIOS");
        }
        // Returns 1 in every case, including refusals. The verdict is carried only in
        // out->accepted and the message.
        return 1;
    }
};

// Starts with no BIOS chosen, so the check reports none selected and the BIOS counts as missing.
TEST(LauncherBios, ChooseKeepsTheOldOneOnRefusal) {
    const std::string dir = test_scratch_dir("launcher_bios");
    const std::string good = write_file(dir, "good.rom", filled(8192, 5)), bad = write_file(dir, "bad.rom", filled(8192, 6));
    fake_check check;
    GameDescriptor d = {};
    d.bios_required = 1;
    d.bios_name = "FDS BIOS";
    d.bios_check = fake_check::run;
    d.bios_check_user = &check;
    d.host_keeps_paths = 1;
    auto m = model(&d);
    EXPECT_FALSE(m->bios_accepted);
    EXPECT_STREQ(m->bios_message, "No FDS BIOS selected");
    EXPECT_TRUE(launcher_bios_missing(m.get()));

    launcher_choose_bios(m.get(), good.c_str());
    EXPECT_TRUE(m->bios_accepted);
    EXPECT_EQ(std::string(m->settings.bios_path), good);

    // Choosing the path that is already chosen and accepted makes no call to the check.
    const int before = check.calls;
    launcher_choose_bios(m.get(), good.c_str());   // the same file: not even a re-check
    EXPECT_EQ(check.calls, before);

    // A refused file sets bios_rejected and shows its message, but the accepted path stays in the
    // settings.
    launcher_choose_bios(m.get(), bad.c_str());
    EXPECT_TRUE(m->bios_rejected);
    EXPECT_STREQ(m->bios_message, "Not the FDS BIOS");
    EXPECT_EQ(std::string(m->settings.bios_path), good);

    // The chosen file breaks (the launcher, opened again, refuses it): choosing it again checks it again, and once
    // it is mended it is taken.
    check.broken = true;
    // After the re-check refuses the chosen file, it is no longer accepted. Choosing the same path
    // again therefore runs the check again instead of being skipped.
    launcher_verify_bios(m.get());
    EXPECT_FALSE(m->bios_accepted);
    const int refused = check.calls;
    launcher_choose_bios(m.get(), good.c_str());
    EXPECT_GT(check.calls, refused);
    EXPECT_FALSE(m->bios_accepted);
    check.broken = false;
    launcher_choose_bios(m.get(), good.c_str());
    EXPECT_TRUE(m->bios_accepted);
    EXPECT_STREQ(m->bios_message, "FDS BIOS OK");

    // An empty choice clears the path and the acceptance.
    launcher_choose_bios(m.get(), "");
    EXPECT_STREQ(m->settings.bios_path, "");
    EXPECT_FALSE(m->bios_accepted);
}

// Path comparison is case-sensitive. "GOOD.rom" is checked as a new file and refused, because the
// fake check's strstr looks for lowercase "good", so the old path stays.
TEST(LauncherBios, PathsDifferingInCaseAreDifferentFiles) {
    const std::string dir = test_scratch_dir("launcher_bios_case");
    const std::string good = write_file(dir, "good.rom", filled(8192, 5));
    const std::string upper = write_file(dir, "GOOD.rom", filled(8192, 7));
    fake_check check;
    GameDescriptor d = {};
    d.bios_required = 1;
    d.bios_check = fake_check::run;
    d.bios_check_user = &check;
    d.host_keeps_paths = 1;
    auto m = model(&d);
    launcher_choose_bios(m.get(), good.c_str());
    const int before = check.calls;
    launcher_choose_bios(m.get(), upper.c_str());
    EXPECT_GT(check.calls, before);   // checked, not taken for the same file
    EXPECT_EQ(std::string(m->settings.bios_path), good);
}

// The defaults carry volume 100 and no BIOS or memory-card paths.
TEST(LauncherBios, RestoreDefaultsKeepsTheChosenFilesAndChecksAgain) {
    const std::string dir = test_scratch_dir("launcher_bios_restore");
    const std::string good = write_file(dir, "good.rom", filled(8192, 5));
    fake_check check;
    GameDescriptor d = {};
    d.bios_required = 1;
    d.bios_check = fake_check::run;
    d.bios_check_user = &check;
    d.host_keeps_paths = 1;
    LauncherSettings defaults = {};   // as the program's: no BIOS, no cards
    defaults.volume = 100;
    d.defaults = &defaults;
    auto m = model(&d);
    launcher_choose_bios(m.get(), good.c_str());
    std::snprintf(m->settings.memcard_path[0], sizeof m->settings.memcard_path[0], "%s/card.mcd", dir.c_str());
    m->settings.volume = 40;
    ASSERT_TRUE(m->bios_accepted);
    const int before = check.calls;
    // The restore takes the volume from d.defaults but keeps the chosen BIOS and memory-card
    // paths. It then re-runs the BIOS check, which accepts the kept file again.
    launcher_restore_defaults(m.get());
    EXPECT_EQ(m->settings.volume, 100);
    EXPECT_EQ(std::string(m->settings.bios_path), good);
    EXPECT_EQ(std::string(m->settings.memcard_path[0]), dir + "/card.mcd");
    EXPECT_GT(check.calls, before);
    EXPECT_TRUE(m->bios_accepted);
    EXPECT_STREQ(m->bios_message, "FDS BIOS OK");
}

// Without a check callback, having no BIOS is accepted with the OpenBIOS message, and any existing
// file is accepted too.
TEST(LauncherBios, WithoutCheckAnyExistingFile) {
    const std::string dir = test_scratch_dir("launcher_bios_nocheck");
    GameDescriptor d = {};
    d.bios_required = 1;
    d.host_keeps_paths = 1;
    auto m = model(&d);
    EXPECT_TRUE(m->bios_accepted);
    EXPECT_STREQ(m->bios_message, "Using OpenBIOS.");
    launcher_choose_bios(m.get(), write_file(dir, "any.bin", filled(10, 1)).c_str());
    EXPECT_TRUE(m->bios_accepted);
    // The path is written straight into the settings, which bypasses choose. Only the next verify
    // finds the file missing.
    std::strcpy(m->settings.bios_path, "/nonexistent/bios.bin");
    launcher_verify_bios(m.get());
    EXPECT_FALSE(m->bios_accepted);
    EXPECT_STREQ(m->bios_message, "BIOS file not found.");
}

TEST(LauncherSettingsOps, ClampsDefaultsAndHotkeys) {
    GameDescriptor d = {};
    launcher_descriptor_preset("nes", &d);
    d.host_managed_bindings = 1;
    // Only the first two entries are set; the rest of each array is zero.
    const int32_t keys[8] = {41, 42}, pads[8] = {7, 8};
    d.hotkey_default_keys = keys;
    d.hotkey_default_pads = pads;
    d.hotkey_count = 2;
    // s is zero-initialised, so hotkey_key[0] and every pad start at 0, while hotkey_key[1] is set
    // to 99.
    LauncherSettings s = {}, defaults = {};
    s.volume = 3;
    s.window_scale = 8;
    s.hotkey_key[1] = 99;
    defaults.volume = 80;
    defaults.key_binding[0][4] = 27;
    d.defaults = &defaults;
    // Starting from stored settings, a 0 hotkey is kept as unbound and not replaced by a default.
    auto m = model(&d, "", &s);
    EXPECT_EQ(m->settings.hotkey_key[0], 0);    // a stored 0 is "None" and stays unbound
    EXPECT_EQ(m->settings.hotkey_pad[1], 0);
    EXPECT_EQ(m->settings.hotkey_key[1], 99);   // a stored binding stays
    // The reset copies the descriptor's default keys and pads into the hotkeys: 41 and 8 here.
    launcher_reset_host_shortcuts(m.get());
    EXPECT_EQ(m->settings.hotkey_key[0], 41);   // the reset brings the defaults
    EXPECT_EQ(m->settings.hotkey_pad[1], 8);
    m->settings.hotkey_key[1] = 99;
    EXPECT_EQ(m->settings.window_scale, 8);     // stays until the row is used
    launcher_set_window_scale(m.get(), 7);   // the launcher offers the scales config.ini and the menu take
    EXPECT_EQ(m->settings.window_scale, 7);
    // 12 is out of range and is clamped to 8.
    launcher_set_window_scale(m.get(), 12);
    EXPECT_EQ(m->settings.window_scale, 8);
    // Volume 3 lowered by 5 stops at 0.
    launcher_change_volume(m.get(), -5);
    EXPECT_EQ(m->settings.volume, 0);
    // The rows show the index clamped to the last deadzone, 7, and the value to 100.
    launcher_set_deadzone(m.get(), 12, 150);
    EXPECT_EQ(m->settings.deadzone[7], 100);
    // An unknown view number falls back to the dashboard.
    launcher_set_view(m.get(), 10);
    EXPECT_EQ(m->view, VIEW_DASHBOARD);
    // Turning the skip on takes two steps: the first toggle only raises the prompt, and confirm
    // sets the setting. Turning it off takes effect at once.
    launcher_toggle_skip_launcher(m.get());
    EXPECT_TRUE(m->skip_launcher_prompt);
    EXPECT_EQ(m->settings.skip_launcher, 0);
    launcher_skip_launcher_confirm(m.get());
    EXPECT_EQ(m->settings.skip_launcher, 1);
    launcher_toggle_skip_launcher(m.get());
    EXPECT_EQ(m->settings.skip_launcher, 0);
    // The restore takes volume and bindings from d.defaults. rewind_interval comes back as 15 even
    // though the defaults hold 0.
    launcher_restore_defaults(m.get());
    EXPECT_EQ(m->settings.volume, 80);
    EXPECT_EQ(m->settings.key_binding[0][4], 27);
    EXPECT_EQ(m->settings.rewind_interval, 15);

    // With no descriptor there are no defaults, so the restore leaves the stored volume 3 as it
    // is.
    auto plain = model(nullptr, "", &s);
    launcher_restore_defaults(plain.get());
    EXPECT_EQ(plain->settings.volume, 3);
}

// Captures are bounded: NES rows beyond the last and hotkeys at or past hotkey_count start no
// capture.
TEST(LauncherSettingsOps, CaptureStoresIntoTheRowOrHotkey) {
    GameDescriptor d = {};
    launcher_descriptor_preset("nes", &d);
    d.host_managed_bindings = 1;
    d.hotkey_count = 3;
    auto m = model(&d);
    // Starting a capture on row 4 returns 8. The captured key is then stored into seat 0's binding
    // for that row.
    EXPECT_EQ(launcher_capture_key(m.get(), 4), 8);
    launcher_store_captured_key(m.get(), 29);
    EXPECT_EQ(m->settings.key_binding[0][4], 29);
    launcher_capture_end(m.get());
    launcher_capture_key(m.get(), 9);   // beyond the NES rows: no capture
    EXPECT_FALSE(m->capture.active);
    // true captures the pad side of shortcut 2, so the stored value goes into hotkey_pad.
    launcher_capture_host_shortcut(m.get(), 2, true);
    launcher_store_captured_pad(m.get(), 5);
    EXPECT_EQ(m->settings.hotkey_pad[2], 5);
    launcher_capture_end(m.get());
    launcher_capture_host_shortcut(m.get(), 3, false);   // beyond the hotkey count
    EXPECT_FALSE(m->capture.active);
}

// Without a patch offered, apply succeeds, records the source path and leaves no patched path, so
// PLAY uses the game itself.
TEST(LauncherRomPatch, NoPatchRecordsTheSourceAndCacheNamesTheDigests) {
    const std::string dir = test_scratch_dir("launcher_patch");
    const bytes game = filled(4096, 8);
    const std::string game_path = write_file(dir, "game.sfc", game);
    GameDescriptor d = {};
    auto m = model(&d, game_path.c_str());
    EXPECT_TRUE(launcher_apply_rom_patch(m.get()));
    EXPECT_EQ(std::string(m->settings.patched_source_path), game_path);
    EXPECT_STREQ(m->patched_path, "");

    // An IPS patch: "PATCH", one record with a 3-byte big-endian offset of 10 and a 2-byte length
    // of 2, the data "hi", then "EOF".
    bytes ips = to_bytes("PATCH");
    put_be(&ips, 10, 3);
    put_be(&ips, 2, 2);
    ips.push_back('h');
    ips.push_back('i');
    for (char c : std::string("EOF")) ips.push_back(uint8_t(c));
    const std::string patch_path = write_file(dir, "fix.ips", ips);
    // The SHA-1 digests of game and patch are turned into 40 hex characters plus the terminator.
    uint8_t g1[20], p1[20];
    char game_sha[41], patch_sha[41];
    sha1_compute(game.data(), game.size(), g1);
    digest_to_hex(g1, game_sha);
    sha1_compute(ips.data(), ips.size(), p1);
    digest_to_hex(p1, patch_sha);
    // The game's own SHA-1 is listed as expected, so the source passes identification before
    // patching.
    const char* expected[] = {game_sha};
    const std::string cache = dir + "/cache";
    d.rom_patch_offered = 1;
    d.expected_sha1 = expected;
    d.sha1_count = 1;
    d.patched_rom_folder = cache.c_str();
    LauncherSettings s = {};
    s.rom_patch_on = 1;
    std::snprintf(s.rom_patch_path, sizeof s.rom_patch_path, "%s", patch_path.c_str());
    // The cache folder exists before apply writes the patched copy.
    std::filesystem::create_directories(cache);
    auto p = model(&d, game_path.c_str(), &s);
    ASSERT_TRUE(launcher_apply_rom_patch(p.get())) << p->patch_status;
    // The cached file is named after both source digests and keeps the game's extension, so a
    // different game or patch gets a different file.
    EXPECT_EQ(std::string(p->patched_path), cache + "/" + game_sha + "-" + patch_sha + ".sfc");
    EXPECT_STREQ(p->patch_status, "Patch prepared and checksum-verified.");
    EXPECT_STREQ(launcher_play_path(p.get()), p->patched_path);
    std::ifstream out(p->patched_path, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    // The patch writes inside the file, so the size is unchanged and only bytes 10–11 read "hi".
    ASSERT_EQ(written.size(), game.size());
    EXPECT_EQ(written.substr(10, 2), "hi");

    d.expected_patched_sha1 = "0000000000000000000000000000000000000000";
    auto wrong = model(&d, game_path.c_str(), &s);
    // With an expected patched SHA-1 that the output does not match, apply fails and names a
    // different patch release.
    EXPECT_FALSE(launcher_apply_rom_patch(wrong.get()));
    EXPECT_STREQ(wrong->patch_status, "This executable was built for a different patch release.");
}

// rom.cfg holds one path with a CRLF ending. Lookup strips the line end and returns the path only
// while the file exists.
TEST(LauncherFiles, RememberedGamePath) {
    const std::string dir = test_scratch_dir("launcher_remember");
    const std::string game = write_file(dir, "game.fds", filled(100, 1));
    const std::string rom_cfg = dir + "/rom.cfg";
    std::ofstream(rom_cfg) << game << "\r\n";
    GameDescriptor d = {};
    d.rom_cfg_path = rom_cfg.c_str();
    char out[1024];
    ASSERT_EQ(remembered_game_lookup(&d, "", out, sizeof out), 1);
    EXPECT_EQ(std::string(out), game);
    // A non-empty path from the host takes precedence, so lookup reports nothing remembered.
    EXPECT_EQ(remembered_game_lookup(&d, game.c_str(), out, sizeof out), 0);   // the host's path wins
    // Rewrites rom.cfg to name a file that was never created.
    std::ofstream(rom_cfg) << dir << "/gone.fds\n";
    EXPECT_EQ(remembered_game_lookup(&d, "", out, sizeof out), 0);

    // Written at close for a recognised game, as one line.
    uint8_t digest[1][32];
    const bytes data = filled(100, 1);
    sha256_compute(data.data(), data.size(), digest[0]);
    d.expected_sha256 = digest;
    d.sha256_count = 1;
    auto m = model(&d, game.c_str());
    // The game is recognised by its SHA-256, so the save writes its path back as the single line
    // of rom.cfg.
    remembered_rom_save(m.get());
    std::ifstream in(rom_cfg);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, game);
}

TEST(LauncherFiles, Utilities) {
    // Stems are compared case-insensitively without folders or the last extension. "a.b" and "a"
    // differ.
    EXPECT_EQ(same_file_stem("/a/Game.CUE", "/b/game.cue"), 1);
    EXPECT_EQ(same_file_stem("a.b.cue", "a.cue"), 0);
    EXPECT_EQ(same_file_stem("", "a"), 0);
    char out[64];
    // "disc 1" becomes "disc 2", keeping the file's own case. "Disc 12" is not disc 1, so nothing
    // is replaced and 0 is returned.
    EXPECT_EQ(disc_name_substitute("Game (disc 1).cue", "Disc", true, 1, 2, out, sizeof out), 1);
    EXPECT_STREQ(out, "Game (disc 2).cue");
    EXPECT_EQ(disc_name_substitute("Game (Disc 12).cue", "Disc", true, 1, 2, out, sizeof out), 0);
    const std::string dir = test_scratch_dir("launcher_util");
    uint8_t* data = nullptr;
    size_t size = 99;
    // A zero-byte file is a successful read with size 0. The buffer is still freed, since free on
    // null does nothing.
    ASSERT_TRUE(read_whole_file(write_file(dir, "empty", {}).c_str(), &data, &size));
    EXPECT_EQ(size, 0u);
    std::free(data);
    // Reading a folder fails.
    EXPECT_FALSE(read_whole_file(dir.c_str(), &data, &size));   // a folder is not a file
}

}  // namespace

namespace {

// Serves a fixed list of features through the mod host table. user points back at this object.
struct fake_features {
    struct row {
        const char* package;
        int32_t restricted, enabled;
    };
    std::vector<row> rows;
    static int32_t count(ModUser u) { return int32_t(reinterpret_cast<fake_features*>(u)->rows.size()); }
    static int32_t get(ModUser u, int32_t i, ModFeatureInfo* out) {
        // The index is not checked against the list.
        const row& r = reinterpret_cast<fake_features*>(u)->rows[size_t(i)];
        std::snprintf(out->package_id, sizeof out->package_id, "%s", r.package);
        out->restricted = r.restricted;
        out->enabled = r.enabled;
        return 1;
    }
};

TEST(LauncherMedia, FeatureFiltersFollowRestrictFlags) {
    fake_features f;
    // Packages: a has two restricted rows, one enabled; b has one unrestricted, disabled row; c
    // has one restricted and one unrestricted row, both enabled.
    f.rows = {{"a", 1, 1}, {"a", 1, 0}, {"b", 0, 0}, {"c", 1, 1}, {"c", 0, 1}};
    ModHostOps table = {};
    table.user = reinterpret_cast<ModUser>(&f);
    table.feature_count = fake_features::count;
    table.get_feature = fake_features::get;
    ModFeatureInfo restricted_on = {};
    restricted_on.restricted = 1;
    restricted_on.enabled = 1;
    ModFeatureInfo restricted_off = restricted_on;
    restricted_off.enabled = 0;
    // restrict_flags 0: a restricted feature counts while enabled, and bulk changes may touch it.
    EXPECT_EQ(mod_feature_in_match(&table, &restricted_on), 1);
    EXPECT_EQ(mod_feature_in_match(&table, &restricted_off), 0);
    EXPECT_EQ(mod_feature_bulk_locked(&table, &restricted_on), 0);
    // With flags 0, unrestricted rows count whether enabled or not, and restricted rows only while
    // enabled: b, c-unrestricted, a-enabled and c-restricted make 4.
    EXPECT_EQ(mod_count_match_features(&table), 4);
    EXPECT_EQ(mod_lobby_entry_present(&table, "a"), 1);
    table.restrict_flags = 1;
    EXPECT_EQ(mod_feature_in_match(&table, &restricted_on), 0);
    EXPECT_EQ(mod_feature_bulk_locked(&table, &restricted_on), 1);
    // With restrict flags set, restricted rows never count, leaving b and c-unrestricted.
    EXPECT_EQ(mod_count_match_features(&table), 2);
    EXPECT_EQ(mod_lobby_entry_present(&table, "a"), 0);   // every feature restricted
    EXPECT_EQ(mod_lobby_entry_present(&table, "c"), 1);
    // A package with no rows is treated as present.
    EXPECT_EQ(mod_lobby_entry_present(&table, "none"), 1);
    EXPECT_EQ(mod_count_match_features(nullptr), 0);
    EXPECT_EQ(mod_feature_in_match(&table, nullptr), 0);
}

// Writes a blank memory card and checks its size and sampled bytes in 128-byte frames.
TEST(LauncherMedia, BlankMemoryCard) {
    const std::string dir = test_scratch_dir("launcher_memcard");
    const std::string path = dir + "/card.mcr";
    ASSERT_EQ(memcard_write_blank(path.c_str()), 0);
    std::ifstream in(path, std::ios::binary);
    const std::string card((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(card.size(), MEMCARD_SIZE);
    const auto* b = reinterpret_cast<const uint8_t*>(card.data());
    // Frame 0 must equal frame 63 byte for byte.
    EXPECT_EQ(std::memcmp(b, b + 63 * 128, 128), 0);
    EXPECT_EQ(b[127], 0x0E);
    for (int f = 1; f <= 15; ++f) EXPECT_EQ(b[f * 128 + 127], 0xA0) << f;
    for (int f = 16; f <= 35; ++f) EXPECT_EQ(b[f * 128 + 127], 0x00) << f;
    EXPECT_EQ(b[40 * 128], 0x00);
    // From frame 64 (offset 8192) to the last byte, the checked bytes are 0xFF.
    EXPECT_EQ(b[64 * 128], 0xFF);
    EXPECT_EQ(b[MEMCARD_SIZE - 1], 0xFF);
    // A missing folder or an empty path returns -1.
    EXPECT_EQ(memcard_write_blank((dir + "/no/such/folder/card.mcr").c_str()), -1);
    EXPECT_EQ(memcard_write_blank(""), -1);
}

}  // namespace

namespace {

// Reads a whole file in binary. A missing file gives an empty string.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(LauncherSaves, BackupBeforeRemoveAndImport) {
    const std::string dir = test_scratch_dir("launcher_saves");
    const std::string save = dir + "/game.srm";
    GameDescriptor d = {};
    d.battery_save_path = save.c_str();
    auto m = model(&d);
    // With no save on disk, there is nothing to move and the call fails.
    EXPECT_FALSE(launcher_move_to_backup(m.get()));   // nothing to back up
    std::ofstream(save) << "progress";
    // The save is renamed to save + ".bak", so the original name no longer exists.
    ASSERT_TRUE(launcher_move_to_backup(m.get()));
    EXPECT_EQ(slurp(save + ".bak"), "progress");
    EXPECT_FALSE(std::filesystem::exists(save));

    // A backup that cannot be written keeps the save where it was.
    std::ofstream(save) << "second";
    std::filesystem::remove(save + ".bak");
    // A folder at the backup name makes the backup fail, and the save is left in place.
    std::filesystem::create_directory(save + ".bak");
    EXPECT_FALSE(launcher_move_to_backup(m.get()));
    EXPECT_EQ(slurp(save), "second");
    // Import backs up the current save first, so it also fails here and the save is unchanged.
    EXPECT_FALSE(launcher_import_save(m.get(), write_file(dir, "other.srm", to_bytes("other")).c_str()));
    EXPECT_EQ(slurp(save), "second");
    std::filesystem::remove(save + ".bak");

    // Import moves the old save to .bak, then writes the chosen file's contents as the save.
    ASSERT_TRUE(launcher_import_save(m.get(), (dir + "/other.srm").c_str()));
    EXPECT_EQ(slurp(save), "other");
    EXPECT_EQ(slurp(save + ".bak"), "second");
    std::filesystem::remove(save);
    std::filesystem::remove(save + ".bak");
    // With no current save there is nothing to back up, so import writes the save alone. A missing
    // source fails.
    ASSERT_TRUE(launcher_import_save(m.get(), (dir + "/other.srm").c_str()));
    EXPECT_FALSE(std::filesystem::exists(save + ".bak"));   // no old save: no backup
    EXPECT_FALSE(launcher_import_save(m.get(), (dir + "/missing.srm").c_str()));
}

}  // namespace
