// Disk automation: the anchor watch, disk-ID matching, busy frames and load
// spans, matched and fallback swaps.
#include <gtest/gtest.h>

#include <cstring>

#include "runner/cyc/machine/event_ring.h"
#include "runner/cyc/machine/fds.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/native/frame_runner.h"
#include "tests/machine/fds_test_disk.h"

namespace {

// Address given as id_check. As AnchorNeedsConsecutiveFetches shows, a read of it followed by a
// read of the next address on the next cycle counts as one disk-ID request.
constexpr uint16_t ANCHOR = 0xE445;
// Where ask_for puts the ten ID bytes. setup stores this address low byte first in RAM bytes 0 and
// 1, which id_pointer 0 names, so the request events report "id@0300".
constexpr uint16_t REQUEST = 0x0300;

// Returns two disks of two sides: indexes 2 and 3 are copies of 0 and 1 that differ only in disk
// number. Reports mark matching sides with one bit per index, so side 3 alone is 8, sides 0 and 2
// are 5, and all four are F.
std::vector<test_side> four_sides() {
    std::vector<test_side> sides = test_two_sides();
    sides.push_back(sides[0]);
    sides.push_back(sides[1]);
    sides[2].disk_number = 1;
    sides[3].disk_number = 1;
    return sides;
}

// boot is the side inserted at load; -1 leaves the drive empty, which the reports show as
// drive=255. The event ring is cleared last, so the config line that fds_auto_configure logs is
// not among the events a test reads.
void setup(const std::vector<test_side>& sides, bool auto_swap, int32_t boot = 0) {
    test_load_drive(test_fds_image(sides, true), FDS_PROFILE_MESEN, boot);
    fds_auto_settings s{};
    s.auto_swap = auto_swap;
    s.fast_load = 1;
    s.id_check = ANCHOR;
    s.id_pointer = 0x00;
    fds_auto_configure(&s);
    hw.ram[0] = uint8_t(REQUEST);
    hw.ram[1] = uint8_t(REQUEST >> 8);
    event_ring_reset();
}

// id must hold at least ten bytes. Matching runs directly, as if the anchor fetch had fired; 0xFF
// bytes act as wildcards, as the all-wildcard rows show.
void ask_for(const std::vector<uint8_t>& id) {
    for (size_t k = 0; k < 10; ++k) hw.ram[REQUEST + k] = id[k];
    fds_auto_match_disk_id();
}

// Each frame is closed before frame_counter moves on, so span reports carry the counter of the
// frame in which a request came.
void frames(int n) {
    for (int i = 0; i < n; ++i) {
        fds_auto_frame();
        frame_counter += 1;
    }
}

}  // namespace

TEST(FdsAuto, AnchorNeedsConsecutiveFetches) {
    setup(test_two_sides(), true);
    struct row {
        const char* name;
        uint64_t gap;
        int32_t stolen;
        uint32_t requests;
    } rows[] = {{"next cycle", 1, 0, 1}, {"a DMA cycle between", 2, 1, 1}, {"two cycles apart", 2, 0, 0}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const uint32_t before = fds_auto.id_requests;
        // Each row starts again from cycle 1000 with nothing stolen, so one row's reads cannot arm
        // the next row's anchor.
        hw.cycles = 1000;
        run_ctl.dma_stolen = 0;
        fds_auto_watch_read(ANCHOR);
        hw.cycles += r.gap;
        run_ctl.dma_stolen = r.stolen;
        fds_auto_watch_read(ANCHOR + 1);
        EXPECT_EQ(fds_auto.id_requests - before, r.requests);
    }
    // Cleared so the stolen count of the last row does not reach the next check.
    run_ctl.dma_stolen = 0;
    // Reads elsewhere do not disarm it.
    hw.cycles = 2000;
    fds_auto_watch_read(ANCHOR);
    // This read happens on the same cycle as the anchor fetch, and the fetch that follows still
    // completes the pair.
    fds_auto_watch_read(0x1234);
    hw.cycles += 1;
    const uint32_t before = fds_auto.id_requests;
    fds_auto_watch_read(ANCHOR + 1);
    EXPECT_EQ(fds_auto.id_requests, before + 1);
}

// The settings are left value-initialised apart from auto_swap, id_check included, and configure
// then keeps auto_swap at 0. Consecutive reads at 0 and 1 raise no request.
TEST(FdsAuto, NoAnchorNoAutoSwap) {
    setup(test_two_sides(), false);
    fds_auto_settings s{};
    s.auto_swap = 1;
    fds_auto_configure(&s);
    EXPECT_EQ(fds_auto.auto_swap, 0);
    hw.cycles = 10;
    fds_auto_watch_read(0);
    hw.cycles = 11;
    fds_auto_watch_read(1);
    EXPECT_EQ(fds_auto.id_requests, 0u);
}

