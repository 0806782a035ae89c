/*
 * Exercises the global event ring through its text dump. Each test records events with
 * event_record or event_record_ex, then compares the lines event_ring_dump writes, or the counters
 * event_ring_count and event_ring_total. The dump goes to a temporary file and is read back whole,
 * and records() drops the three header lines so that tests compare only record lines. Before each
 * test the fixture clears suppression, empties the ring and zeroes hw.cycles; event_ring_reset
 * also zeroes frame_counter, so a test's first record is index 0 in frame 0 at cycle 0.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "runner/cyc/machine/event_ring.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/native/frame_runner.h"

namespace {

// The file position after the dump equals the bytes written, which sizes the buffer. The file must
// be rewound before reading, and the buffer is cut to what fread actually returned. The default
// first and last take every frame.
std::string dump(uint32_t first = 0, uint32_t last = UINT32_MAX) {
    FILE* f = std::tmpfile();
    event_ring_dump(f, first, last);
    std::string out(static_cast<size_t>(std::ftell(f)), '\0');
    std::rewind(f);
    size_t n = std::fread(out.data(), 1, out.size(), f);
    out.resize(n);
    std::fclose(f);
    return out;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // getline drops each newline and adds no empty element after the last one.
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The record lines of a dump, without the three header lines.
std::vector<std::string> records() {
    std::vector<std::string> l = lines(dump());
    // Relies on the dump opening with three header lines; with fewer, l.begin() + 3 would run past
    // the end.
    return std::vector<std::string>(l.begin() + 3, l.end());
}

class EventRing : public ::testing::Test {
protected:
    void SetUp() override {
        event_ring_set_suppressed(false);
        event_ring_reset();
        hw.cycles = 0;
    }
};

TEST_F(EventRing, EmptyDumpHasOnlyTheHeader) {
    // Even when empty, the dump states the capacity of 1048576 records, which the wrap test uses
    // as EVENT_RING_CAPACITY.
    EXPECT_EQ(dump(),
              "# cyc event ring: 0 events recorded, 0 held (oldest index 0), capacity 1048576\n"
              "# totals since power-on (repeats included):\n"
              "# index frame cycle kind detail [xN folded repeats]\n");
}

TEST_F(EventRing, RecordsCarryCycleAndFrame) {
    hw.cycles = 12345;
    frame_counter = 7;
    event_record(EV_FDS_WRITE, 0x4025, 0x2E);
    // A record line is index, frame, cycle, kind name and detail. The second header line lists
    // each kind's total, here fds.write=1.
    EXPECT_EQ(records(), std::vector<std::string>{"0 7 12345 fds.write 4025 2E"});
    EXPECT_EQ(lines(dump())[1], "# totals since power-on (repeats included): fds.write=1");
}

TEST_F(EventRing, ChattyKindsFoldWithinAFrame) {
    for (int i = 0; i < 3; i++) event_record(EV_FDS_READ, 0x4031, 0x55);
    event_record(EV_RAM_INTERP, 0x0300, 2);
    event_record(EV_RAM_INTERP, 0x0302, 2);  // the PC may differ within one chunk
    event_record(EV_FDS_ENV, 0, 10);
    event_record(EV_FDS_ENV, 0, 11);         // b may differ
    event_record(EV_FDS_ENV, 1, 11);         // a differs: new record
    frame_counter = 1;
    event_record(EV_FDS_ENV, 1, 12);         // next frame: new record
    event_record(EV_FDS_WRITE, 0x4024, 1);
    event_record(EV_FDS_WRITE, 0x4024, 1);   // not a folding kind
    // Folding needs the same kind in the same frame, and for fds.env also the same a. b may
    // change, and the folded line shows the last b (gain=11 x2). For fds.env, a = 0 prints as
    // volume and 1 as mod. A new frame, or a kind that does not fold, starts a new record.
    EXPECT_EQ(records(), (std::vector<std::string>{
                             "0 0 0 fds.read 4031 55 x3",
                             "1 0 0 ram.interp pc=0300 chunk=0002 x2",
                             "2 0 0 fds.env volume gain=11 x2",
                             "3 0 0 fds.env mod gain=11",
                             "4 1 0 fds.env mod gain=12",
                             "5 1 0 fds.write 4024 01",
                             "6 1 0 fds.write 4024 01",
                         }));
    // Totals count every recorded event, so fds.read stands at 3 while the ring holds 7 records.
    EXPECT_EQ(event_ring_total(EV_FDS_READ), 3u);
    EXPECT_EQ(event_ring_count(), 7u);
}

TEST_F(EventRing, ThirdValueKindsPrintNoRepeatSuffix) {
    // For fds.save, bit 0 of a chooses saved or FAILED and the rest of a picks the reason. (2 <<
    // 1) | 1 is saved on eject and 4 << 1 is a failed timeout; the detail table's 0x0B, reason 5,
    // prints as ?. b prints as sides and c as bytes.
    event_record_ex(EV_FDS_SAVE, (2 << 1) | 1, 2, 65500);
    event_record_ex(EV_FDS_SAVE, 4 << 1, 1, 0);
    EXPECT_EQ(records(), (std::vector<std::string>{
                             "0 0 0 fds.save saved (eject) sides=2 bytes=65500",
                             "1 0 0 fds.save FAILED (timeout) sides=1 bytes=0",
                         }));
}

TEST_F(EventRing, SuppressedEventsLeaveNoTrace) {
    event_ring_set_suppressed(true);
    event_record(EV_FDS_READ, 0x4030, 0);
    event_record_ex(EV_MOD_CALL, 0x8000, 1, 10);
    event_ring_set_suppressed(false);
    // Suppression stops both event_record and event_record_ex from adding a record or a total.
    EXPECT_EQ(event_ring_count(), 0u);
    EXPECT_EQ(event_ring_total(EV_FDS_READ), 0u);
    EXPECT_EQ(event_ring_total(EV_MOD_CALL), 0u);
}

TEST_F(EventRing, KindsOutsideTheTableAreIgnored) {
    // Kind values past the table add nothing.
    event_record(33, 1, 2);
    event_record(0xFFFF, 1, 2);
    EXPECT_EQ(event_ring_count(), 0u);
}

TEST_F(EventRing, FrameRangeSelectsRecords) {
    for (uint32_t f = 0; f < 6; f++) {
        frame_counter = f;
        event_record(EV_FDS_READY, 0, f);
    }
    // Frames 0 to 5 get one record each, and the range includes both ends. So 3 to 3 gives the
    // three headers plus one record, and 2 to 4 gives three headers plus three records.
    std::vector<std::string> l = lines(dump(3, 3));
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[3], "3 3 0 fds.ready pos=3");
    EXPECT_EQ(lines(dump(2, 4)).size(), 6u);
}

TEST_F(EventRing, WrapsAndKeepsTheNewest) {
    // One record more than capacity, all in frame 0. fds.ready does not fold, so each call is its
    // own record; the first, index 0, is overwritten, which leaves indexes 1 to 1048576.
    const uint64_t n = EVENT_RING_CAPACITY + 1;
    for (uint64_t i = 0; i < n; i++) {
        hw.cycles = i;
        event_record(EV_FDS_READY, 0, static_cast<uint32_t>(i));
    }
    std::string text = dump();
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "# cyc event ring: 1048577 events recorded, 1048576 held (oldest index 1), capacity 1048576");
    std::vector<std::string> l = lines(text);
    EXPECT_EQ(l[3], "1 0 1 fds.ready pos=1");
    EXPECT_EQ(l.back(), "1048576 0 1048576 fds.ready pos=1048576");
    EXPECT_EQ(l.size(), 3u + EVENT_RING_CAPACITY);
}

TEST_F(EventRing, ResetClearsCountTotalsAndFrame) {
    frame_counter = 9;
    event_record(EV_FDS_IRQ, 0, 1);
    // Reset also zeroes frame_counter, which the other tests rely on.
    event_ring_reset();
    EXPECT_EQ(event_ring_count(), 0u);
    EXPECT_EQ(event_ring_total(EV_FDS_IRQ), 0u);
    EXPECT_EQ(frame_counter, 0u);
}

struct DetailCase {
    uint16_t kind, a;
    uint32_t b, c;
    const char* text;
};

// Worked fields from the cases: fds.byte keeps the byte in the top eight bits of b and the
// position in the rest, so 0xA5000123 is A5 at 291. Its a flags name the events, and a = 0 means a
// read. fds.crc prints only the low 16 bits, so 0xABCDEF shows CDEF. fds.span takes load_frames
// from a's low bits and fast from bit 15. fds.idbytes prints b's bytes low first, then c's, then
// a's, giving 01 to 0A.
TEST_F(EventRing, DetailTextPerKind) {
    const DetailCase cases[] = {
        {EV_FDS_IRQ, 0, 3, 0, "fds.irq timerdisk"},
        {EV_FDS_ACK, 0x4030, 1, 0, "fds.ack 4030 cleared=timer "},
        {EV_FDS_ACK, 0x4030, 3, 0, "fds.ack 4030 cleared=timer disk"},
        {EV_FDS_BYTE, 0x3F, 0xA5000123, 0, "fds.byte pos=291 wrote=A5 gap-end transfer irq crc stored"},
        {EV_FDS_BYTE, 0x00, 0x07000010, 0, "fds.byte pos=16 read=07"},
        {EV_FDS_MOTOR, 1, 0, 0, "fds.motor off (end of side)"},
        {EV_FDS_MOTOR, 0, 1, 0, "fds.motor on"},
        {EV_FDS_REWIND, 0, 1000, 0, "fds.rewind delay=1000"},
        {EV_FDS_END, 0, 65500, 0, "fds.end length=65500"},
        {EV_FDS_SIDE, 1, 0, 0, "fds.side side 0 inserted (power-on)"},
        {EV_FDS_SIDE, 2, 255, 0, "fds.side ejected (hle)"},
        {EV_FDS_SIDE, 0, 3, 0, "fds.side side 3 inserted"},
        {EV_FDS_CRC, 0, 0x1234, 0, "fds.crc good acc=1234"},
        {EV_FDS_CRC, 1, 0xABCDEF, 0, "fds.crc bad acc=CDEF"},
        {EV_FDS_WRUN, 5, 0x01000400, 16, "fds.wrun side=1 from=1024 stored=16 changed=5"},
        {EV_FDS_WBLOCK, 0x0203, 77, 4096, "fds.wblock side=2 code=3 mark=77 length=4096"},
        {EV_FDS_SAVE, 0x0B, 1, 9, "fds.save saved (?) sides=1 bytes=9"},
        {EV_FDS_LOAD, 0, 2, 100, "fds.load save-file sides=2 bytes=100"},
        {EV_FDS_LOAD, 1, 1, 50, "fds.load mesen-ips sides=1 bytes=50"},
        {EV_VIEW_VALID, 0x6000, 4, 0, "view.valid pc=6000 view=4"},
        {EV_VIEW_INVALID, 0x0301, 2, 0, "view.invalid store=0301 view=2"},
        {EV_VIEW_FRAME, 3, 10, 0, "view.frame entries=10 validated=3"},
        {EV_FDS_AUDIO, 7, 9, 0, "fds.audio wave_steps=9 mod_steps=7"},
        {EV_FDS_IDREQ, 0xE445, 0x5, 255, "fds.idreq id@E445 matches=5 drive=empty"},
        {EV_FDS_IDREQ, 0xE445, 0xA, 1, "fds.idreq id@E445 matches=A drive=1"},
        {EV_FDS_IDBYTES, 0x0A09, 0x04030201, 0x08070605, "fds.idbytes id=01 02 03 04 05 06 07 08 09 0A"},
        {EV_FDS_SPAN, 0x8000 | 40, 100, 12, "fds.span first=100 frames=12 load_frames=40 fast"},
        {EV_FDS_HLE, 1, 3, 0xE445, "fds.hle config auto_swap=1 fast_load=1 id_check=E445"},
        {EV_FDS_HLE, 4, 6, 1, "fds.hle ambiguous matches=6 drive=1"},
        {EV_FDS_HLE, 5, 0, 2, "fds.hle nomatch drive=2"},
        {EV_FDS_HLE, 9, 1, 3, "fds.hle cancel side=1 step=3"},
        {EV_FDS_HLE, 42, 1, 2, "fds.hle code=42 value=1 length=2"},
        {EV_MOD_HOOK, 0x8123, (3u << 16) | 2, 5, "mod.hook site=2 pc=8123 fired=5 handled=3"},
        {EV_MOD_CALL, 0x9000, 2, 300, "mod.call routine=9000 calls=2 instructions=300"},
        {EV_MOD_FAIL, 0x9000, 2, 7, "mod.fail routine=9000 stack instructions=7"},
        {EV_MOD_FAIL, 0x9000, 9, 7, "mod.fail routine=9000 ? instructions=7"},
        {EV_STATE, 2, 60, 0, "state refused frame=60 bytes=0"},
        {EV_STATE, 3, 60, 1, "state ? frame=60 bytes=1"},
        {EV_VIDEO, 320, 1, 1, "video width=320 mode=1 drawable=1"},
        {EV_NONE, 0x12, 0x345, 0, "none addr=0012 value=00000345"},
    };
    for (const DetailCase& c : cases) {
        event_ring_reset();
        // Each case runs alone after a reset, so its single record is index 0 in frame 0 at cycle
        // 0, and the expected text starts with 0 0 0.
        event_record_ex(c.kind, c.a, c.b, c.c);
        std::vector<std::string> r = records();
        ASSERT_EQ(r.size(), 1u) << c.text;
        std::string want = std::string("0 0 0 ") + c.text;
        // event_record_ex stores c in any kind; folding kinds then print it as repeats.
        EXPECT_EQ(r[0].substr(0, want.size()), want);
    }
}

}  // namespace
