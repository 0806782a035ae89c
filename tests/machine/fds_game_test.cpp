// The test game and the tone program on the whole machine: boot from every
// layout, save and put back, side B by the automation, by scripted events
// and by the disk button, write protection, the BIOS's restart by the reset
// flags, and the wave channel's pitch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "runner/cyc/disk/disk_action.h"
#include "runner/cyc/disk/disk_save.h"
#include "runner/cyc/machine/audio_out.h"
#include "runner/cyc/machine/event_ring.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/ppu.h"
#include "runner/cyc/runner/runner_scripts.h"
#include "tests/machine/fds_harness.h"
#include "tests/machine/fds_test_disk.h"
#include "tests/machine/state_hash.h"
#include "tests/support/test_dir.h"

namespace fs = std::filesystem;

namespace {

// The game's report bytes in CPU RAM.
constexpr uint16_t SEEN_COUNTER = 0x0300, RUNNING = 0x0301, SAVES_DONE = 0x0303, LOADS_DONE = 0x0305;
constexpr uint8_t BUTTON_A = 0x80, BUTTON_START = 0x10;

fds_load_options options(int32_t profile = 0) {
    fds_load_options o;
    fds_options_init(&o);
    o.profile = profile;
    return o;
}

std::vector<uint8_t> cpu_bytes(uint16_t address, size_t n) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = fds_peek(uint16_t(address + i));
    return out;
}

// Boots the game; returns the first frame after it runs.
long boot() {
    const long f = fds_harness_run_until(0, RUNNING, 0xA5, 600);
    EXPECT_GE(f, 0) << "the game did not start";
    return f;
}

}  // namespace

TEST(FdsGame, BootsFromEveryLayout) {
    for (const char* image : {"fds_game.fds", "fds_game_raw.fds", "fds_game.qd"}) {
        SCOPED_TRACE(image);
        fds_load_options o = options();
        o.qd_layout = std::string(image).ends_with(".qd");
        ASSERT_TRUE(fds_harness_start(image, &o));
        boot();
        EXPECT_EQ(cpu_bytes(0x6000, fds_read_fixture("fds_game.main").size()), fds_read_fixture("fds_game.main"));
        EXPECT_EQ(cpu_bytes(0xDFFA, 6), fds_read_fixture("fds_game.vec"));
        EXPECT_EQ(cpu_bytes(0x6F00, 16), fds_read_fixture("fds_game.save"));
        uint32_t chr_size = 0;
        const uint8_t* chr = machine_chr_ram(&chr_size);
        EXPECT_EQ(std::vector<uint8_t>(chr, chr + 32), fds_read_fixture("fds_game.chr"));
        EXPECT_EQ(fds_peek(SEEN_COUNTER), 0);
        EXPECT_EQ(cpu_bytes(0x7000, 16), std::vector<uint8_t>(16, 0)) << "side B's file is not a boot file";
    }
}

// Button A writes the SAVE file; the disk save appears after the drive idles,
// and a second run puts it back so the game reads its own counter.
TEST(FdsGame, SaveAndPutBack) {
    for (int32_t profile : {FDS_PROFILE_MESEN, FDS_PROFILE_MESEN2, FDS_PROFILE_HARDWARE}) {
        SCOPED_TRACE(profile);
        const fs::path folder = test_scratch_dir("fds_game");
        const std::string save = (folder / "game.fdssave").string();
        fds_load_options o = options(profile);
        ASSERT_TRUE(fds_harness_start("fds_game.fds", &o, save.c_str()));
        const long f = boot();
        fds_harness_run(f, f + 4, {{f, f + 4, BUTTON_A}});
        const long saved = fds_harness_run_until(f + 5, SAVES_DONE, 1, 600);
        ASSERT_GE(saved, 0) << "the game did not write";
        EXPECT_GT(fds_disk_writes(), 0u);
        const auto blocks = test_ring_events({"fds.wblock"});
        ASSERT_EQ(blocks.size(), 2u);
        EXPECT_NE(blocks[0].find("code=3"), std::string::npos);
        EXPECT_NE(blocks[1].find("code=4"), std::string::npos);
        EXPECT_NE(blocks[1].find("length=20"), std::string::npos);  // mark, type, 16 bytes, CRC
        fds_harness_run(saved, saved + 70);
        ASSERT_TRUE(fs::exists(save));
        EXPECT_EQ(disk_save_info()->saves_written, 1u);

        ASSERT_TRUE(fds_harness_start("fds_game.fds", &o, save.c_str()));
        boot();
        EXPECT_EQ(fds_peek(SEEN_COUNTER), 1);
        EXPECT_EQ(fds_peek(0x6F04), 1);
        fs::remove_all(folder);
    }
}

