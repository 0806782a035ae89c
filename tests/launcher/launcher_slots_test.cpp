// Disc sets, the ROM patch and MSU-1 choices, controller paks, memory card
// slots, the game password, and jobs started and polled through the model.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "launcher/core/launcher_hash.h"
#include "launcher/core/launcher_media.h"
#include "launcher/core/launcher_model.h"
#include "tests/launcher/patch_builders.h"
#include "tests/support/test_dir.h"

namespace {

// Writes text as bytes and returns the path, so a static path can be set up and its file written
// in one statement.
std::string write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}


// Builds a model from the console's preset with a scratch rom.cfg and host_keeps_paths set,
// applies the test's edit, then initialises with the given game path and optional settings.
std::unique_ptr<LauncherModel> model_for(const char* console, const std::function<void(GameDescriptor&)>& edit,
                                         const char* game = "", const LauncherSettings* s = nullptr) {
    // Static so the pointer the descriptor keeps stays valid.
    static const std::string rom_cfg = test_scratch_dir("launcher_slots") + "/rom.cfg";
    GameDescriptor d = {};
    launcher_descriptor_preset(console, &d);
    d.rom_cfg_path = rom_cfg.c_str();
    d.host_keeps_paths = 1;
    if (edit) edit(d);
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), s, &d, game);
    return m;
}

TEST(LauncherDiscSet, LabelsSelectionSyncAndLocate) {
    static const std::string dir = test_scratch_dir("launcher_discs");
    // Only disc 1 exists at the path in the set; discs 2 and 3 exist in the same folder, but the
    // set points elsewhere.
    static const std::string disc1 = write_file(dir + "/Game (Disc 1).cue", "one");
    write_file(dir + "/Game (Disc 2).cue", "two");
    write_file(dir + "/Game (Disc 3).cue", "three");
    // Static because the descriptor borrows the array and its strings.
    static const DiscEntry set[] = {
        {1, "Disc One", disc1.c_str()},
        {0, nullptr, "/nowhere/Game (Disc 2).cue"},
        {3, nullptr, "/nowhere/Game (Disc 3).cue"},
        {4, nullptr, ""},   // no default path: the set ends before it
    };
    auto m = model_for("psx", [](GameDescriptor& d) {
        d.disc_set = set;
        d.disc_count = 4;
        d.bios_required = 0;
    });
    ASSERT_EQ(launcher_disc_count(m.get()), 3);
    EXPECT_STREQ(launcher_disc_label(m.get(), 0), "Disc One");
    // Entry 1 has no label and number 0, yet reads as Disc 2 with number 2, following its
    // position; index 3 lies past the set and gets an empty label.
    EXPECT_STREQ(launcher_disc_label(m.get(), 1), "Disc 2");
    EXPECT_STREQ(launcher_disc_label(m.get(), 3), "");
    EXPECT_EQ(launcher_disc_number(m.get(), 1), 2);
    // The default name is the file name part of the entry's default path.
    EXPECT_STREQ(launcher_disc_default_name(m.get(), 2), "Game (Disc 3).cue");
    // Only disc 1's file exists, so one disc is present and setup cannot finish.
    EXPECT_EQ(launcher_discs_present_count(m.get()), 1);
    EXPECT_FALSE(launcher_setup_can_finish(m.get()));

    // The other discs are found by renaming the present one's number.
    EXPECT_EQ(launcher_locate_discs(m.get()), 2);
    // The found paths are in the present disc's folder, not the set's /nowhere paths.
    EXPECT_EQ(launcher_disc_path(m.get(), 1), dir + "/Game (Disc 2).cue");
    EXPECT_EQ(launcher_disc_path(m.get(), 2), dir + "/Game (Disc 3).cue");
    EXPECT_EQ(launcher_discs_present_count(m.get()), 3);

    launcher_select_disc(m.get(), 2);
    EXPECT_EQ(launcher_current_disc(m.get()), 2);
    EXPECT_EQ(std::string(m->game_path), dir + "/Game (Disc 3).cue");
    // current_disc in settings counts from 1, while launcher_current_disc counts from 0.
    EXPECT_EQ(m->settings.current_disc, 3);
    EXPECT_EQ(m->disc.verdict, 1);   // nothing inspects it: taken on trust
    EXPECT_STREQ(m->disc.region, "NTSC-U");
    EXPECT_TRUE(launcher_setup_can_finish(m.get()));

    // Choosing disc 2's file as the game makes disc 2 current.
    launcher_set_game_file(m.get(), (dir + "/Game (Disc 2).cue").c_str());
    EXPECT_EQ(launcher_current_disc(m.get()), 1);
    EXPECT_EQ(m->settings.current_disc, 2);

    launcher_set_disc_path(m.get(), 0, (dir + "/sub.sbi").c_str());   // no add-SBI callback
    EXPECT_STREQ(m->error, "Select a supported disc first, then select its matching SBI file.");
    // The extension test ignores case, and a bare .sbi with no name before it does not count.
    EXPECT_TRUE(path_is_sbi("x.SBI"));
    EXPECT_FALSE(path_is_sbi(".sbi"));
}

