// The disk drive and its registers, stepped cycle by cycle without the CPU.
#include <gtest/gtest.h>

#include <cstring>

#include "runner/cyc/machine/event_ring.h"
#include "runner/cyc/machine/fds.h"
#include "runner/cyc/machine/machine_state.h"
#include "tests/machine/fds_test_disk.h"

namespace {

// Bits written to $4025 in these tests. HORIZONTAL selects the mirroring. RW starts a block
// transfer in read or write mode, and CRC makes the following byte times handle the CRC.
enum : uint8_t { MOTOR = 0x01, RESET = 0x02, READ = 0x04, HORIZONTAL = 0x08, CRC = 0x10, RW = 0x40, IRQ = 0x80 };

// The drive's registers live in the cart's board state.
fds_regs& R() { return cart.regs.fds; }

// v starts as the open-bus value bus, and the register read must claim the address. In $4032, bits
// the drive does not drive keep their value from bus (0xF8 gives 0xFA).
uint8_t rd(uint16_t address, uint8_t bus = 0) {
    uint8_t v = bus;
    EXPECT_TRUE(fds_read_register(address, &v)) << std::hex << address;
    return v;
}
void wr(uint16_t address, uint8_t value) { fds_write_register(address, value); }

void steps(int n) {
    for (int i = 0; i < n; ++i) fds_step();
}

// Runs cycles until the next byte time has happened; returns the cycles taken.
int next_byte() {
    const uint32_t pos = R().position;
    for (int n = 1; n <= 60000; ++n) {
        fds_step();
        if (R().position != pos || R().at_end) return n;
    }
    ADD_FAILURE() << "no byte time";
    return -1;
}

// Parks the head, starts the motor and runs the rewind up to the first byte time.
void spin_up(uint8_t ctrl) {
    wr(0x4025, 0);
    steps(2);
    wr(0x4025, ctrl);
    next_byte();
}

std::vector<uint8_t> two_sided() { return test_fds_image(test_two_sides(), true); }

// Returns the side's working bytes; the length is discarded.
const uint8_t* stream(uint32_t side) {
    uint32_t len = 0;
    return fds_side_data(side, &len);
}

}  // namespace

// After three steps with the motor off, the head is at its end. The first step with the motor on
// rewinds and loads a 50000-step delay. The first byte comes 50001 steps later, and each byte
// after it takes 150 steps.
TEST(FdsDrive, RewindAndByteTiming) {
    test_load_drive(two_sided());
    wr(0x4025, 0);
    steps(3);
    EXPECT_EQ(R().end_of_head, 1);
    wr(0x4025, MOTOR | READ);
    fds_step();  // the rewind
    EXPECT_EQ(R().delay, 50000u);
    EXPECT_EQ(R().position, 0u);
    EXPECT_EQ(next_byte(), 50001);
    EXPECT_EQ(R().scanning, 1);
    EXPECT_EQ(next_byte(), 150);
    EXPECT_EQ(next_byte(), 150);
    EXPECT_EQ(test_ring_events({"fds.rewind", "fds.ready"}),
              (std::vector<std::string>{"fds.rewind delay=50000", "fds.ready pos=0"}));
}

TEST(FdsDrive, TransferResetHoldsTheHeadUntilScanning) {
    test_load_drive(two_sided());
    wr(0x4025, 0);
    steps(2);
    // Holding RESET keeps the head at its end and not scanning, however long the motor runs.
    // Clearing it costs 50002 steps: one rewind step, the 50000 delay, and the byte time.
    wr(0x4025, MOTOR | RESET | READ);
    steps(60000);
    EXPECT_EQ(R().scanning, 0);
    EXPECT_EQ(R().end_of_head, 1);
    wr(0x4025, MOTOR | READ);
    EXPECT_EQ(next_byte(), 50002);  // the rewind cycle, the delay, the byte time
}