TEST(FdsGame, WriteProtectedDiskKeepsItsBytes) {
    fds_load_options o = options();
    o.write_protect = 1;
    ASSERT_TRUE(fds_harness_start("fds_game.fds", &o));
    const long f = boot();
    fds_harness_run(f, f + 4, {{f, f + 4, BUTTON_A}});
    ASSERT_GE(fds_harness_run_until(f + 5, SAVES_DONE, 1, 600), 0);
    EXPECT_EQ(fds_disk_writes(), 0u);
    EXPECT_EQ(fds_disk_generation(), 0u);
}

TEST(FdsGame, AutoSwapPutsInSideB) {
    fds_load_options o = options();
    ASSERT_TRUE(fds_harness_start("fds_game.fds", &o));
    fds_harness_auto(true, true);
    const long f = boot();
    event_ring_reset();
    fds_harness_run(f, f + 4, {{f, f + 4, BUTTON_START}});
    ASSERT_GE(fds_harness_run_until(f + 5, LOADS_DONE, 1, 600), 0);
    EXPECT_EQ(cpu_bytes(0x7000, 16), fds_read_fixture("fds_game.sideb"));
    EXPECT_EQ(fds_inserted_side(), 1);
    const auto hle = test_ring_events({"fds.hle"});
    ASSERT_GE(hle.size(), 4u);
    EXPECT_EQ(hle[0], "fds.hle swap side=1 matches=2");
    EXPECT_EQ(hle[1], "fds.hle eject side=0 hold=3");
    EXPECT_EQ(hle[2], "fds.hle insert side=1 round=0");
    EXPECT_EQ(hle[3], "fds.hle keep side=1 matches=2");
    fds_auto_report rep;
    fds_auto_status(&rep);
    EXPECT_EQ(rep.swaps, 1u);
    EXPECT_EQ(rep.id_requests, 3u);  // the boot's, the game's, and the retry on side B
}

TEST(FdsGame, ScriptedEjectAndInsert) {
    fds_load_options o = options();
    ASSERT_TRUE(fds_harness_start("fds_game.fds", &o));
    const long f = boot();
    ASSERT_TRUE(disk_event_add(int32_t(f + 20), "eject", nullptr));
    ASSERT_TRUE(disk_event_add(int32_t(f + 50), "insert", "1B"));
    testing::internal::CaptureStdout();
    fds_harness_run(f, f + 4, {{f, f + 4, BUTTON_START}});
    fds_harness_run(f + 5, f + 49);
    EXPECT_EQ(fds_peek(LOADS_DONE), 0) << "the BIOS waits for side B";
    const long done = fds_harness_run_until(f + 50, LOADS_DONE, 1, 600);
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_GE(done, 0);
    EXPECT_EQ(cpu_bytes(0x7000, 16), fds_read_fixture("fds_game.sideb"));
    char expect[256];
    std::snprintf(expect, sizeof expect, "[cyc disk] f=%ld eject\n[cyc disk] f=%ld insert side 1\n", f + 20, f + 50);
    EXPECT_EQ(log, expect);
}

TEST(FdsGame, DiskButtonSwapsSides) {
    fds_load_options o = options();
    ASSERT_TRUE(fds_harness_start("fds_game.fds", &o));
    const long f = boot();
    testing::internal::CaptureStdout();
    fds_harness_run(f, f + 4, {{f, f + 4, BUTTON_START}});
    EXPECT_EQ(disk_action_button(disk_frame_time_ms(f + 5), int32_t(f + 5)), DISK_ACTION_PEEK);
    EXPECT_EQ(disk_action_button(disk_frame_time_ms(f + 10), int32_t(f + 10)), DISK_ACTION_SWAP);
    EXPECT_EQ(fds_inserted_side(), -1);
    fds_harness_run(f + 5, f + 39);
    EXPECT_EQ(fds_inserted_side(), -1);
    fds_harness_run(f + 40, f + 40);
    EXPECT_EQ(fds_inserted_side(), 1);
    ASSERT_GE(fds_harness_run_until(f + 41, LOADS_DONE, 1, 600), 0);
    const std::string log = testing::internal::GetCapturedStdout();
    char expect[512];
    std::snprintf(expect, sizeof expect,
                  "[cyc disk] f=%ld disk action: peek (side 0, target -1)\n"
                  "[cyc disk] f=%ld eject side 0 (disk action)\n"
                  "[cyc disk] f=%ld disk action: swap (side -1, target 1)\n"
                  "[cyc disk] f=%ld insert side 1 (disk action)\n",
                  f + 5, f + 10, f + 10, f + 40);
    EXPECT_EQ(log, expect);
    EXPECT_EQ(cpu_bytes(0x7000, 16), fds_read_fixture("fds_game.sideb"));
}