// Fills the serial field with no terminator, reports verdict 3 and returns success, so the model
// has to cut the serial itself.
int32_t mismatch_inspection(const char*, DiscInspection* out) {
    std::memcpy(out->serial, "ABCD-12345678901234", sizeof out->serial);   // unterminated
    out->verdict = 3;
    return 1;
}

TEST(LauncherDiscSet, InspectionVerdictDecidesPlay) {
    static const std::string game = write_file(test_scratch_dir("launcher_inspect") + "/game.cue", "cue");
    auto m = model_for("psx", [](GameDescriptor& d) {
        d.disc_inspection = mismatch_inspection;
        d.bios_required = 0;
    }, game.c_str());
    EXPECT_EQ(m->disc.verdict, 3);
    // The stored serial is one byte shorter than the field, so the model terminates it.
    EXPECT_EQ(std::strlen(m->disc.serial), sizeof m->disc.serial - 1);
    // Verdict 3 blocks play and leaves no disc current: index -1 and a stored disc number of 0.
    EXPECT_FALSE(launcher_can_play(m.get()));
    EXPECT_EQ(launcher_current_disc(m.get()), -1);
    EXPECT_EQ(m->settings.current_disc, 0);
}

// Turning the patch on without a path keeps it off with a status message; giving a path turns it
// on and clears the message.
TEST(LauncherRomPatchOps, ToggleSetAndClear) {
    auto m = model_for("snes", [](GameDescriptor& d) { d.rom_patch_offered = 1; });
    launcher_toggle_rom_patch(m.get());
    EXPECT_EQ(m->settings.rom_patch_on, 0);
    EXPECT_STREQ(m->patch_status, "Select a patch file first.");
    launcher_set_rom_patch_path(m.get(), "hack.bps");
    EXPECT_EQ(m->settings.rom_patch_on, 1);
    EXPECT_STREQ(m->patch_status, "");
    launcher_toggle_rom_patch(m.get());
    EXPECT_EQ(m->settings.rom_patch_on, 0);
    // Clearing removes both the path and the stored crc of the patched ROM.
    std::strcpy(m->settings.patched_crc32, "0badf00d");
    launcher_clear_rom_patch(m.get());
    EXPECT_STREQ(m->settings.rom_patch_path, "");
    EXPECT_STREQ(m->settings.patched_crc32, "");

    // Without rom_patch_offered the path is not stored.
    auto plain = model_for("snes", nullptr);
    launcher_set_rom_patch_path(plain.get(), "hack.bps");
    EXPECT_STREQ(plain->settings.rom_patch_path, "");
}