TEST(FdsDrive, Timer) {
    test_load_drive(two_sided());
    wr(0x4020, 0);
    wr(0x4021, 0);
    // With repeat set and a reload of 0, the timer fires on every step. Reading bit 0 of $4030
    // reports the interrupt and clears it.
    wr(0x4022, 0x03);  // reload 0, repeat: fires every cycle
    for (int i = 0; i < 3; ++i) {
        fds_step();
        EXPECT_EQ(R().timer_irq, 1);
        EXPECT_EQ(rd(0x4030) & 1, 1);
        EXPECT_EQ(R().timer_irq, 0);
    }
    wr(0x4020, 4);
    // Without repeat, a reload of 4 counts down for five steps, fires once, and clears
    // irq_enabled.
    wr(0x4022, 0x02);  // reload 4, once: fires after 5 cycles and stops
    steps(4);
    EXPECT_EQ(R().timer_irq, 0);
    fds_step();
    EXPECT_EQ(R().timer_irq, 1);
    EXPECT_EQ(R().irq_enabled, 0);
    EXPECT_TRUE(fds_irq_pending());
    wr(0x4022, 0x00);  // disabling acknowledges
    EXPECT_FALSE(fds_irq_pending());
    // Without the disk registers the timer cannot start.
    wr(0x4023, 0x02);
    wr(0x4022, 0x02);
    EXPECT_EQ(R().irq_enabled, 0);
}

// In both CRC forms, the gap reads nothing until the transfer starts. The 0x80 mark raises no
// interrupt; the next byte (0x01) does, and reading $4031 clears it.
TEST(FdsDrive, ReadingABlockInBothCrcForms) {
    for (int32_t profile : {FDS_PROFILE_MESEN, FDS_PROFILE_MESEN2}) {
        SCOPED_TRACE(profile);
        test_load_drive(two_sided(), profile);
        spin_up(MOTOR | READ | IRQ);
        // The gap reads nothing until the block starts; the mark ends the gap
        // without an interrupt.
        wr(0x4025, MOTOR | READ | IRQ | RW);
        while (!R().transfer) next_byte();
        EXPECT_EQ(R().read_data, 0x80);
        EXPECT_EQ(R().disk_irq, 0);
        EXPECT_EQ(rd(0x4031), 0x80);
        next_byte();
        EXPECT_EQ(R().disk_irq, 1);
        EXPECT_EQ(rd(0x4031), 0x01);
        EXPECT_EQ(R().disk_irq, 0);
        std::string magic;
        for (int i = 0; i < 14; ++i) {
            next_byte();
            magic += char(rd(0x4031));
        }
        EXPECT_EQ(magic, "*NINTENDO-HVC*");
        // The rest of the header and its CRC, then the check one byte later.
        for (int i = 0; i < 41 + 2; ++i) next_byte();
        wr(0x4025, MOTOR | READ | IRQ | RW | CRC);
        next_byte();
        EXPECT_EQ(R().bad_crc, 0);
        EXPECT_EQ(rd(0x4030) & 0x10, 0);
        EXPECT_EQ(test_ring_events({"fds.crc"}), std::vector<std::string>{"fds.crc good acc=0000"});
    }
}

// Fixed CRC bytes fail the check; $4030 shows it only where the profile says.
TEST(FdsDrive, CrcErrorReporting) {
    // Each test_load_drive call here loads an image whose CRC bytes fail the check. Under MESEN,
    // $4030 bit 4 shows the error only when crc_check is on; under MESEN2 it never does; under
    // HARDWARE it always does.
    struct row {
        int32_t profile;
        bool crc_check;
        bool shown;
    } rows[] = {{FDS_PROFILE_MESEN, false, false},
                {FDS_PROFILE_MESEN, true, true},
                {FDS_PROFILE_MESEN2, false, false},
                {FDS_PROFILE_HARDWARE, false, true}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.profile);
        test_load_drive(two_sided(), r.profile, 0, false, 0, 1);
        fds_drv.crc_check = r.crc_check;
        spin_up(MOTOR | READ);
        wr(0x4025, MOTOR | READ | RW);
        while (!R().transfer) next_byte();
        // 56 block bytes plus 2 CRC bytes, the same count as in ReadingABlockInBothCrcForms.
        for (int i = 0; i < 56 + 2; ++i) next_byte();
        wr(0x4025, MOTOR | READ | RW | CRC);
        next_byte();
        EXPECT_EQ(R().bad_crc, 1);
        EXPECT_EQ((rd(0x4030) & 0x10) != 0, r.shown);
    }
}

