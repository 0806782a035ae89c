// The Bandai serial EEPROMs driven bit by bit: I2C start and stop rules,
// page writes with their 8949-cycle delay, reads, refused device bytes, and
// the Datach pair sharing one data line.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runner/cyc/machine/bandai_eeprom.h"
#include "runner/cyc/machine/rom_image.h"
#include "tests/machine/i2c_master.h"

namespace {

// Wraps the chip in a test bus master. Each SCL/SDA change the master makes goes to eeprom_clock
// along with the master's cycle count. The callback returns whether the chip's out field is
// nonzero, and that is what the master reads back. The lambda holds the raw pointer, so the chip
// must outlive the master.
i2c_master master_for(eeprom_24cxx* e) {
    i2c_master m;
    m.lines = [e](uint8_t scl, uint8_t sda, uint64_t now) {
        eeprom_clock(e, scl, sda, now);
        return e->out != 0;
    };
    return m;
}

class Eeprom : public ::testing::Test {
protected:
    eeprom_24cxx chip{};
    // Every test starts from a chip reset to 256 bytes; tests that need another size reset it
    // again themselves.
    void SetUp() override { eeprom_reset(&chip, 256); }
};

// 0xA0 selects a write, 0x05 is the word address, and four bytes follow: 0x11 goes to 5, 0x22 to 6
// and 0x33 to 7, while 0x44 wraps back to 4. So the page here spans 4 to 7, and bytes 3 and 8 keep
// their reset value 0xFF.
TEST_F(Eeprom, PageWriteWrapsInsideItsPageAndLandsAfterTheWriteDelay) {
    i2c_master m = master_for(&chip);
    m.start();
    EXPECT_TRUE(m.write_byte(0xA0));
    EXPECT_TRUE(m.write_byte(0x05));
    for (uint8_t b : {0x11, 0x22, 0x33, 0x44}) EXPECT_TRUE(m.write_byte(b));
    m.stop();
    // The master's clock is already one cycle past the stop's last line change, so the stop is
    // taken as m.now - 1.
    const uint64_t stop_cycle = m.now - 1;
    EXPECT_EQ(chip.commit_cycle, stop_cycle + EEPROM_WRITE_CYCLES);
    EXPECT_EQ(chip.data[4], 0xFF) << "stored before the write delay";

    // One cycle early nothing is stored. At the due cycle the page lands and commit_cycle goes
    // back to 0, meaning no write is pending.
    eeprom_commit_write(&chip, stop_cycle + EEPROM_WRITE_CYCLES - 1);
    EXPECT_EQ(chip.data[4], 0xFF);
    eeprom_commit_write(&chip, stop_cycle + EEPROM_WRITE_CYCLES);
    const uint8_t expected[4] = {0x44, 0x11, 0x22, 0x33};
    EXPECT_EQ(0, std::memcmp(chip.data + 4, expected, 4));
    EXPECT_EQ(chip.data[3], 0xFF);
    EXPECT_EQ(chip.data[8], 0xFF);
    EXPECT_EQ(chip.commit_cycle, 0u);
}

TEST_F(Eeprom, BusyChipIgnoresATransferUntilTheDelayHasPassed) {
    i2c_master m = master_for(&chip);
    m.start();
    m.write_byte(0xA0);
    m.write_byte(0x10);
    m.write_byte(0x5A);
    m.stop();
    const uint64_t due = chip.commit_cycle;

    m.start();
    // While a write is pending, the chip refuses the device byte and stays in state 0.
    EXPECT_FALSE(m.write_byte(0xA0)) << "acknowledged while busy";
    m.stop();
    EXPECT_EQ(chip.state, 0);

    m.wait(due - m.now);  // the first line change at the due cycle stores the page
    m.start();
    // The start alone has stored the page before any byte is sent, and the chip acknowledges
    // again.
    EXPECT_EQ(chip.data[0x10], 0x5A);
    EXPECT_TRUE(m.write_byte(0xA0));
}

TEST_F(Eeprom, RandomAndSequentialReads) {
    // Each address holds its own number XOR 0xA5, so every byte read shows which address it came
    // from.
    for (int i = 0; i < 256; ++i) chip.data[i] = uint8_t(i ^ 0xA5);
    i2c_master m = master_for(&chip);
    m.start();
    // A write that carries only a word address sets the address pointer; the repeated start then
    // turns the transfer into a read from there.
    ASSERT_TRUE(m.write_byte(0xA0));
    ASSERT_TRUE(m.write_byte(0xFE));
    m.start();  // repeated start, now reading from $FE
    ASSERT_TRUE(m.write_byte(0xA1));
    EXPECT_EQ(m.read_byte(true), 0xFE ^ 0xA5);
    EXPECT_EQ(m.read_byte(true), 0xFF ^ 0xA5);
    EXPECT_EQ(m.read_byte(false), 0x00 ^ 0xA5) << "address wraps at the end";
    m.stop();
    // After the last read without acknowledge and the stop, the chip is idle and has released its
    // output.
    EXPECT_EQ(chip.state, 0);
    EXPECT_EQ(chip.out, 0);
}

TEST_F(Eeprom, DeviceBytesThatAreNotTheChipGetNoAcknowledge) {
    const struct {
        uint8_t device;
        bool acked;
    } cases[] = {{0xA0, true}, {0xA1, true}, {0xA2, false}, {0xAE, false}, {0xB0, false}, {0x20, false}};
    // SetUp runs again for each case, so a refused byte cannot leave state behind for the next
    // one. Only 0xA0 and 0xA1 are accepted; 0xA2 and 0xAE differ in bits 1 to 3, 0xB0 in bit 4 and
    // 0x20 in bit 7.
    for (const auto& c : cases) {
        SetUp();
        i2c_master m = master_for(&chip);
        m.start();
        EXPECT_EQ(m.write_byte(c.device), c.acked) << std::hex << int(c.device);
        if (!c.acked) {
            EXPECT_EQ(chip.state, 0) << std::hex << int(c.device);
        }
        m.stop();
    }
}

// A 128-byte chip takes no device code: bits 1 to 7 of the first byte are the word address and bit
// 0 chooses read. So 0x0B is word 5, read, which returns data[5] = 6 and then data[6] = 7.
TEST_F(Eeprom, TwentyFourC01TakesTheWordAddressInItsFirstByte) {
    eeprom_reset(&chip, 128);
    for (int i = 0; i < 128; ++i) chip.data[i] = uint8_t(i + 1);
    i2c_master m = master_for(&chip);
    m.start();
    ASSERT_TRUE(m.write_byte(0x0B));  // word 5, read
    EXPECT_EQ(m.read_byte(true), 6);
    EXPECT_EQ(m.read_byte(false), 7);
    m.stop();

    m.start();
    // 0x7F << 1 | 1 is 0xFF. Word 127 holds 128, and the next read wraps to word 0, which holds 1.
    ASSERT_TRUE(m.write_byte(0x7F << 1 | 1));  // last word: a sequential read wraps to 0
    EXPECT_EQ(m.read_byte(true), 128);
    EXPECT_EQ(m.read_byte(false), 1);
    m.stop();

    m.start();
    ASSERT_TRUE(m.write_byte(0x7E << 1));  // word $7E, write
    EXPECT_TRUE(m.write_byte(0xC3));
    m.stop();
    // m.now plus the delay is past this stop's due cycle, so this call stores the byte.
    eeprom_commit_write(&chip, m.now + EEPROM_WRITE_CYCLES);
    EXPECT_EQ(chip.data[0x7E], 0xC3);
}

TEST_F(Eeprom, AStartDuringAWriteDropsTheBytesNotYetStopped) {
    i2c_master m = master_for(&chip);
    m.start();
    m.write_byte(0xA0);
    m.write_byte(0x20);
    m.write_byte(0x77);
    // The start comes after a data byte but before any stop, so no write is scheduled, and even a
    // later commit finds data[0x20] at its reset value.
    m.start();
    m.stop();
    EXPECT_EQ(chip.commit_cycle, 0u);
    eeprom_commit_write(&chip, m.now + EEPROM_WRITE_CYCLES);
    EXPECT_EQ(chip.data[0x20], 0xFF);
}

TEST_F(Eeprom, AbsentChipDoesNothing) {
    // Size 0 makes the chip absent: the device byte goes unacknowledged and the state never leaves
    // 0.
    eeprom_reset(&chip, 0);
    i2c_master m = master_for(&chip);
    m.start();
    EXPECT_FALSE(m.write_byte(0xA0));
    EXPECT_EQ(chip.state, 0);
}

// The Datach pair: the unit's 24C02 clocked by ctrl bit 5, the cartridge's
// 24C01 by bit 3 of reg[bank_select]; SDA from ctrl bit 6 or 7, shared.
class DatachPair : public ::testing::Test {
protected:
    // The whole cart is zeroed and both chips are reset: entry 0 as 256 bytes, the unit's 24C02,
    // and entry 1 as 128 bytes, the cartridge's 24C01. hw.cycles starts at 1.
    void SetUp() override {
        std::memset(&cart, 0, sizeof cart);
        eeprom_reset(&cart.eeprom[0], 256);
        eeprom_reset(&cart.eeprom[1], 128);
        hw.cycles = 1;
    }
    // Zeroing the cart again keeps the pair's state from reaching later tests.
    void TearDown() override { std::memset(&cart, 0, sizeof cart); }
};

TEST_F(DatachPair, EachChipAnswersOnItsOwnClock) {
    cart.eeprom[0].data[0x40] = 0x5C;
    cart.eeprom[1].data[0x09] = 0x3E;

    i2c_master unit = datach_master(true);
    unit.start();
    ASSERT_TRUE(unit.write_byte(0xA0));
    ASSERT_TRUE(unit.write_byte(0x40));
    unit.start();
    ASSERT_TRUE(unit.write_byte(0xA1));
    EXPECT_EQ(unit.read_byte(false), 0x5C);
    unit.stop();
    EXPECT_EQ(cart.eeprom[1].state, 0) << "the cartridge chip saw a transfer on the unit's clock";

    // With bank_select at 2 the game master reaches the cartridge chip. Its clock starts where the
    // unit's stopped, so cycle numbers keep rising across both transfers; 0x09 << 1 | 1 reads word
    // 9.
    cart.regs.bank_select = 2;
    i2c_master game = datach_master(false);
    game.now = unit.now;
    game.start();
    ASSERT_TRUE(game.write_byte(0x09 << 1 | 1));
    EXPECT_EQ(game.read_byte(false), 0x3E);
    game.stop();
    EXPECT_EQ(cart.eeprom[0].state, 0);
}

}  // namespace