TEST(LauncherMsu1, CopyBesideTheGameIsSelected) {
    static const std::string dir = test_scratch_dir("launcher_msu1");
    // 64 bytes of 0x11; the IPS below writes AA BB at 0x10, inside the ROM, so the output keeps
    // the ROM's size.
    const bytes rom(0x40, 0x11);
    static const std::string game = dir + "/game.sfc";
    std::ofstream(game, std::ios::binary).write(reinterpret_cast<const char*>(rom.data()), std::streamsize(rom.size()));
    static const std::string patch = dir + "/msu1.ips";
    bytes ips = to_bytes("PATCH");
    put_be(&ips, 0x10, 3);
    put_be(&ips, 2, 2);
    ips.push_back(0xAA);
    ips.push_back(0xBB);
    for (char c : std::string("EOF")) ips.push_back(uint8_t(c));
    std::ofstream(patch, std::ios::binary).write(reinterpret_cast<const char*>(ips.data()), std::streamsize(ips.size()));
    // The ROM's own crc is given as expected_crc32 with crc32_given set, so the game file matches
    // the descriptor.
    static const uint32_t crc = crc32_compute(rom.data(), rom.size());
    const auto offer = [](GameDescriptor& d) {
        d.msu1_offered = 1;
        d.msu1_ips_patch = patch.c_str();
        d.expected_crc32 = crc;
        d.crc32_given = 1;
    };
    auto m = model_for("snes", offer, game.c_str());
    ASSERT_TRUE(m->msu1_offer);
    ASSERT_TRUE(launcher_write_msu1_rom(m.get()));
    // The copy is written beside the game as game.msu1.sfc and becomes the game path.
    EXPECT_EQ(std::string(m->game_path), dir + "/game.msu1.sfc");
    const std::string out = read_file(dir + "/game.msu1.sfc");
    ASSERT_EQ(out.size(), rom.size());
    EXPECT_EQ(uint8_t(out[0x10]), 0xAA);
    EXPECT_EQ(uint8_t(out[0x11]), 0xBB);
    EXPECT_FALSE(m->msu1_offer);   // written once per run
    EXPECT_FALSE(launcher_write_msu1_rom(m.get()));

    auto skip = model_for("snes", offer, game.c_str());
    // Skipping also clears the offer, after which nothing is written.
    launcher_skip_msu1_patch(skip.get());
    EXPECT_FALSE(skip->msu1_offer);
    EXPECT_FALSE(launcher_write_msu1_rom(skip.get()));
}

// Record of the last pak check: the cartridge path, whether a save path came with it, and a
// running call count that each call carries forward.
struct pak_call {
    std::string cartridge;
    bool save_given;
    int calls;
} pak_seen;

// Marks the first result byte and fails for any cartridge path containing "bad".
int32_t fake_pak_check(const char* cartridge, const char* save, uint8_t result[152]) {
    pak_seen = {cartridge, save != nullptr, pak_seen.calls + 1};
    result[0] = 0x5A;
    return std::strstr(cartridge, "bad") ? 0 : 1;
}

TEST(LauncherPaks, SlotsKindsAndChecks) {
    pak_seen = {};
    auto m = model_for("n64", [](GameDescriptor& d) {
        d.players = 4;
        d.pak_slots = 1;   // the N64 profile keeps its own pak slots
        d.pak_check = fake_pak_check;
    });
    // One slot per descriptor player: four.
    EXPECT_EQ(launcher_pak_slot_count(m.get()), 4);
    launcher_set_pak_cartridge(m.get(), 3, "cart.gb");
    // Giving a cartridge sets the slot's kind to 1 and runs the check without a save.
    EXPECT_EQ(m->settings.pak_kind[3], 1);
    EXPECT_TRUE(m->pak_ok[3]);
    EXPECT_EQ(m->pak_result[3][0], 0x5A);
    EXPECT_FALSE(pak_seen.save_given);
    // Adding a save reruns the check with the save path.
    launcher_set_pak_save(m.get(), 3, "cart.sav");
    EXPECT_TRUE(pak_seen.save_given);
    launcher_set_pak_cartridge(m.get(), 3, "bad.gb");
    // A failed check clears the copied result, so the byte the fake wrote is not kept.
    EXPECT_FALSE(m->pak_ok[3]);
    EXPECT_EQ(m->pak_result[3][0], 0);
    launcher_set_pak_cartridge(m.get(), 4, "cart.gb");   // beyond the slots
    // The kind toggles between 1 and -1, and -1 reads as no pak state.
    launcher_toggle_pak_kind(m.get(), 3);
    EXPECT_EQ(m->settings.pak_kind[3], -1);
    EXPECT_FALSE(launcher_pak_state(m.get(), 3));
    launcher_toggle_pak_kind(m.get(), 3);
    EXPECT_EQ(m->settings.pak_kind[3], 1);
    // Clearing resets the kind to 0 and empties the cartridge path.
    launcher_cart_slot_clear(m.get(), 3);
    EXPECT_EQ(m->settings.pak_kind[3], 0);
    EXPECT_STREQ(m->settings.pak_cartridge[3], "");
    EXPECT_FALSE(launcher_pak_state(m.get(), 3));

    auto snes = model_for("snes", [](GameDescriptor& d) {
        d.players = 2;
        d.pak_slots = 1;
    });
    // Two players on snes still give a single slot, so slot 1 refuses a cartridge.
    EXPECT_EQ(launcher_pak_slot_count(snes.get()), 1);
    launcher_set_pak_cartridge(snes.get(), 1, "cart.gb");
    EXPECT_STREQ(snes->settings.pak_cartridge[1], "");
}