// Writes a 2-byte block (mark, type 2, count) with its CRC at position 10,
// then gap bytes, and returns the stream.
static void write_small_block(uint8_t count) {
    spin_up(MOTOR);  // write mode, rw_start clear: position 0 already stored a zero
    while (R().position < 10) next_byte();
    wr(0x4024, 0x80);
    wr(0x4025, MOTOR | RW);
    next_byte();
    wr(0x4024, 0x02);
    next_byte();
    wr(0x4024, count);
    next_byte();
    wr(0x4025, MOTOR | RW | CRC);
    next_byte();
    next_byte();
    wr(0x4025, MOTOR);
    next_byte();
    wr(0x4025, 0);
    fds_step();
}

TEST(FdsDrive, WritingABlockInBothCrcForms) {
    const uint8_t block[3] = {0x80, 0x02, 0x07};
    // The expected CRC runs from 0 over the three block bytes and is stored low byte first after
    // them.
    const uint16_t crc = fds_crc16_buffer(0, block, 3);
    for (int32_t profile : {FDS_PROFILE_MESEN, FDS_PROFILE_MESEN2}) {
        SCOPED_TRACE(profile);
        test_load_drive(two_sided(), profile);
        write_small_block(0x07);
        const uint8_t* s = stream(0);
        const uint8_t expect[6] = {0x80, 0x02, 0x07, uint8_t(crc), uint8_t(crc >> 8), 0};
        EXPECT_EQ(0, std::memcmp(s + 10, expect, 6));
        // Five bytes differ from the blank side: three block bytes and two CRC bytes. The
        // generation rises with them.
        EXPECT_EQ(fds_disk_writes(), 5u);
        EXPECT_EQ(fds_disk_generation(), 5u);
        EXPECT_NE(fds_drv.write_hash, 0u);
        EXPECT_EQ(test_ring_events({"fds.wblock", "fds.wrun"}),
                  (std::vector<std::string>{"fds.wblock side=0 code=2 mark=10 length=5",
                                            "fds.wrun side=0 from=0 stored=16 changed=5"}));
    }
}

TEST(FdsDrive, WriteAtMesenLandsTwoBytesBehind) {
    // With the option this call sets, each written byte lands two positions early (8 to 10 instead
    // of 10 to 12), and the run stores 14 bytes instead of 16.
    test_load_drive(two_sided(), FDS_PROFILE_MESEN, 0, false, 1);
    write_small_block(0x07);
    const uint8_t* s = stream(0);
    EXPECT_EQ(s[8], 0x80);
    EXPECT_EQ(s[9], 0x02);
    EXPECT_EQ(s[10], 0x07);
    EXPECT_EQ(test_ring_events({"fds.wrun"}), std::vector<std::string>{"fds.wrun side=0 from=0 stored=14 changed=5"});
}

// In write mode without RW, 20 byte times store zeros over zeros. 21 bytes are stored (position 0
// at spin-up plus 20), none change, and so neither writes nor the generation move.
TEST(FdsDrive, RewritingIdenticalBytesChangesNothing) {
    test_load_drive(two_sided());
    spin_up(MOTOR);
    for (int i = 0; i < 20; ++i) next_byte();
    wr(0x4025, 0);
    fds_step();
    EXPECT_EQ(fds_disk_writes(), 0u);
    EXPECT_EQ(fds_disk_generation(), 0u);
    EXPECT_EQ(test_ring_events({"fds.wrun"}), std::vector<std::string>{"fds.wrun side=0 from=0 stored=21 changed=0"});
}

