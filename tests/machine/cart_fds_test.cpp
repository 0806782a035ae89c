// The Disk System's RAM adapter as the board framework presents it: reset
// banking, the 32 KB RAM at $6000-$DFFF with the RAM-view store hook, and the
// hand-off of registers and per-cycle work to the drive.
//
// This target links the framework without fds.cpp: the drive functions below
// record what the framework asks of them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runner/cyc/machine/cart.h"
#include "runner/cyc/machine/fds.h"
#include "runner/cyc/machine/ram_views.h"

namespace {

// Records every call the framework makes into the drive, and holds the values the fake drive
// returns.
struct fds_calls {
    int resets = 0;
    int disk_ticks = 0;
    std::vector<uint16_t> reads, writes, watched;
    std::vector<uint8_t> written_values;
    bool irq = false;
    double audio = 0.0;
    uint8_t read_value = 0;
} fake;

}  // namespace

// Defined outside the anonymous namespace so these fakes provide the drive's external functions to
// the framework.
bool fds_load_disk(const uint8_t*, size_t, const fds_load_options*) { return false; }
void fds_reset() { ++fake.resets; }
// Always claims the read and hands back read_value, so a test can see the drive's value reach the
// CPU.
bool fds_cpu_read(uint16_t address, uint8_t* value) {
    fake.reads.push_back(address);
    *value = fake.read_value;
    return true;
}
void fds_cpu_write(uint16_t address, uint8_t value) {
    fake.writes.push_back(address);
    fake.written_values.push_back(value);
}
void fds_disk_tick() { ++fake.disk_ticks; }
bool fds_irq_line() { return fake.irq; }
double fds_audio_sample() { return fake.audio; }
uint32_t fds_audio_clock() { return 0; }
// Fills all n requested levels with the current fake audio value.
void fds_audio_levels(uint32_t, uint32_t n, double* out) {
    for (uint32_t i = 0; i < n; ++i) out[i] = fake.audio;
}
void fds_auto_watch_read(uint16_t address) { fake.watched.push_back(address); }
// The board hooks mark the IRQ line for the APU, which is not linked here.
uint8_t apu_irq_dirty;

namespace {

// The cartridge block as the Disk System loader fills it before its reset.
class FdsAdapterTest : public ::testing::Test {
protected:
    // Frees buffers left by the previous test before the memset would lose their pointers. The 8
    // KB PRG, in two 4 KB banks, stands in for the BIOS, and CHR is 8 KB of RAM in eight 1 KB
    // banks. cart_reset runs last so that it applies banking to the filled block.
    void SetUp() override {
        fake = fds_calls{};
        cart_buffer_free(cart.prg);
        cart_buffer_free(cart.chr);
        std::memset(&cart, 0, sizeof cart);
        cart.header.prg_rom_size = 8192;
        cart.header.prg_ram_size = 32768;
        cart.header.chr_ram_size = 8192;
        cart.header.mapper = CART_MAPPER_FDS;
        cart.header.vertical = 1;
        cart.prg = cart_buffer_new(8192);
        // A varying pattern, so a read from the wrong offset is likely to return a different byte.
        for (int i = 0; i < 8192; ++i) cart.prg[i] = uint8_t(i * 7 + 3);
        cart.prg_size = 8192;
        cart.prg_banks = 2;
        cart.chr = cart_buffer_new(8192);
        cart.chr_size = 8192;
        cart.chr_banks = 8;
        cart.chr_is_ram = 1;
        cart.chr_ram_size = 8192;
        cart.mapper = CART_MAPPER_FDS;
        cart.prg_ram_size = 32768;
        cart.mirroring = MIRROR_VERTICAL;
        cart_reset();
    }
    // Clears code_byte_map and restores the original store hook, so the hook test leaves nothing
    // behind for later tests.
    void TearDown() override {
        cart_buffer_free(cart.prg);
        cart_buffer_free(cart.chr);
        std::memset(&cart, 0, sizeof cart);
        std::memset(code_byte_map, 0, sizeof code_byte_map);
        ram_store_hook = saved_hook;
    }
    // Captured when the fixture is built, before any test replaces the hook.
    ram_store_hook_fn saved_hook = ram_store_hook;

