// The CPU address decode: open bus, the $4015-$4017 registers and the Zapper
// bits, PRG reads through prg_off, the write paths and the store hook, and the
// Zapper's light sensor.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runner/cyc/machine/bus.h"
#include "runner/cyc/machine/bus_cycle.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/palette.h"
#include "runner/cyc/machine/ppu.h"
#include "runner/cyc/machine/ram_views.h"
#include "runner/cyc/machine/trace.h"
#include "tests/machine/fake_devices.h"

namespace {

// The byte at offset i is (i * 7 + 3) & 0xFF, so any read can be predicted. For example, offset
// 0x2234 holds 0x6F.
uint8_t g_prg[0x8000];

// One hook call. ram_before is read from RAM inside the hook, masked to 0x7FF.
struct store_seen {
    uint32_t slot;
    uint8_t value;
    uint8_t ram_before;
};
std::vector<store_seen> g_stores;

void record_store(uint32_t slot, uint8_t value) { g_stores.push_back({slot, value, hw.ram[slot & 0x7FF]}); }

class BusDecode : public ::testing::Test {
protected:
    // Zeroes all machine and cart state, so rows call SetUp again to start clean. prg_off[i] = i *
    // 0x1000 maps the 4 KiB window at $8000 + i * $1000 to the same PRG offset. With it, $C017
    // reads g_prg[0x4017].
    void SetUp() override {
        std::memset(&hw, 0, sizeof hw);
        std::memset(&run_ctl, 0, sizeof run_ctl);
        std::memset(&region, 0, sizeof region);
        std::memset(&zapper, 0, sizeof zapper);
        std::memset(&cart, 0, sizeof cart);
        std::memset(code_byte_map, 0, sizeof code_byte_map);
        for (size_t i = 0; i < sizeof g_prg; ++i) g_prg[i] = static_cast<uint8_t>(i * 7 + 3);
        cart.prg = g_prg;
        cart.prg_size = sizeof g_prg;
        for (uint32_t i = 0; i < 8; ++i) cart.prg_off[i] = i * 0x1000;
        hw.tick = 1;
        trace_on = 0;
        // The clock tests leave the PPU running behind; a write here must not catch it up.
        ppu_behind = 0;
        ppu_pending = 0;
        ppu_horizon = 1;
        // Resets the quiet-bus state and the fake devices' log and answers left by any earlier
        // test or row.
        bus_quiet = {};
        saved_hook_ = ram_store_hook;
        ram_store_hook = record_store;
        g_stores.clear();
        fake_reset();
    }
    void TearDown() override { ram_store_hook = saved_hook_; }

    // Wraps bus_read in a begin/end pair so the cycle address is set as on a real CPU read. Decode
    // of $4000-$401F depends on that address.
    uint8_t read_cycle(uint16_t address) {
        bus_begin_cycle(address, BUS_READ);
        const uint8_t v = bus_read(address);
        bus_end_cycle(false);
        return v;
    }
    void write_cycle(uint16_t address, uint8_t value) {
        bus_begin_cycle(address, BUS_WRITE);
        bus_write(address, value);
        bus_end_cycle(false);
    }
    // Leaves value on the data bus with data_driven set, as a RAM read does.
    void drive_bus(uint8_t value) {
        // Uses RAM slot $7F as the source; a RAM read is what leaves data_driven set.
        hw.ram[0x7F] = value;
        read_cycle(0x007F);
    }