TEST(FdsAuto, MatchingDecisions) {
    const auto sides = four_sides();
    const std::vector<uint8_t> any(10, 0xFF);
    std::vector<uint8_t> disk2_side_b = test_disk_id(sides[3]);
    std::vector<uint8_t> nothing = disk2_side_b;
    // No side carries this byte, so the request ends in nomatch.
    nothing[1] = 'X';
    std::vector<uint8_t> any_side_a = any;
    // Index 6 is the side-number byte. Setting it to 0 makes the side-A entries of both disks
    // match (sides 0 and 2, so matches=5).
    any_side_a[6] = 0;  // side number byte

    struct row {
        const char* name;
        int32_t inserted;
        std::vector<uint8_t> id;
        std::string hle;
        int32_t pending;
    } rows[] = {
        {"the inserted side", 0, test_disk_id(sides[0]), "fds.hle keep side=0 matches=1", -1},
        {"the inserted side among others", 0, any, "fds.hle keep side=0 matches=F", -1},
        {"another single side", 0, disk2_side_b, "fds.hle swap side=3 matches=8", 3},
        {"several sides", 1, any_side_a, "fds.hle ambiguous matches=5 drive=1", -1},
        {"all wildcards, drive empty", -1, any, "fds.hle ambiguous matches=F drive=255", -1},
        {"no side", 0, nothing, "fds.hle nomatch drive=0", -1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        setup(sides, true, r.inserted);
        ask_for(r.id);
        EXPECT_EQ(test_ring_events({"fds.hle"}), std::vector<std::string>{r.hle});
        fds_auto_report rep;
        fds_auto_status(&rep);
        EXPECT_EQ(rep.pending_side, r.pending);
        EXPECT_EQ(rep.id_requests, 1u);
    }
    // Without auto-swap the request is still recorded, and nothing is decided.
    setup(sides, false);
    ask_for(disk2_side_b);
    EXPECT_EQ(test_ring_events({"fds.idreq", "fds.idbytes", "fds.hle"}),
              (std::vector<std::string>{"fds.idreq id@0300 matches=8 drive=0",
                                        "fds.idbytes id=00 54 53 54 20 00 01 01 00 00"}));
}

// A matched swap ejects when the request's frame ends. It holds for three frames (hold=3) and then
// inserts the wanted side, counting a swap and no reinsert.
TEST(FdsAuto, MatchedSwapTiming) {
    const auto sides = test_two_sides();
    setup(sides, true);
    ask_for(test_disk_id(sides[1]));
    frames(1);  // the request's frame ends: the eject
    EXPECT_EQ(fds_inserted_side(), -1);
    frames(2);
    EXPECT_EQ(fds_inserted_side(), -1);
    frames(1);  // three frames later: the insert
    EXPECT_EQ(fds_inserted_side(), 1);
    fds_auto_report rep;
    fds_auto_status(&rep);
    EXPECT_EQ(rep.swaps, 1u);
    EXPECT_EQ(rep.reinserts, 0u);
    EXPECT_EQ(rep.pending_side, -1);
    EXPECT_EQ(test_ring_events({"fds.side", "fds.hle"}),
              (std::vector<std::string>{"fds.hle swap side=1 matches=2", "fds.side ejected (hle)",
                                        "fds.hle eject side=0 hold=3", "fds.side side 1 inserted (hle)",
                                        "fds.hle insert side=1 round=0"}));
}

// Inserting a side by hand during the hold cancels the pending swap at step 2. It also sets
// no_fallback, and the side the player chose stays in.
TEST(FdsAuto, UserActionCancelsAPendingSwap) {
    const auto sides = test_two_sides();
    setup(sides, true);
    ask_for(test_disk_id(sides[1]));
    frames(1);
    EXPECT_TRUE(fds_insert(0));  // the player puts side A back
    frames(5);
    EXPECT_EQ(fds_inserted_side(), 0);
    EXPECT_EQ(fds_auto.no_fallback, 1);
    EXPECT_EQ(test_ring_events({"fds.hle"}).back(), "fds.hle cancel side=1 step=2");
}

TEST(FdsAuto, BusyFramesAndSpans) {
    setup(test_two_sides(), false);
    // Starting from 100, the span's first field can be checked. Busy lasts 61 frames after the
    // request, and the span is logged only after 30 more frames without activity.
    frame_counter = 100;
    ask_for(std::vector<uint8_t>(10, 0xFF));
    frames(1);
    EXPECT_TRUE(fds_auto_disk_busy());
    frames(60);
    EXPECT_TRUE(fds_auto_disk_busy());
    frames(1);
    EXPECT_FALSE(fds_auto_disk_busy());
    frames(29);
    EXPECT_TRUE(test_ring_events({"fds.span"}).empty());
    frames(1);
    EXPECT_EQ(test_ring_events({"fds.span"}),
              std::vector<std::string>{"fds.span first=100 frames=61 load_frames=61 fast"});

    // A rewind drops the hold, but the spin-up keeps frames busy until the first byte time.
    ask_for(std::vector<uint8_t>(10, 0xFF));
    frames(2);
    // The rewind drops the hold. Frames stay busy until fds_auto_note_scan reports the first byte
    // time; only the frame after it is idle.
    fds_auto_note_rewind();
    frames(1);
    EXPECT_TRUE(fds_auto_disk_busy());
    frames(3);
    EXPECT_TRUE(fds_auto_disk_busy());
    fds_auto_note_scan();
    frames(1);
    EXPECT_FALSE(fds_auto_disk_busy());
}

// Transfer activity arms the fallback. On the 20th frame that has a status read, the side is
// ejected; ten frames later the same side goes back in (a reinsert). The next run of 20 polled
// frames inserts the following side instead, and counts a swap.
TEST(FdsAuto, FallbackSwapPutsTheSideBackThenTheNext) {
    setup(test_two_sides(), true);
    fds_auto_note_transfer();
    frames(1);  // activity arms the fallback
    EXPECT_EQ(fds_auto.armed, 1);
    for (int i = 0; i < 19; ++i) {
        fds_auto_note_status_read();
        frames(1);
    }
    EXPECT_EQ(fds_inserted_side(), 0);
    fds_auto_note_status_read();
    frames(1);  // the 20th polled frame: eject at once
    EXPECT_EQ(fds_inserted_side(), -1);
    frames(9);
    EXPECT_EQ(fds_inserted_side(), -1);
    frames(1);
    EXPECT_EQ(fds_inserted_side(), 0);
    fds_auto_report rep;
    fds_auto_status(&rep);
    EXPECT_EQ(rep.reinserts, 1u);

    fds_auto_note_transfer();
    frames(1);
    for (int i = 0; i < 20; ++i) {
        fds_auto_note_status_read();
        frames(1);
    }
    frames(10);
    EXPECT_EQ(fds_inserted_side(), 1);
    fds_auto_status(&rep);
    EXPECT_EQ(rep.swaps, 1u);
}

// Two runs of 15 polled frames, with 31 quiet frames between them, never reach 20 in a row. The
// side stays in and step stays 0.
TEST(FdsAuto, QuietFramesDisarmThePollCount) {
    setup(test_two_sides(), true);
    fds_auto_note_transfer();
    frames(1);
    for (int i = 0; i < 15; ++i) {
        fds_auto_note_status_read();
        frames(1);
    }
    frames(31);  // long enough without polling: the count starts over
    for (int i = 0; i < 15; ++i) {
        fds_auto_note_status_read();
        frames(1);
    }
    EXPECT_EQ(fds_inserted_side(), 0);
    EXPECT_EQ(fds_auto.step, 0);
}

// Turning auto-swap off while a matched swap is holding inserts the pending side at once and
// returns step to 0.
TEST(FdsAuto, SwitchingOffMidSwapPutsTheDiskIn) {
    const auto sides = test_two_sides();
    setup(sides, true);
    ask_for(test_disk_id(sides[1]));
    frames(1);
    ASSERT_EQ(fds_inserted_side(), -1);
    fds_auto_settings s{};
    s.id_check = ANCHOR;
    fds_auto_configure(&s);
    EXPECT_EQ(fds_inserted_side(), 1);
    EXPECT_EQ(fds_auto.step, 0);
    EXPECT_EQ(test_ring_events({"fds.hle"}).back(), "fds.hle config auto_swap=0 fast_load=0 id_check=E445");
}

// fds_auto_reset clears counters such as swaps but keeps the configured settings, and it logs the
// config line again.
TEST(FdsAuto, ResetKeepsTheSettings) {
    setup(test_two_sides(), true);
    fds_auto.swaps = 4;
    fds_auto_reset();
    EXPECT_EQ(fds_auto.auto_swap, 1);
    EXPECT_EQ(fds_auto.id_check, ANCHOR);
    EXPECT_EQ(fds_auto.swaps, 0u);
    EXPECT_EQ(test_ring_events({"fds.hle"}), std::vector<std::string>{"fds.hle config auto_swap=1 fast_load=1 id_check=E445"});
}