// Paths containing "missing" fail; otherwise the first four bytes hold 1 and the bytes at 4 and 18
// are set, which the test reads back as bits 0 and 14.
int32_t fake_card_status(const char* path, uint8_t status[24]) {
    if (std::strstr(path, "missing")) return 0;
    const int32_t present = 1;
    std::memcpy(status, &present, 4);
    status[4 + 0] = 1;
    status[4 + 14] = 1;
    return 1;
}

TEST(LauncherMemoryCards, SlotStatusCreateAndToggle) {
    const std::string dir = test_scratch_dir("launcher_cards");
    auto m = model_for("psx", [](GameDescriptor& d) { d.media_slot_status = fake_card_status; });
    EXPECT_EQ(launcher_media_slot_status(m.get(), 0), 0);   // the host reads slots
    launcher_memcard_select(m.get(), 1, (dir + "/card.mcd").c_str());
    // Selecting a card file whose status the callback reports marks slot 1 present and turns the
    // flag bytes into a bit mask.
    EXPECT_TRUE(m->media_present[1]);
    EXPECT_EQ(launcher_media_slot_status(m.get(), 1), (1u << 0) | (1u << 14));
    // A path the callback fails on leaves the slot's status unknown.
    launcher_memcard_select(m.get(), 1, (dir + "/missing.mcd").c_str());
    EXPECT_FALSE(m->media_known[1]);

    const std::string card = dir + "/new.mcd";
    // A created card is MEMCARD_SIZE bytes and is marked as created.
    ASSERT_TRUE(launcher_memcard_create(m.get(), 0, card.c_str()));
    EXPECT_EQ(read_file(card).size(), MEMCARD_SIZE);
    EXPECT_TRUE(m->media_created[0]);
    // A create into a folder that does not exist fails and leaves the slot's earlier path in
    // settings.
    EXPECT_FALSE(launcher_memcard_create(m.get(), 0, (dir + "/no/such/folder.mcd").c_str()));
    EXPECT_EQ(std::string(m->settings.memcard_path[0]), card);

    auto plain = model_for("snes", nullptr);
    // Without a status callback the preset's defaults come back: 37 for slot 0 and 9 for slot 1.
    EXPECT_EQ(launcher_media_slot_status(plain.get(), 0), 37);
    EXPECT_EQ(launcher_media_slot_status(plain.get(), 1), 9);
    plain->settings.memcard_on[1] = 1;
    launcher_toggle_memory_card(plain.get(), 1);
    EXPECT_EQ(plain->settings.memcard_on[1], 0);
}

// The record form keeps the password inside a save file at password_offset; the text form keeps it
// alone in a text file.
TEST(LauncherPassword, RecordFormAndTextForm) {
    const std::string dir = test_scratch_dir("launcher_password");
    // Static because the descriptor keeps its c_str pointer.
    static std::string save;
    save = dir + "/game.sav";
    write_file(save, std::string(100, 'x'));
    auto m = model_for("snes", [](GameDescriptor& d) {
        d.password_save_file = save.c_str();
        d.password_offset = 40;
        d.password_min_size = 0;
    });
    EXPECT_STREQ(m->password, "");
    // Both are refused by the model's check: the first has every digit but fails it, the second is
    // a digit short.
    EXPECT_FALSE(password_save(m.get(), "1234-5678-1239"));
    EXPECT_FALSE(password_save(m.get(), "1234-5678-123"));
    // Whitespace around and between groups is accepted and the password is stored with dashes, so
    // the tab becomes the second dash.
    ASSERT_TRUE(password_save(m.get(), " 1234-5678\t8765\r\n"));
    EXPECT_STREQ(m->password, "1234-5678-8765");
    std::string file = read_file(save);
    // The 100-byte save is extended to 2048 bytes, with the record starting at offset 40.
    ASSERT_EQ(file.size(), 2048u);
    EXPECT_EQ(file.substr(0, 40), std::string(40, 'x'));   // the rest of the save is kept
    EXPECT_EQ(file.substr(40, 7), "QBRPASS");
    // A damaged check byte shows nothing.
    file[61] = char(file[61] ^ 1);
    write_file(save, file);
    password_load(m.get());
    EXPECT_STREQ(m->password, "");

    static std::string text;
    text = dir + "/password.txt";
    auto t = model_for("snes", [](GameDescriptor& d) { d.password_text_file = text.c_str(); });
    // A two-group password is accepted in text form and written with a trailing newline.
    ASSERT_TRUE(password_save(t.get(), "9999-0000"));
    EXPECT_EQ(read_file(text), "9999-0000\n");
    EXPECT_STREQ(t->password, "9999-0000");
}