// On a protected disk, nothing is stored and no write events are logged; $4032 bit 2 reports the
// protection.
TEST(FdsDrive, WriteProtectedDiskKeepsItsBytes) {
    test_load_drive(two_sided(), FDS_PROFILE_MESEN, 0, true);
    write_small_block(0x07);
    EXPECT_EQ(stream(0)[10], 0);
    EXPECT_EQ(fds_disk_writes(), 0u);
    EXPECT_TRUE(test_ring_events({"fds.wrun", "fds.wblock"}).empty());
    EXPECT_EQ(rd(0x4032) & 0x04, 0x04);
}

// With the disk in and not scanning, bit 1 is set. Scanning clears all three low bits, and an
// empty drive sets them all (0x07).
TEST(FdsDrive, DriveStatus4032) {
    test_load_drive(two_sided());
    EXPECT_EQ(rd(0x4032, 0xF8), 0xF8 | 0x02);  // disk in, not scanning
    spin_up(MOTOR | READ);
    EXPECT_EQ(rd(0x4032), 0x00);
    EXPECT_TRUE(fds_eject());
    EXPECT_EQ(rd(0x4032), 0x07);
}

TEST(FdsDrive, EndOfSideByProfile) {
    struct row {
        int32_t profile;
        bool irq;
        uint8_t end_bit;
    } rows[] = {{FDS_PROFILE_MESEN, false, 0}, {FDS_PROFILE_MESEN2, true, 0}, {FDS_PROFILE_HARDWARE, true, 0x40}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.profile);
        test_load_drive(two_sided(), r.profile);
        spin_up(MOTOR | READ | IRQ);
        // The head is moved to the last byte. One byte time reaches the end and stops the motor;
        // the interrupt and $4030 bit 6 then follow the profile, and the next step parks the head.
        uint32_t len = 0;
        fds_side_data(0, &len);
        R().position = len - 1;
        next_byte();
        EXPECT_EQ(R().motor_on, 0);
        EXPECT_EQ(R().disk_irq, r.irq);
        EXPECT_EQ(rd(0x4030) & 0x40, r.end_bit);
        fds_step();
        EXPECT_EQ(R().end_of_head, 1);
    }
}

// Profiles 3, 7, -1 and INT32_MIN all read $4030 exactly as MESEN does: with an open bus of 0xFF,
// that is 0x2C.
TEST(FdsDrive, ProfileOutsideTheTableActsAsMesen) {
    test_load_drive(two_sided());
    const uint8_t mesen = rd(0x4030, 0xFF);
    EXPECT_EQ(mesen, 0x2C);
    for (int32_t p : {3, 7, -1, INT32_MIN}) {
        fds_drv.profile = p;
        EXPECT_EQ(rd(0x4030, 0xFF), mesen) << p;
    }
}

TEST(FdsDrive, RegisterDecode) {
    test_load_drive(two_sided());
    // $4025 bit 3 chooses horizontal mirroring, and clearing it gives vertical.
    wr(0x4025, 0x08);
    EXPECT_EQ(cart.mirroring, MIRROR_HORIZONTAL);
    wr(0x4025, 0x00);
    EXPECT_EQ(cart.mirroring, MIRROR_VERTICAL);
    wr(0x4026, 0x81);
    EXPECT_EQ(rd(0x4033), 0x81);
    fds_drv.profile = FDS_PROFILE_HARDWARE;
    // Under the HARDWARE profile, $4033 bit 7 shows the transfer reset being clear. Writing RESET
    // drops it: 0x81 becomes 0x01.
    EXPECT_EQ(rd(0x4033), 0x81);  // transfer reset clear: bit 7 set
    wr(0x4025, RESET);
    EXPECT_EQ(rd(0x4033), 0x01);
    // With the disk registers off, $4024-$4026 are ignored and $4030 is open bus.
    wr(0x4023, 0x00);
    wr(0x4026, 0x00);
    EXPECT_EQ(R().ext_out, 0x81);
    uint8_t v = 0x55;
    EXPECT_FALSE(fds_read_register(0x4030, &v));
    EXPECT_FALSE(fds_read_register(0x4034, &v));
}