// The reset program restarts itself four times through the reset vector.
// The BIOS resumes it at once with $0102/$0103 = $35/$AC or $35/$53; with
// $35/$00 or $34/$AC it loads the disk again, which puts back the byte each
// start marks.
TEST(FdsBios, ResetFlagsRestartTheProgramWithoutALoad) {
    fds_load_options o = options();
    ASSERT_TRUE(fds_harness_start("fds_reset.fds", &o));
    ASSERT_GE(fds_harness_run_until(0, 0x0300, 5, 1200), 0) << "the program did not start five times";
    struct Start {
        uint8_t marker;
        const char* how;
    };
    const Start starts[] = {
        {0x00, "power-on: loaded"},
        {0xA5, "after $35/$AC: not loaded"},
        {0xA5, "after $35/$53: not loaded"},
        {0x00, "after $35/$00: loaded"},
        {0x00, "after $34/$AC: loaded"},
    };
    for (int i = 0; i < 5; i++) EXPECT_EQ(fds_peek(uint16_t(0x0301 + i)), starts[i].marker) << starts[i].how;
}

// The tone program plays a square wave at pitch $407: 439.9 Hz.
TEST(FdsTone, WavePitch) {
    fds_load_options o = options();
    ASSERT_TRUE(fds_harness_start("fds_tone.fds", &o));
    ASSERT_GE(fds_harness_run_until(0, 0x0300, 0xA5, 600), 0);
    audio_output_set_stage(AUDIO_STAGE_FAMICOM);
    ASSERT_TRUE(audio_output_configure(true, AUDIO_DEFAULT_RATE));
    std::vector<int16_t> samples;
    std::vector<int16_t> chunk(AUDIO_RING_SIZE);
    for (int frame = 0; frame < 130; ++frame) {
        fds_harness_run(1000 + frame, 1000 + frame);
        const uint32_t n = audio_ring_pop(chunk.data(), uint32_t(chunk.size()));
        if (frame >= 10) samples.insert(samples.end(), chunk.begin(), chunk.begin() + n);
    }
    audio_output_configure(false, 0);
    ASSERT_GT(samples.size(), 48000u);
    double mean = 0;
    for (int16_t s : samples) mean += s;
    mean /= double(samples.size());
    // Rising crossings of the mean, first to last, give the period.
    long first = -1, last = -1, crossings = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < mean && samples[i] >= mean) {
            if (first < 0) first = long(i);
            last = long(i);
            ++crossings;
        }
    }
    ASSERT_GT(crossings, 100);
    const double hz = double(crossings - 1) * AUDIO_DEFAULT_RATE / double(last - first);
    const double expected = machine_cpu_clock_hz() * 0x407 / (65536.0 * 64.0);
    EXPECT_NEAR(hz, expected, 0.5);
    // And it is loud: a full-volume square wave, not silence.
    int16_t lo = INT16_MAX, hi = INT16_MIN;
    for (int16_t s : samples) lo = std::min(lo, s), hi = std::max(hi, s);
    EXPECT_GT(hi - lo, 2000);
}

// The game renders from the adapter's CHR RAM with the mirroring its register
// sets: the PPU's fast paths leave the same PPU block, picture, mask and cycle
// count after every frame of the boot and of play as the reference step.
TEST(FdsGame, RendersAsTheReferenceStepDoes) {
    auto run = [](bool reference) {
        ppu_reference_step = reference ? 1 : 0;
        std::vector<uint64_t> hashes;
        fds_load_options o = options();
        if (!fds_harness_start("fds_game.fds", &o)) {
            ppu_reference_step = 0;
            return hashes;
        }
        for (long f = 0; f < 360; f++) {
            fds_harness_run(f, f, {{200, 210, BUTTON_START}, {260, 262, BUTTON_A}});
            hashes.push_back(ppu_capture_hash());
        }
        ppu_reference_step = 0;
        return hashes;
    };
    const std::vector<uint64_t> reference = run(true);
    ASSERT_EQ(reference.size(), 360u) << "the game did not load";
    const std::vector<uint64_t> fast = run(false);
    ASSERT_EQ(fast.size(), reference.size());
    for (size_t f = 0; f < reference.size(); f++)
        ASSERT_EQ(fast[f], reference[f]) << "frame " << f << " differs from the reference step";
}