// What a write killed mid-way left beside a file the launcher writes goes
// when the file is next read or written.
TEST(LauncherFiles, TemporariesOfKilledWritesAreSwept) {
    static const std::string dir = test_scratch_dir("launcher_sweep");
    static const bytes rom(0x40, 0x22);
    // Statics, so the capture-less lambdas in the rows can reach them; the digests are filled in
    // before any lambda runs.
    static char game_sha[41], patch_sha[41];
    static const std::string game = dir + "/game.sfc", patch = dir + "/fix.ips", cache = dir + "/cache";
    static const std::string record = dir + "/game.sav", text = dir + "/password.txt";
    const struct {
        const char* what;
        std::string file;
        std::function<void()> touch;
    } rows[] = {
        {"memory card when its slot is read", dir + "/card.mcd",
         [] {
             // Selecting a card reads its slot status, which is when the leftover beside it must
             // go.
             auto m = model_for("psx", [](GameDescriptor& d) { d.media_slot_status = fake_card_status; });
             launcher_memcard_select(m.get(), 0, (dir + "/card.mcd").c_str());
         }},
        {"memory card when it is created", dir + "/new.mcd",
         [] {
             auto m = model_for("psx", [](GameDescriptor& d) { d.media_slot_status = fake_card_status; });
             launcher_memcard_create(m.get(), 1, (dir + "/new.mcd").c_str());
         }},
        {"password record at start", record,
         [] { model_for("snes", [](GameDescriptor& d) { d.password_save_file = record.c_str(); }); }},
        {"password text at start", text,
         [] { model_for("snes", [](GameDescriptor& d) { d.password_text_file = text.c_str(); }); }},
        {"patched-ROM cache when it is written", cache + "/" + "CACHE",
         [] {
             // Static because the descriptor borrows the list; it points at game_sha, so the
             // game's digest is the one expected.
             static const char* expected[1];
             expected[0] = game_sha;
             LauncherSettings s = {};
             // Settings with the patch on and pointing at fix.ips are passed to the model, so
             // launcher_apply_rom_patch has a patch to apply.
             s.rom_patch_on = 1;
             std::snprintf(s.rom_patch_path, sizeof s.rom_patch_path, "%s", patch.c_str());
             auto m = model_for("snes", [](GameDescriptor& d) {
                 d.rom_patch_offered = 1;
                 d.expected_sha1 = expected;
                 d.sha1_count = 1;
                 d.patched_rom_folder = cache.c_str();
             }, game.c_str(), &s);
             // On failure the model's patch_status is printed with the expectation.
             EXPECT_TRUE(launcher_apply_rom_patch(m.get())) << m->patch_status;
         }},
    };
    write_file(game, std::string(rom.begin(), rom.end()));
    // One IPS record writing '!' at offset 4 of the 64-byte game.
    bytes ips = to_bytes("PATCH");
    put_be(&ips, 4, 3);
    put_be(&ips, 1, 2);
    ips.push_back('!');
    for (char c : std::string("EOF")) ips.push_back(uint8_t(c));
    write_file(patch, std::string(ips.begin(), ips.end()));
    uint8_t digest[20];
    // Both SHA-1 digests become 40-hex-digit strings: the game's for expected_sha1 and, with the
    // patch's, for the cache file's name.
    sha1_compute(rom.data(), rom.size(), digest);
    digest_to_hex(digest, game_sha);
    sha1_compute(ips.data(), ips.size(), digest);
    digest_to_hex(digest, patch_sha);
    // The cache folder must exist before the stale file is written into it.
    std::filesystem::create_directories(cache);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        std::string file = r.file;
        // The cache file's name joins the two digests with a dash and ends in .sfc.
        if (file.ends_with("CACHE")) file = cache + "/" + game_sha + "-" + patch_sha + ".sfc";
        // A leftover named like a killed write's temporary, written before the touch so that its
        // removal is what the row checks.
        const std::string stale = file + ".tmp-4194303-0";
        write_file(stale, "half");
        r.touch();
        EXPECT_FALSE(std::filesystem::exists(stale));
    }
}