TEST(FdsDrive, EjectInsertAndReplace) {
    test_load_drive(two_sided());
    // An insert is refused while a side is in the drive, and so is replacing the inserted side. A
    // second eject fails, and inserting an index outside 0 to 1 fails.
    EXPECT_FALSE(fds_insert(1));  // occupied
    spin_up(MOTOR | READ);
    uint32_t len = 0;
    const uint8_t* s0 = fds_side_data(0, &len);
    std::vector<uint8_t> copy(s0, s0 + len);
    EXPECT_FALSE(fds_replace_side(0, copy.data(), len));
    EXPECT_TRUE(fds_eject());
    EXPECT_FALSE(fds_eject());
    EXPECT_TRUE(fds_replace_side(0, copy.data(), len));
    EXPECT_FALSE(fds_insert(2));
    EXPECT_FALSE(fds_insert(-1));
    EXPECT_TRUE(fds_insert(1));
    EXPECT_EQ(fds_inserted_side(), 1);
    EXPECT_EQ(test_ring_events({"fds.side"}),
              (std::vector<std::string>{"fds.side side 0 inserted (power-on)", "fds.side ejected",
                                        "fds.side side 1 inserted"}));
}

TEST(FdsDriveState, RoundTrip) {
    test_load_drive(two_sided(), FDS_PROFILE_MESEN2, 1);
    const size_t size = fds_disk_state_save(nullptr, 0);
    uint32_t len0 = 0, len1 = 0;
    fds_side_data(0, &len0);
    fds_side_data(1, &len1);
    // The blob has a 96-byte header, then for each side 12 bytes followed by its working bytes.
    EXPECT_EQ(size, 96 + 12 + len0 + 12 + len1);
    std::vector<uint8_t> blob(size);
    EXPECT_EQ(fds_disk_state_save(blob.data(), blob.size()), size);

    std::vector<uint8_t> grown(stream(1), stream(1) + len1);
    grown[100] = 0x42;
    grown.push_back(9);
    ASSERT_TRUE(fds_replace_side(1, grown.data(), uint32_t(grown.size())));
    ASSERT_TRUE(fds_eject());
    const uint64_t generation = fds_disk_generation();

    // Passing false only checks the blob, so side 1 keeps the change. Passing true restores side
    // 1's bytes and length, reinserts the saved side, zeroes write_hash and bumps the generation
    // by one.
    EXPECT_TRUE(fds_disk_state_load(blob.data(), blob.size(), false));
    EXPECT_EQ(stream(1)[100], 0x42);  // a check only
    EXPECT_TRUE(fds_disk_state_load(blob.data(), blob.size(), true));
    uint32_t len = 0;
    EXPECT_EQ(fds_side_data(1, &len)[100], 0);
    EXPECT_EQ(len, len1);
    EXPECT_EQ(fds_inserted_side(), 1);
    EXPECT_EQ(fds_drv.write_hash, 0u);
    EXPECT_EQ(fds_disk_generation(), generation + 1);
}