    // Each 4 KB slot's prg_off entry either flags RAM, in which case RAM is indexed with the
    // offset masked to 17 bits, or indexes PRG. Example: $8000 is slot 0, which maps RAM offset
    // 0x2000. $E000 is slot 6, which maps PRG offset 0.
    static uint8_t bus_read_high(uint16_t address) {  // what the bus does for $8000-$FFFF
        const uint32_t entry = cart.prg_off[(address >> 12) & 7];
        if (entry & PRG_OFF_RAM) return cart.prg_ram[(entry | (address & 0xFFF)) & 0x1FFFF];
        return cart.prg[entry | (address & 0xFFF)];
    }
};

TEST_F(FdsAdapterTest, ResetBanking) {
    // Slots 0 to 5 ($8000-$DFFF) continue the RAM at 0x2000 to 0x7000, after the part seen at
    // $6000-$7FFF, and slots 6 and 7 hold the BIOS. cart_reset calls fds_reset once.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(cart.prg_off[i], PRG_OFF_RAM | (0x2000u + uint32_t(i) * 0x1000)) << i;
    EXPECT_EQ(cart.prg_off[6], 0x0000u);
    EXPECT_EQ(cart.prg_off[7], 0x1000u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(cart.chr_off[i], uint32_t(i) * 1024) << i;
        EXPECT_EQ(cart.chr_writable[i], 1) << i;
    }
    EXPECT_EQ(fake.resets, 1);
    EXPECT_EQ(cart.is_fds, 1);
    EXPECT_EQ(cart.needs_m2, 0);
    EXPECT_EQ(cart.mirroring, MIRROR_VERTICAL);
    EXPECT_EQ(cart.prg_ram_present, 1);
    EXPECT_TRUE(cart_default_output_stage());
    EXPECT_FALSE(cart_is_prg_rom(0xDFFF));
    EXPECT_TRUE(cart_is_prg_rom(0xE000));
}

TEST_F(FdsAdapterTest, VectorsComeFromTheBios) {
    // The vectors at $FFFA-$FFFD reach PRG offsets 0x1FFA-0x1FFD through slot 7, which starts at
    // PRG offset 0x1000.
    cart.prg[0x1FFA] = 0x18;
    cart.prg[0x1FFB] = 0xE1;
    cart.prg[0x1FFC] = 0x24;
    cart.prg[0x1FFD] = 0xEE;
    EXPECT_EQ(bus_read_high(0xFFFA), 0x18);
    EXPECT_EQ(bus_read_high(0xFFFB), 0xE1);
    EXPECT_EQ(bus_read_high(0xFFFC), 0x24);
    EXPECT_EQ(bus_read_high(0xFFFD), 0xEE);
    EXPECT_EQ(bus_read_high(0xE000), cart.prg[0]);
    EXPECT_EQ(bus_read_high(0xEFFF), cart.prg[0xFFF]);
}

TEST_F(FdsAdapterTest, RamIsLinearFrom6000) {
    // Each write lands at the address minus $6000 across the whole window. Addresses below $8000
    // read back through cart_cpu_read, higher ones through the banking. None reach the drive.
    const uint16_t addresses[] = {0x6000, 0x6ABC, 0x7FFF, 0x8000, 0xA123, 0xC000, 0xDFFF};
    uint8_t value = 0x10;
    for (uint16_t a : addresses) {
        cart_cpu_write(a, ++value);
        EXPECT_EQ(cart.prg_ram[a - 0x6000], value) << std::hex << a;
        uint8_t read = 0;
        if (a < 0x8000) {
            EXPECT_TRUE(cart_cpu_read(a, &read)) << std::hex << a;
        } else {
            read = bus_read_high(a);
        }
        EXPECT_EQ(read, value) << std::hex << a;
    }
    EXPECT_TRUE(fake.writes.empty());
}

TEST_F(FdsAdapterTest, BiosIsNotWritable) {
    // Writes to $E000 and $FFFF change neither the BIOS copy nor any RAM byte.
    const std::vector<uint8_t> bios(cart.prg, cart.prg + 8192);
    cart_cpu_write(0xE000, 0x00);
    cart_cpu_write(0xFFFF, 0x00);
    EXPECT_EQ(std::memcmp(cart.prg, bios.data(), 8192), 0);
    for (uint8_t b : cart.prg_ram) ASSERT_EQ(b, 0);
    EXPECT_TRUE(fake.writes.empty());
}

TEST_F(FdsAdapterTest, PowerOnClearsTheRam) {
    cart_cpu_write(0x6000, 1);
    cart_cpu_write(0xDFFF, 2);
    // A second reset zeroes the RAM and calls fds_reset again.
    cart_reset();
    EXPECT_EQ(cart.prg_ram[0], 0);
    EXPECT_EQ(cart.prg_ram[0x7FFF], 0);
    EXPECT_EQ(fake.resets, 2);
}

// byte_before holds the RAM byte as the hook saw it, which shows whether the hook ran before the
// store.
struct hook_call {
    uint32_t slot;
    uint8_t value, byte_before;
};
std::vector<hook_call> hook_calls;
uint16_t hook_address;

void record_store(uint32_t slot, uint8_t value) {
    hook_calls.push_back({slot, value, cart.prg_ram[hook_address - 0x6000]});
}

struct store_case {
    uint16_t address;
    uint8_t mapped, old_value, new_value;
    bool called;
};

TEST_F(FdsAdapterTest, StoresThatChangeAMappedByteCallTheHookFirst) {
    const store_case cases[] = {
        {0x6000, 1, 0x00, 0x01, true},
        {0x6000, 1, 0x01, 0x01, false},  // unchanged byte
        {0x6000, 0, 0x00, 0x01, false},  // no view depends on it
        {0x7FFF, 1, 0x20, 0x21, true},
        {0x8000, 2, 0x20, 0x21, true},
        {0xDFFF, 1, 0xFF, 0x00, true},
    };
    ram_store_hook = record_store;
    for (const store_case& c : cases) {
        hook_calls.clear();
        hook_address = c.address;
        // The hook slot is the address minus $5800, so $6000 maps to slot 0x800. The hook fires
        // only when the byte changes and the map entry is nonzero; the value 2 counts as well as
        // 1.
        const uint32_t slot = c.address - 0x5800u;
        code_byte_map[slot] = c.mapped;
        cart.prg_ram[c.address - 0x6000] = c.old_value;
        cart_cpu_write(c.address, c.new_value);
        EXPECT_EQ(cart.prg_ram[c.address - 0x6000], c.new_value) << std::hex << c.address;
        ASSERT_EQ(hook_calls.size(), c.called ? 1u : 0u) << std::hex << c.address;
        if (c.called) {
            EXPECT_EQ(hook_calls[0].slot, slot);
            EXPECT_EQ(hook_calls[0].value, c.new_value);
            EXPECT_EQ(hook_calls[0].byte_before, c.old_value) << "the hook runs before the store";
        }
        // Cleared so that the next case starts with no view on this slot.
        code_byte_map[slot] = 0;
    }
}

TEST_F(FdsAdapterTest, RegistersGoToTheDrive) {
    fake.read_value = 0x5E;
    // $4020-$40FF reads go to the drive and return its value. $4100-$5FFF reads return false,
    // leave the value untouched and never reach the drive.
    for (uint16_t a : {uint16_t(0x4020), uint16_t(0x4030), uint16_t(0x4092), uint16_t(0x40FF)}) {
        uint8_t v = 0;
        EXPECT_TRUE(cart_cpu_read(a, &v)) << std::hex << a;
        EXPECT_EQ(v, 0x5E) << std::hex << a;
    }
    for (uint16_t a : {uint16_t(0x4100), uint16_t(0x5FFF)}) {
        uint8_t v = 0x33;
        EXPECT_FALSE(cart_cpu_read(a, &v)) << std::hex << a;
        EXPECT_EQ(v, 0x33);
    }
    EXPECT_EQ(fake.reads, (std::vector<uint16_t>{0x4020, 0x4030, 0x4092, 0x40FF}));

    // Only the writes within $4020-$40FF are forwarded, each with its value.
    cart_cpu_write(0x4025, 0x2E);
    cart_cpu_write(0x40FF, 0x01);
    cart_cpu_write(0x4100, 0x02);
    cart_cpu_write(0x5FFF, 0x03);
    EXPECT_EQ(fake.writes, (std::vector<uint16_t>{0x4025, 0x40FF}));
    EXPECT_EQ(fake.written_values, (std::vector<uint8_t>{0x2E, 0x01}));
}

TEST_F(FdsAdapterTest, PerCycleWorkIrqAudioAndWatch) {
    // Disk ticks, the IRQ line and audio samples pass straight through to the drive. A read side
    // effect hands only the address to the auto-watch.
    cart_disk_tick();
    cart_disk_tick();
    EXPECT_EQ(fake.disk_ticks, 2);
    EXPECT_FALSE(cart_irq_line());
    fake.irq = true;
    EXPECT_TRUE(cart_irq_line());
    fake.audio = 0.25;
    EXPECT_EQ(cart_audio_sample(), 0.25);
    cart_read_side_effects(0xE18B, 0x4C);
    EXPECT_EQ(fake.watched, (std::vector<uint16_t>{0xE18B}));
}

}  // namespace