// Jobs through the model: the status line, the restart request, and a job
// still running when the launcher closes.
std::atomic<bool> job_release{false};
// Shared between the test thread and the job thread: job_started counts jobs that began, and
// job_release lets a blocked job finish.
std::atomic<int> job_started{0};

// Reports half progress, then writes the input path plus .rebuilt as the output and succeeds.
int finishing_job(const char* input, char* output, size_t size, char*, size_t, job_progress_fn progress, LauncherJob* job) {
    progress(job, 0.5f, "half way");
    std::snprintf(output, size, "%s.rebuilt", input);
    return 1;
}

// Counts itself as started, sleeps in 1 ms steps until job_release is set, then writes its output.
int blocking_job(const char*, char* output, size_t size, char*, size_t, job_progress_fn, LauncherJob*) {
    ++job_started;
    while (!job_release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::snprintf(output, size, "%s", "late");
    return 1;
}

// Polls at most 5000 times with 1 ms sleeps and stops once job_running clears, so the test waits
// for the job without hanging forever.
void poll_until_idle(LauncherModel* m) {
    for (int i = 0; i < 5000 && m->job_running; ++i) {
        launcher_job_poll(m);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(LauncherJobsModel, FinishingJobRestartsAndClosingWaits) {
    static const std::string game = write_file(test_scratch_dir("launcher_jobs_model") + "/game.cue", "cue");
    static LauncherJobCallbacks calls = {};
    calls.fmv_optimize = finishing_job;
    calls.restart_after_build = true;
    auto m = model_for("psx", [](GameDescriptor& d) {
        d.jobs = &calls;
        d.bios_required = 0;
    }, game.c_str());
    // The prompt opens with job callbacks present; starting the job closes it and blocks play
    // while the job runs.
    launcher_fmv_optimize_prompt_open(m.get());
    EXPECT_TRUE(m->fmv_optimize_prompt);
    launcher_job_start_fmv_optimize(m.get());
    EXPECT_FALSE(m->fmv_optimize_prompt);
    EXPECT_TRUE(m->job_running);
    EXPECT_FALSE(launcher_can_play(m.get()));
    poll_until_idle(m.get());
    ASSERT_FALSE(m->job_running);
    // With restart_after_build set, the rebuilt path becomes the restart target and the action a
    // restart.
    EXPECT_EQ(std::string(m->restart_target), game + ".rebuilt");
    EXPECT_EQ(m->action, ACTION_RESTART);
    EXPECT_STREQ(m->error, "");
    EXPECT_NE(std::strstr(m->status, "restarting"), nullptr);

    // Close while a job runs: the close waits for it, and the next run's job
    // reports only its own result.
    calls.fmv_optimize = blocking_job;
    job_release = false;
    job_started = 0;
    auto first = model_for("psx", [](GameDescriptor& d) {
        d.jobs = &calls;
        d.bios_required = 0;
    }, game.c_str());
    launcher_job_start_fmv_optimize(first.get());
    ASSERT_TRUE(first->job_running);
    while (!job_started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Releases the job only after 50 ms, so job_shutdown must block for the flag to be seen as set
    // when it returns.
    std::thread release([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        job_release = true;
    });
    job_shutdown();
    EXPECT_TRUE(job_release);   // shutdown returned only after the job did
    release.join();
    // The shared job record no longer names an owner, so the next model starts without the old
    // job.
    EXPECT_EQ(job_record().owner, nullptr);
    first.reset();

    calls.fmv_optimize = finishing_job;
    auto second = model_for("psx", [](GameDescriptor& d) {
        d.jobs = &calls;
        d.bios_required = 0;
    }, game.c_str());
    // A fresh model sees no running job, and its own job's result is the one stored.
    EXPECT_FALSE(second->job_running);
    launcher_job_start_fmv_optimize(second.get());
    poll_until_idle(second.get());
    EXPECT_EQ(std::string(second->restart_target), game + ".rebuilt");

    // Without job callbacks nothing starts and no prompt opens.
    auto none = model_for("psx", [](GameDescriptor& d) { d.bios_required = 0; }, game.c_str());
    launcher_fmv_optimize_prompt_open(none.get());
    launcher_job_start_fmv_optimize(none.get());
    EXPECT_FALSE(none->fmv_optimize_prompt);
    EXPECT_FALSE(none->job_running);
}

}  // namespace

namespace {

// The SUPER NINTENDO profile's config.ini: read into the settings before the
// model, and after the launcher only what changed written back.
TEST(LauncherSnesConfig, LoadedBeforeTheModelAndChangesWrittenBack) {
    static std::string config;
    config = test_scratch_dir("launcher_snes_config") + "/config.ini";
    // Two sections, a spaced and an unspaced key, and an inline ; comment on the volume.
    const std::string text = "[Graphics]\nWindowScale = 5\nOutputMethod = OpenGL\n[Sound]\nVolume=40 ; quiet\n";
    write_file(config, text);
    GameDescriptor d = {};
    launcher_descriptor_preset("snes", &d);
    d.config_path = config.c_str();
    d.host_keeps_paths = 1;
    LauncherSettings s = {};
    s.window_scale = 2;
    s.volume = 100;
    // Loading reads the file into settings before any model: OutputMethod OpenGL becomes 2 and the
    // volume's comment is dropped.
    launcher_snes_config_load(&d, &s);
    EXPECT_EQ(s.window_scale, 5);
    EXPECT_EQ(s.output_method, 2);
    EXPECT_EQ(s.volume, 40);

    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), &s, &d, "");
    // The snapshot is the baseline: save writes back only keys whose value differs from it.
    const LauncherSettings snapshot = m->settings;
    launcher_snes_config_save(m.get(), snapshot);
    EXPECT_EQ(read_file(config), text);   // nothing changed: the file stays byte for byte
    launcher_change_volume(m.get(), 15);
    launcher_snes_config_save(m.get(), snapshot);
    // Only the volume line is rewritten, as 40 plus 15 = 55 in key = value form, and its comment
    // goes with the old line; the other lines stay as they were.
    EXPECT_EQ(read_file(config), "[Graphics]\nWindowScale = 5\nOutputMethod = OpenGL\n[Sound]\nVolume = 55\n");

    // Opened from a running game, or another console: the file is not read.
    LauncherSettings other = {};
    // in_game set on the snes descriptor, and a nes descriptor, each leave the settings untouched.
    d.in_game = 1;
    launcher_snes_config_load(&d, &other);
    EXPECT_EQ(other.window_scale, 0);
    GameDescriptor nes = {};
    launcher_descriptor_preset("nes", &nes);
    nes.config_path = config.c_str();
    launcher_snes_config_load(&nes, &other);
    EXPECT_EQ(other.volume, 0);
}

}  // namespace

namespace {

// Reports versions 1.2 installed and 1.3 latest, and success.
int32_t tools_found(char* installed, size_t isize, char* latest, size_t lsize) {
    std::snprintf(installed, isize, "1.2");
    std::snprintf(latest, lsize, "1.3");
    return 1;
}
// Reports no tools found.
int32_t tools_absent(char*, size_t, char*, size_t) { return 0; }
const char* tools_missing() { return "Build tools are not installed yet."; }

TEST(LauncherSetupTools, VersionsFoundOrTheMissingText) {
    static LauncherJobCallbacks calls = {};
    calls.build_tools_offered = true;
    // With first_run_setup and tools found, the versions are copied and the toolchain counts as
    // ready.
    auto found = model_for("psx", [](GameDescriptor& d) {
        d.first_run_setup = 1;
        d.jobs = &calls;
        d.toolchain_version = tools_found;
        d.toolchain_missing_text = tools_missing;
    });
    EXPECT_TRUE(found->jobs.tools_ready);
    EXPECT_TRUE(found->jobs.tools_version_known);
    EXPECT_STREQ(found->tools_installed, "1.2");
    EXPECT_STREQ(found->tools_latest, "1.3");
    EXPECT_TRUE(launcher_setup_toolchain_ready(found.get()));

    auto absent = model_for("psx", [](GameDescriptor& d) {
        d.first_run_setup = 1;
        d.jobs = &calls;
        d.toolchain_version = tools_absent;
        d.toolchain_missing_text = tools_missing;
    });
    // Tools not found puts the missing text in the status and leaves setup not ready until
    // automatic download is on.
    EXPECT_FALSE(absent->jobs.tools_ready);
    EXPECT_STREQ(absent->status, "Build tools are not installed yet.");
    EXPECT_FALSE(launcher_setup_toolchain_ready(absent.get()));
    absent->jobs.tools_auto_download = true;
    EXPECT_TRUE(launcher_setup_toolchain_ready(absent.get()));

    // Without the first-run setup the build tools are not the launcher's concern.
    auto plain = model_for("psx", [](GameDescriptor& d) {
        d.jobs = &calls;
        d.toolchain_version = tools_found;
    });
    // Without first_run_setup tools_ready stays false, yet setup counts as ready.
    EXPECT_FALSE(plain->jobs.tools_ready);
    EXPECT_TRUE(launcher_setup_toolchain_ready(plain.get()));
}

}  // namespace

namespace {

// A BIOS "retail" build the program was not made for; any other file is fine.
int32_t retail_not_compiled(void*, const char* bios, const char*, BiosCheckResult* out) {
    out->accepted = 1;
    out->not_compiled_in = std::strstr(bios, "retail") != nullptr;
    return 1;
}

// Writes an error text and returns 0, as a failing prepare step.
int failing_job(const char*, char*, size_t, char* error, size_t size, job_progress_fn, LauncherJob*) {
    std::snprintf(error, size, "%s", "no sources");
    return 0;
}

// Runs once with a preparation that succeeds and once with one that fails, each on a fresh model
// whose settings start with the old BIOS.
TEST(LauncherBiosRebuild, SwitchTakesTheNewBiosAndAFailedRebuildRestoresTheOld) {
    const std::string dir = test_scratch_dir("launcher_bios_rebuild");
    static const std::string game = write_file(dir + "/game.cue", "cue");
    const std::string old_bios = write_file(dir + "/open.bin", "o"), retail = write_file(dir + "/retail.bin", "r");
    static LauncherJobCallbacks calls = {};
    // finishing_job and failing_job both fit job_progress_form_fn, so one loop tries each.
    for (job_progress_form_fn prepare : {finishing_job, failing_job}) {
        calls.prepare_with_progress = prepare;
        LauncherSettings s = {};
        std::snprintf(s.bios_path, sizeof s.bios_path, "%s", old_bios.c_str());
        auto m = model_for("psx", [](GameDescriptor& d) {
            d.first_run_setup = 1;
            d.jobs = &calls;
            d.bios_check = retail_not_compiled;
        }, game.c_str(), &s);
        // A BIOS flagged as not compiled in opens the switch prompt and leaves the stored path on
        // the old BIOS.
        launcher_choose_bios(m.get(), retail.c_str());
        ASSERT_TRUE(m->switch_bios_prompt);
        EXPECT_EQ(std::string(m->settings.bios_path), old_bios);
        // Confirming switches the path to the new BIOS at once and starts the rebuild job.
        launcher_switch_bios_rebuild(m.get());
        EXPECT_FALSE(m->switch_bios_prompt);
        EXPECT_EQ(std::string(m->settings.bios_path), retail);
        ASSERT_TRUE(m->job_running);
        poll_until_idle(m.get());
        // bios_previous_saved is clear once the job has ended, whether it succeeded or failed.
        EXPECT_FALSE(m->bios_previous_saved);
        if (prepare == finishing_job) {
            EXPECT_EQ(std::string(m->settings.bios_path), retail);
            EXPECT_STREQ(m->status, "Disc ready.");
            EXPECT_EQ(std::string(m->game_path), game + ".rebuilt");
        } else {
            // A failed rebuild puts the old BIOS back and shows the job's error text.
            EXPECT_EQ(std::string(m->settings.bios_path), old_bios);
            EXPECT_STREQ(m->error, "no sources");
        }
    }
}

}  // namespace