    ram_store_hook_fn saved_hook_ = nullptr;
};

// $4015 answers on the internal bus only. The external bus keeps 0x33 from the RAM read, and a
// later open-bus read still returns it.
TEST_F(BusDecode, StatusReadDoesNotDriveTheExternalBus) {
    drive_bus(0x33);
    fake.apu_status = 0xC0;
    EXPECT_EQ(read_cycle(0x4015), 0xC0);
    EXPECT_EQ(hw.data_bus, 0x33);
    EXPECT_EQ(hw.internal_bus, 0xC0);
    EXPECT_EQ(read_cycle(0x5000), 0x33);  // open bus still holds the byte before $4015
}

// Controller reads keep the open-bus top three bits. $5A & $E0 = $40, and the port's bit fills bit
// 0, giving $41 or $40. Each read clocks its own port once.
TEST_F(BusDecode, ControllerReadsKeepTheOpenBusTopBits) {
    struct row { uint16_t address; int port; uint8_t bit; uint8_t want; };
    const row rows[] = {
        {0x4016, 0, 1, 0x41},
        {0x4016, 0, 0, 0x40},
        {0x4017, 1, 1, 0x41},
    };
    for (const row& r : rows) {
        SetUp();
        drive_bus(0x5A);
        fake.controller_bit[r.port] = r.bit;
        EXPECT_EQ(read_cycle(r.address), r.want) << std::hex << r.address;
        EXPECT_EQ(hw.data_bus, r.want);
        EXPECT_EQ(hw.internal_bus, r.want);
        ASSERT_EQ(fake_count(FK_APU_CONTROLLER), 1u);
        for (const fake_call& c : fake_log)
            if (c.kind == FK_APU_CONTROLLER) {
                EXPECT_EQ(c.a, uint32_t(r.port));
            }
    }
}

// With the gun on the read port, the top three bits come from open bus ($40). A pulled trigger
// adds $10, and darkness adds $08. Light counts while light_until is past dot_counter (501 > 500).
// Port 1 answers at $4016 and port 2 at $4017. The controller is clocked once either way.
TEST_F(BusDecode, ZapperAnswersOnItsPortAndTheControllerIsStillClocked) {
    struct row { uint8_t port; uint8_t trigger; bool light; uint16_t address; uint8_t want; };
    const row rows[] = {
        {1, 1, false, 0x4016, 0x58},  // ($5A & $E0) | $18
        {1, 1, true, 0x4016, 0x50},
        {1, 0, false, 0x4016, 0x48},
        {1, 0, true, 0x4016, 0x40},
        {2, 1, false, 0x4017, 0x58},
        {2, 1, false, 0x4016, 0x41},  // the gun is on the other port: a pad answers
        {1, 1, false, 0x4017, 0x41},
    };
    for (const row& r : rows) {
        SetUp();
        drive_bus(0x5A);
        fake.controller_bit[0] = fake.controller_bit[1] = 1;
        zapper.port = r.port;
        zapper.trigger = r.trigger;
        zapper.dot_counter = 500;
        zapper.light_until = r.light ? 501 : 500;
        EXPECT_EQ(read_cycle(r.address), r.want)
            << "port " << int(r.port) << " trigger " << int(r.trigger) << " light " << r.light;
        EXPECT_EQ(fake_count(FK_APU_CONTROLLER), 1u);
    }
}

// A DMA read during a halted register read: the CPU's cycle address, not the
// DMA's, decides whether the internal registers answer.
TEST_F(BusDecode, InternalRegistersAnswerByCycleAddressAndLowBits) {
    struct row {
        uint16_t cpu_addr, read;
        bool oam;
        uint8_t want;
        size_t clocks;
        bool dropped;  // the register's answer never reached the bus
    };
    const row rows[] = {
        {0x4016, 0x0216, false, 0x61, 1, false},  // RAM $77: ($77 & $E0) | 1
        {0x4016, 0x0216, true, 0x77, 1, true},    // OAM DMA: the driven RAM byte wins
        {0x4016, 0x4016, true, 0x01, 1, false},   // nothing drove the bus: the register answers
        {0x4016, 0x2016, false, 0x99, 0, false},  // PPU ports never reach the registers
        {0x4017, 0xC017, false, 0x61, 1, false},
        {0x0300, 0x4016, false, 0x11, 0, false},  // no register without the CPU cycle in $4000-$401F
    };
    for (const row& r : rows) {
        SetUp();
        // The RAM byte $77 and g_prg[0x4017] = $77 give the DMA reads a driven value whose top
        // bits show in the merged answer.
        hw.ram[0x216] = 0x77;
        g_prg[0x4017] = 0x77;
        fake.controller_bit[0] = fake.controller_bit[1] = 1;
        fake.ppu_read_value = 0x99;
        fake.oam_active = r.oam;
        drive_bus(0x11);
        bus_begin_cycle(r.cpu_addr, BUS_READ);
        // internal_bus is set after begin_cycle, so 0xEE surviving the read shows the register's
        // answer never reached it.
        hw.internal_bus = 0xEE;
        EXPECT_EQ(bus_read(r.read), r.want) << std::hex << r.cpu_addr << " " << r.read;
        EXPECT_EQ(hw.data_bus, r.want);
        EXPECT_EQ(hw.internal_bus, r.dropped ? 0xEE : r.want);
        EXPECT_EQ(fake_count(FK_APU_CONTROLLER), r.clocks);
    }
}

// Each address is read after a RAM read drove 0xA7. The read must return that byte, clear
// data_driven and copy it to the internal bus.
TEST_F(BusDecode, UnclaimedAddressesReadOpenBus) {
    const uint16_t addresses[] = {0x4000, 0x4014, 0x4018, 0x401F, 0x5000, 0x7FFF};
    for (uint16_t a : addresses) {
        SetUp();
        drive_bus(0xA7);
        ASSERT_EQ(hw.data_driven, 1);
        EXPECT_EQ(read_cycle(a), 0xA7) << std::hex << a;
        EXPECT_EQ(hw.data_driven, 0);
        EXPECT_EQ(hw.internal_bus, 0xA7);
    }
}

// The board is handed the current bus value (0xA7) as its preset. Its own 0x3C replaces it and
// marks the bus driven.
TEST_F(BusDecode, BoardReadOfExpansionSpaceGetsTheBusAsPreset) {
    drive_bus(0xA7);
    fake.cart_drives = true;
    fake.cart_value = 0x3C;
    EXPECT_EQ(read_cycle(0x6001), 0x3C);
    EXPECT_EQ(hw.data_driven, 1);
    ASSERT_EQ(fake_count(FK_CART_READ), 1u);
    for (const fake_call& c : fake_log)
        if (c.kind == FK_CART_READ) {
            EXPECT_EQ(c.b, 0xA7u);
        }
}

// RAM repeats every $800. $3FFA reaches the PPU read with the full address, so any register
// mirroring happens inside it.
TEST_F(BusDecode, RamAndPpuPortsAreMirrored) {
    hw.ram[0x001] = 0x42;
    EXPECT_EQ(read_cycle(0x0801), 0x42);
    EXPECT_EQ(read_cycle(0x1801), 0x42);
    fake.ppu_read_value = 0x80;
    EXPECT_EQ(read_cycle(0x3FFA), 0x80);
    EXPECT_EQ(hw.data_driven, 1);
    for (const fake_call& c : fake_log)
        if (c.kind == FK_PPU_READ) {
            EXPECT_EQ(c.a, 0x3FFAu);
        }
}

// Three entry kinds for the $9000 window. A plain offset gives g_prg[0x2000 + 0x234]. PRG_OFF_RAM
// with 0x13000 gives prg_ram[0x13234]. The open-bus flag returns the 0xA7 left by drive_bus
// without driving. The side-effect hook runs once with the address and the final value.
TEST_F(BusDecode, PrgReadsGoThroughPrgOff) {
    struct row { uint32_t entry; uint8_t want; uint8_t driven; };
    cart.prg_ram[0x13234] = 0x5E;
    const row rows[] = {
        {0x2000, g_prg[0x2234], 1},
        {PRG_OFF_RAM | 0x13000, 0x5E, 1},
        {PRG_OFF_OPEN_BUS, 0xA7, 0},
    };
    for (const row& r : rows) {
        fake_reset();
        drive_bus(0xA7);
        cart.prg_off[1] = r.entry;
        EXPECT_EQ(read_cycle(0x9234), r.want) << std::hex << r.entry;
        EXPECT_EQ(hw.data_driven, r.driven);
        ASSERT_EQ(fake_count(FK_CART_SIDE_EFFECTS), 1u);
        for (const fake_call& c : fake_log)
            if (c.kind == FK_CART_SIDE_EFFECTS) {
                EXPECT_EQ(c.a, 0x9234u);
                EXPECT_EQ(c.b, r.want);
            }
    }
}

TEST_F(BusDecode, KnownReadRunsSideEffectsAndTakesTheGivenValue) {
    // The open-bus chunk and the undriven bus show that the given 0x42 alone sets the value, both
    // latches and data_driven.
    cart.prg_off[1] = PRG_OFF_OPEN_BUS;
    drive_bus(0x00);
    hw.data_driven = 0;
    EXPECT_EQ(bus_known_read(0x9000, 0x42), 0x42);
    EXPECT_EQ(hw.data_bus, 0x42);
    EXPECT_EQ(hw.internal_bus, 0x42);
    EXPECT_EQ(hw.data_driven, 1);
    ASSERT_EQ(fake_count(FK_CART_SIDE_EFFECTS), 1u);
    EXPECT_EQ(fake_log.back().b, 0x42u);
}

TEST_F(BusDecode, WritesReachTheirDevice) {
    // ram_slot 0xFFFF means the row checks no RAM byte. calls lists the device calls in order.
    struct row { uint16_t mapper, address; std::vector<fake_kind> calls; uint16_t ram_slot; };
    // Mapper 0 sends RAM writes to RAM only, $2000-$3FFF to the PPU and $4000-$4017 to the APU.
    // $4018 goes nowhere, and $4020 and up go to the cart. Mapper 5 sees every write, including
    // RAM, ahead of the PPU or APU.
    const row rows[] = {
        {0, 0x0805, {}, 0x005},
        {0, 0x2001, {FK_PPU_WRITE}, 0xFFFF},
        {0, 0x4000, {FK_APU_WRITE}, 0xFFFF},
        {0, 0x4017, {FK_APU_WRITE}, 0xFFFF},
        {0, 0x4018, {}, 0xFFFF},
        {0, 0x4020, {FK_CART_WRITE}, 0xFFFF},
        {0, 0x8000, {FK_CART_WRITE}, 0xFFFF},
        {5, 0x0005, {FK_CART_WRITE}, 0x005},
        {5, 0x2001, {FK_CART_WRITE, FK_PPU_WRITE}, 0xFFFF},
        {5, 0x4015, {FK_CART_WRITE, FK_APU_WRITE}, 0xFFFF},
        {5, 0x401F, {FK_CART_WRITE}, 0xFFFF},
        {5, 0x5105, {FK_CART_WRITE}, 0xFFFF},
    };
    for (const row& r : rows) {
        SetUp();
        cart.mapper = r.mapper;
        hw.data_driven = 1;
        fake_reset();
        bus_write(r.address, 0x6B);
        std::vector<fake_kind> calls;
        for (const fake_call& c : fake_log) {
            calls.push_back(c.kind);
            EXPECT_EQ(c.a, r.address);
            EXPECT_EQ(c.b, 0x6Bu);
        }
        EXPECT_EQ(calls, r.calls) << "mapper " << r.mapper << std::hex << " address " << r.address;
        // Every write, claimed or not, leaves 0x6B on both latches with data_driven set.
        if (r.ram_slot != 0xFFFF) {
            EXPECT_EQ(hw.ram[r.ram_slot], 0x6B);
        }
        EXPECT_EQ(hw.data_bus, 0x6B);
        EXPECT_EQ(hw.internal_bus, 0x6B);
        EXPECT_EQ(hw.data_driven, 1);
    }
}

// The hook fires only for a marked slot whose value changes, and sees the old byte. The write goes
// through mirror $0923, so the hook is checked against slot $123.
TEST_F(BusDecode, StoreHookSeesOnlyChangesToMappedBytesBeforeTheStore) {
    struct row { uint8_t marked, old_value, new_value; bool called; };
    const row rows[] = {
        {1, 0x10, 0x10, false},
        {1, 0x10, 0x11, true},
        {0, 0x10, 0x11, false},
    };
    for (const row& r : rows) {
        SetUp();
        code_byte_map[0x123] = r.marked;
        hw.ram[0x123] = r.old_value;
        write_cycle(0x0923, r.new_value);
        EXPECT_EQ(hw.ram[0x123], r.new_value);
        ASSERT_EQ(g_stores.size(), r.called ? 1u : 0u);
        if (r.called) {
            EXPECT_EQ(g_stores[0].slot, 0x123u);
            EXPECT_EQ(g_stores[0].value, r.new_value);
            EXPECT_EQ(g_stores[0].ram_before, r.old_value);
        }
    }
}

// Mapper 0 counts $2000-$5FFF and $8000 and up, but not RAM or $6000-$7FFF. Mapper 20 leaves
// $6000-$DFFF uncounted and counts $E000 and $4025. The count after bus_write_dma must stay where
// bus_write left it.
TEST_F(BusDecode, IsolatedWritesCountDeviceSpaceOnly) {
    struct row { uint16_t mapper, address; uint64_t counted; };
    const row rows[] = {
        {0, 0x07FF, 0},  {0, 0x2000, 1},  {0, 0x4016, 1},  {0, 0x5FFF, 1}, {0, 0x6000, 0},
        {0, 0x7FFF, 0},  {0, 0x8000, 1},  {20, 0x8000, 0}, {20, 0xDFFF, 0}, {20, 0xE000, 1},
        {20, 0x4025, 1}, {20, 0x6000, 0},
    };
    for (const row& r : rows) {
        SetUp();
        cart.mapper = r.mapper;
        run_ctl.isolated = 1;
        bus_write(r.address, 1);
        EXPECT_EQ(run_ctl.isolated_device_writes, r.counted) << r.mapper << std::hex << " " << r.address;
        bus_write_dma(r.address, 1);
        EXPECT_EQ(run_ctl.isolated_device_writes, r.counted) << "the DMA path never counts";
    }
}

// With tracing off, nothing reaches the trace calls. With it on, each cycle gives an access call
// and then an end-of-cycle call, four for one read and one write.
TEST_F(BusDecode, TraceCallsOnlyWhileTracing) {
    hw.ram[5] = 0x21;
    read_cycle(0x0005);
    write_cycle(0x0006, 0x22);
    EXPECT_EQ(fake_count(FK_TRACE_ACCESS), 0u);
    EXPECT_EQ(fake_count(FK_TRACE_END_CYCLE), 0u);

    trace_on = 1;
    read_cycle(0x0005);
    write_cycle(0x0006, 0x22);
    std::vector<fake_call> traced;
    for (const fake_call& c : fake_log)
        if (c.kind == FK_TRACE_ACCESS || c.kind == FK_TRACE_END_CYCLE) traced.push_back(c);
    ASSERT_EQ(traced.size(), 4u);
    EXPECT_EQ(traced[0].kind, FK_TRACE_ACCESS);
    EXPECT_EQ(traced[0].b, 0x21u);
    EXPECT_EQ(traced[1].kind, FK_TRACE_END_CYCLE);
    EXPECT_EQ(traced[1].b, 0x21u);
    EXPECT_EQ(traced[2].b, 0x122u);  // write flag in bit 8
    EXPECT_EQ(traced[3].b, 0x22u);
}

// The chunk is the entry shifted right by 12, flags included. 0x5000 gives 5, and the RAM flag
// with 0x2000 gives 0x80002.
TEST_F(BusDecode, PrgChunkIsTheEntryShiftedDown) {
    cart.prg_off[0] = 0x00005000;
    cart.prg_off[3] = PRG_OFF_RAM | 0x2000;
    cart.prg_off[7] = PRG_OFF_OPEN_BUS;
    EXPECT_EQ(bus_prg_chunk(0x8FFF), 0x5u);
    EXPECT_EQ(bus_prg_chunk(0xB000), 0x80002u);
    EXPECT_EQ(bus_prg_chunk(0xF123), 0x40000u);
}

TEST_F(BusDecode, ZapperSeesBrightPixelsInsideTheSquare) {
    rgb_palette[0x01] = 0x555555;  // 77R + 150G + 29B = 21760: brightness 85
    rgb_palette[0x02] = 0x545454;  // 21504: brightness 84
    rgb_palette[0x03] = 0x009200;  // green weighs 150: 21900
    rgb_palette[0x04] = 0xFF0000;  // red alone stays dark: 19635
    // Brightness is 77R + 150G + 29B: 21760 is lit and 21504 is dark. A lit pixel sets light_until
    // to dot_counter + 6820, here 7820. The pixel must lie within 4 dots of the aim on each axis,
    // so 104 is lit and 105 is not. Port 0 and an aim of -1 never light.
    struct row { uint8_t port; int aim_x, aim_y, x, y; uint16_t pixel; bool light; };
    const row rows[] = {
        {1, 100, 100, 100, 100, 0x01, true},
        {1, 100, 100, 104, 96, 0x01, true},
        {2, 100, 100, 96, 104, 0x01, true},
        {1, 100, 100, 105, 100, 0x01, false},
        {1, 100, 100, 100, 95, 0x01, false},
        {1, 100, 100, 100, 100, 0x02, false},
        {1, 100, 100, 100, 100, 0x03, true},
        {1, 100, 100, 100, 100, 0x04, false},
        {1, 100, 100, 100, 100, 0x201, true},  // only the low 9 bits index the palette
        {0, 100, 100, 100, 100, 0x01, false},
        {1, -1, -1, 0, 0, 0x01, false},
    };
    for (const row& r : rows) {
        SetUp();
        zapper.port = r.port;
        zapper.aim_x = static_cast<int16_t>(r.aim_x);
        zapper.aim_y = static_cast<int16_t>(r.aim_y);
        zapper.dot_counter = 1000;
        zapper_sense_light(r.x, r.y, r.pixel);
        EXPECT_EQ(zapper.light_until, r.light ? 7820u : 0u)
            << "pixel " << r.pixel << " at " << r.x << "," << r.y << " port " << int(r.port);
    }
}

}  // namespace