// A blob that does not fit is refused before anything changes.
TEST(FdsDriveState, Refusals) {
    test_load_drive(two_sided());
    std::vector<uint8_t> good(fds_disk_state_save(nullptr, 0));
    fds_disk_state_save(good.data(), good.size());
    // Offsets read by these rows: options at 0, boot side at 16, side count at 20, and the
    // inserted side as four bytes at 24 (byte 27 at 0x80 makes it below -1). The first side record
    // starts at 96, with its load-time length at +0, CRC at +4 and working length at +8.
    const size_t side0 = 96;
    auto with = [&good](size_t at, uint8_t value) {
        std::vector<uint8_t> b = good;
        b[at] = value;
        return b;
    };
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    std::vector<uint8_t> cut(good.begin(), good.end() - 1);

    struct row {
        const char* name;
        std::vector<uint8_t> blob;
    } rows[] = {
        {"shorter than the header", std::vector<uint8_t>(good.begin(), good.begin() + 95)},
        {"other side count", with(20, 3)},
        {"other options", with(0, 1)},
        {"other boot side", with(16, 1)},
        {"inserted past the sides", with(24, 2)},
        {"inserted below -1", with(27, 0x80)},
        {"load-time length differs", with(side0, good[side0] ^ 1)},
        {"load-time CRC differs", with(side0 + 4, good[side0 + 4] ^ 1)},
        {"empty working stream", [&] {
             std::vector<uint8_t> b = good;
             std::memset(&b[side0 + 8], 0, 4);
             return b;
         }()},
        {"a trailing byte", trailing},
        {"cut short", cut},
    };
    uint32_t len = 0;
    // The comma expression fills len before it is read.
    const std::vector<uint8_t> before(stream(0), stream(0) + (fds_side_data(0, &len), len));
    // Ejected first, so every refused load must leave the drive empty, side 0's bytes the same and
    // the generation at 0.
    ASSERT_TRUE(fds_eject());
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(fds_disk_state_load(r.blob.data(), r.blob.size(), true));
        EXPECT_EQ(fds_inserted_side(), -1);
        EXPECT_EQ(std::vector<uint8_t>(stream(0), stream(0) + len), before);
        EXPECT_EQ(fds_disk_generation(), 0u);
    }
    EXPECT_TRUE(fds_disk_state_load(good.data(), good.size(), true));
}

TEST(FdsDriveState, RestoreKeepsTheLiveSides) {
    test_load_drive(two_sided());
    std::vector<uint8_t> block(fds_drive_size());
    fds_drive_save(block.data());
    fds_side* live = fds_drv.sides;
    // fds_drive_restore keeps the live sides pointer and count over whatever bytes 24 to 35 hold,
    // but it does take the inserted side from bytes 36 to 39.
    std::memset(block.data() + 24, 0xEE, 12);  // a stale pointer and count
    block[36] = 0xFF, block[37] = 0xFF, block[38] = 0xFF, block[39] = 0xFF;  // inserted -1
    fds_drive_restore(block.data());
    EXPECT_EQ(fds_drv.sides, live);
    EXPECT_EQ(fds_side_count(), 2u);
    EXPECT_EQ(fds_inserted_side(), -1);
}

TEST(FdsDrive, DumpLines) {
    test_load_drive(two_sided(), FDS_PROFILE_MESEN2);
    wr(0x4020, 0x34);
    wr(0x4021, 0x12);
    wr(0x4026, 0x5A);
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    fds_dump_state(f);
    std::rewind(f);
    std::vector<std::string> lines;
    char line[512];
    while (std::fgets(line, sizeof line, f)) lines.emplace_back(line);
    std::fclose(f);
    // The dump has 30 lines. The register writes above appear in the reload line (low byte from
    // $4020, high from $4021) and in the ext_out line.
    ASSERT_EQ(lines.size(), 30u);
    EXPECT_EQ(lines[0], "fds.side 0\n");
    EXPECT_EQ(lines[1], "fds.profile 1\n");
    EXPECT_EQ(lines[2], "fds.irq_reload 1234\n");
    EXPECT_EQ(lines[6], "fds.disk_regs 1\n");
    EXPECT_EQ(lines[10], "fds.ext_out 5A\n");
    EXPECT_EQ(lines[24], "fds.disk_writes 0\n");
    EXPECT_EQ(lines[25], "fds.vol speed=0 gain=0 off=0 inc=0 freq=000 timer=0\n");
    EXPECT_EQ(lines[27].substr(0, 29), "fds.sound master_speed=E8 env");
    EXPECT_EQ(lines[28].substr(0, 12), "fds.wave 00 ");
    EXPECT_EQ(lines[29], "fds.mod_table " + std::string(64, '0') + "\n");
}
