// Power-on, the Disk System loader and the accessors and setters.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runner/cyc/machine/bus.h"
#include "runner/cyc/machine/cart.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/ppu.h"
#include "tests/machine/fake_devices.h"

namespace {

class Machine : public ::testing::Test {
protected:
    void SetUp() override {
        // The buffers are freed before the memset so that zeroing cart does not drop pointers to
        // live allocations.
        cart_buffer_free(cart.prg);
        cart_buffer_free(cart.chr);
        std::memset(&cart, 0, sizeof cart);
        std::memset(&cpu, 0, sizeof cpu);
        std::memset(&hw, 0, sizeof hw);
        std::memset(&run_ctl, 0, sizeof run_ctl);
        std::memset(&region, 0, sizeof region);
        std::memset(&extra_lines, 0, sizeof extra_lines);
        std::memset(&zapper, 0, sizeof zapper);
        std::memset(&apu, 0, sizeof apu);
        machine_cfg = machine_settings{};
        // Marking the palette as built keeps FK_PALETTE_BUILD out of the fake log, except in the
        // test that clears this flag.
        machine_cfg.palette_built = 1;
        machine_set_output_stage(0);
        // Clears the fake device log and the fake's return settings, so every test starts with no
        // recorded calls.
        fake_reset();
    }
    void TearDown() override {
        cart_buffer_free(cart.prg);
        cart_buffer_free(cart.chr);
        // Nulling the pointers keeps a later SetUp's cart_buffer_free from freeing the same
        // buffers again.
        cart.prg = cart.chr = nullptr;
    }

    // A loaded cartridge whose buffers the loader may free, PRG bytes marked.
    void load_fake_cartridge(uint16_t mapper, uint32_t prg_size = 0x8000) {
        // PRG byte i is i ^ (i >> 8), so equal low bytes in different pages differ. The eight 4 KB
        // slots map linearly for 32 KB, which is why $8123 reads prg[$0123] and $FFFC reads
        // prg[$7FFC].
        cart.prg = cart_buffer_new(prg_size);
        for (uint32_t i = 0; i < prg_size; ++i) cart.prg[i] = static_cast<uint8_t>(i ^ (i >> 8));
        cart.prg_size = prg_size;
        cart.chr = cart_buffer_new(0x2000);
        cart.chr_size = 0x2000;
        cart.mapper = mapper;
        cart.header.mapper = mapper;
        for (uint32_t i = 0; i < 8; ++i) cart.prg_off[i] = (i * 0x1000) % prg_size;
    }

    static std::vector<uint8_t> bios(size_t size) {
        std::vector<uint8_t> b(size);
        // The i >> 9 term changes the byte sequence every 512 bytes, so copy and hash checks
        // cannot pass on a repeating block.
        for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * 13 + (i >> 9));
        return b;
    }
};

//-----------------------------------------------------------------------------
// Power-on
//-----------------------------------------------------------------------------

TEST_F(Machine, PowerOnFillsRamByTheChosenContents) {
    struct row { int32_t init; uint16_t offset; uint8_t want; };
    // The pattern rows pin bytes alternating in pairs between F0 and 0F, with $010 and $012
    // inverted against $000 and $002, and both ends checked. Zeros and ones are checked at the
    // first and last byte.
    const row rows[] = {
        {RAM_INIT_PATTERN, 0x000, 0xF0}, {RAM_INIT_PATTERN, 0x001, 0xF0}, {RAM_INIT_PATTERN, 0x002, 0x0F},
        {RAM_INIT_PATTERN, 0x003, 0x0F}, {RAM_INIT_PATTERN, 0x004, 0xF0}, {RAM_INIT_PATTERN, 0x010, 0x0F},
        {RAM_INIT_PATTERN, 0x012, 0xF0}, {RAM_INIT_PATTERN, 0x020, 0xF0}, {RAM_INIT_PATTERN, 0x7EF, 0x0F},
        {RAM_INIT_PATTERN, 0x7FF, 0xF0},
        {RAM_INIT_ZEROS, 0x000, 0x00},   {RAM_INIT_ZEROS, 0x7FF, 0x00},   {RAM_INIT_ONES, 0x000, 0xFF},
        {RAM_INIT_ONES, 0x7FF, 0xFF},
    };
    for (const row& r : rows) {
        machine_cfg.ram_init = r.init;
        // Each power-on refills RAM by the current setting, so the rows can share one fixture.
        machine_power_on(0);
        EXPECT_EQ(hw.ram[r.offset], r.want) << "init " << r.init << " offset " << r.offset;
    }
}

TEST_F(Machine, PowerOnPlacesAlignmentAndPhase) {
    struct row { int32_t region; uint8_t alignment, align, phase; };
    // The rows fit align = alignment mod 4 in both regions, with phase = alignment mod 5 on PAL (7
    // gives 2, 4 gives 4) and 0 on NTSC.
    const row rows[] = {
        {REGION_NTSC, 6, 2, 0}, {REGION_NTSC, 3, 3, 0}, {REGION_PAL, 7, 3, 2}, {REGION_PAL, 4, 0, 4},
    };
    for (const row& r : rows) {
        machine_cfg.region = r.region;
        machine_power_on(r.alignment);
        EXPECT_EQ(region.pal, r.region == REGION_PAL ? 1 : 0);
        EXPECT_EQ(hw.align, r.align) << "alignment " << int(r.alignment);
        EXPECT_EQ(region.phase, r.phase) << "alignment " << int(r.alignment);
    }
}

TEST_F(Machine, PowerOnClearsTheBusBlocksAndKeepsTheCpu) {
    hw.cycles = 999;
    hw.data_bus = 0x77;
    hw.irq_line = 1;
    hw.tick = 9;
    extra_lines = {12, 3, 1};
    zapper = {50, 60, 10, 20, 2, 1};
    run_ctl.cpu_stop = 1;
    run_ctl.dma_stolen = 3;
    cpu.pc = 0xC123;
    cpu.s = 0xFD;
    machine_cfg.ram_init = RAM_INIT_ONES;
    machine_cfg.region = REGION_NTSC;

    // Every field set above is non-zero or non-default, so each check below shows power-on's own
    // reset. The CPU registers and the stored RAM setting must come through unchanged.
    machine_power_on(1);

    EXPECT_EQ(hw.tick, 1);
    EXPECT_EQ(hw.cycles, 0u);
    EXPECT_EQ(hw.data_bus, 0);
    EXPECT_EQ(hw.irq_line, 0);
    EXPECT_EQ(extra_lines.scanlines, 0);
    EXPECT_EQ(extra_lines.active, 0);
    EXPECT_EQ(zapper.port, 0);
    EXPECT_EQ(zapper.trigger, 0);
    // The zapper fields are listed in order dot_counter, light_until, aim_x, aim_y, port, trigger.
    // Power-on leaves the aim off screen at -1.
    EXPECT_EQ(zapper.aim_x, -1);
    EXPECT_EQ(zapper.aim_y, -1);
    EXPECT_EQ(zapper.dot_counter, 0u);
    EXPECT_EQ(zapper.light_until, 0u);
    EXPECT_EQ(run_ctl.cpu_stop, 0);
    EXPECT_EQ(run_ctl.dma_stolen, 0);
    EXPECT_EQ(cpu.pc, 0xC123);
    EXPECT_EQ(cpu.s, 0xFD);
    EXPECT_EQ(machine_cfg.ram_init, RAM_INIT_ONES);
}

// Only the part of tick 0 that precedes the first cycle runs: its phase B and
// the APU step, never a phase A or the board's M2 clock.
TEST_F(Machine, PowerOnRunsDevicesInOrderAndThePartialTickZero) {
    struct row { int32_t region; uint8_t alignment; bool phase_b; };
    // Only alignment 2 runs a phase B before the first cycle, in both regions.
    const row rows[] = {
        {REGION_NTSC, 0, false}, {REGION_NTSC, 1, false}, {REGION_NTSC, 2, true}, {REGION_NTSC, 3, false},
        {REGION_PAL, 0, false},  {REGION_PAL, 2, true},   {REGION_PAL, 4, false},
    };
    for (const row& r : rows) {
        // SetUp is re-run per row to clear the fake log and the globals left by the previous row's
        // power-on.
        SetUp();
        // needs_m2 is set so that any M2 clock during power-on would show up in the log; the
        // expected list has none.
        cart.needs_m2 = 1;
        machine_cfg.region = r.region;
        machine_power_on(r.alignment);
        // The required order: event ring reset, cartridge reset, PPU then APU power-on, the
        // optional phase B, and finally the APU step.
        std::vector<fake_kind> want = {FK_EVENT_RING_RESET, FK_CART_RESET, FK_PPU_POWER_ON, FK_APU_POWER_ON};
        if (r.phase_b) want.push_back(FK_PHASE_B);
        want.push_back(FK_APU_STEP);
        EXPECT_EQ(fake_kinds(), want) << "region " << r.region << " alignment " << int(r.alignment);
    }
}

TEST_F(Machine, PaletteIsBuiltOncePerProcess) {
    machine_cfg.palette_built = 0;
    machine_power_on(0);
    machine_power_on(0);
    // The second power-on sees palette_built = 1 and skips the build; the first builds before any
    // other device call.
    EXPECT_EQ(fake_count(FK_PALETTE_BUILD), 1u);
    EXPECT_EQ(fake_kinds().front(), FK_PALETTE_BUILD);
    EXPECT_EQ(machine_cfg.palette_built, 1);
}

// Power-on's half of tick 0 and the cycles after it add up to whole dots.
TEST_F(Machine, FirstCyclesAfterPowerOnRunWholeDots) {
    struct row { uint8_t alignment; size_t phase_a, phase_b; };
    // Ten cycles run 30 phase A calls (three per cycle). Alignment 2 shows 31 phase B because
    // power-on's partial tick 0 already ran one.
    const row rows[] = {{0, 30, 30}, {1, 30, 30}, {2, 30, 31}, {3, 30, 30}};
    for (const row& r : rows) {
        SetUp();
        machine_power_on(r.alignment);
        for (int i = 0; i < 10; ++i) {
            bus_begin_cycle(0x0000, BUS_READ);
            bus_read(0x0000);
            bus_end_cycle(false);
        }
        EXPECT_EQ(hw.cycles, 10u);
        EXPECT_EQ(fake_count(FK_PHASE_A), r.phase_a) << "alignment " << int(r.alignment);
        EXPECT_EQ(fake_count(FK_PHASE_B), r.phase_b) << "alignment " << int(r.alignment);
        // 11 APU steps: one from power-on's partial tick 0 plus one for each of the 10 cycles.
        EXPECT_EQ(fake_count(FK_APU_STEP), 11u);
    }
}

//-----------------------------------------------------------------------------
// Disk System loader
//-----------------------------------------------------------------------------

TEST_F(Machine, DiskSystemLoadRefusalsLeaveTheMachineIntact) {
    struct row { size_t bios_size; bool null_bios; bool disk_ok; size_t disk_loads; };
    // The BIOS must be exactly 8192 bytes and non-null. Those checks come first, so only the last
    // row, with a valid BIOS, reaches the disk loader, once.
    const row rows[] = {
        {8193, false, true, 0},
        {8191, false, true, 0},
        {0, false, true, 0},
        {8192, true, true, 0},
        {8192, false, false, 1},  // the disk image is refused
    };
    const uint8_t image[16] = {};
    for (const row& r : rows) {
        SetUp();
        load_fake_cartridge(0);
        cart.prg_ram[5] = 0x42;
        run_ctl.native_suspended = 1;
        fake.fds_load_ok = r.disk_ok;
        static cart_state before;
        // A byte copy of the whole cartridge block lets the check below catch any field a refusal
        // might touch.
        std::memcpy(&before, &cart, sizeof cart);
        const std::vector<uint8_t> b = bios(r.bios_size);
        EXPECT_FALSE(machine_load_fds(r.null_bios ? nullptr : b.data(), r.bios_size, image, sizeof image, nullptr))
            << "bios size " << r.bios_size;
        // A refusal leaves the cartridge byte-for-byte intact, keeps native_suspended set and
        // triggers no cartridge reset.
        EXPECT_EQ(std::memcmp(&before, &cart, sizeof cart), 0) << "bios size " << r.bios_size;
        EXPECT_EQ(run_ctl.native_suspended, 1);
        EXPECT_EQ(fake_count(FK_FDS_LOAD), r.disk_loads);
        EXPECT_EQ(fake_count(FK_CART_RESET), 0u);
    }
}

TEST_F(Machine, DiskSystemLoadBuildsTheMachine) {
    load_fake_cartridge(4);
    cart.prg_ram[5] = 0x42;
    cart.regs.irq_counter = 9;
    run_ctl.native_suspended = 1;
    fake.fds_load_ok = true;
    const std::vector<uint8_t> b = bios(8192);
    // 65500 bytes is one side's size; the fake records the length it receives in fake_log[0].a.
    const uint8_t image[65500] = {};

    ASSERT_TRUE(machine_load_fds(b.data(), b.size(), image, sizeof image, nullptr));

    ASSERT_EQ(fake_count(FK_FDS_LOAD), 1u);
    EXPECT_EQ(fake_log[0].a, sizeof image);
    EXPECT_EQ(fake_kinds().back(), FK_CART_RESET);
    EXPECT_EQ(run_ctl.native_suspended, 0);
    EXPECT_EQ(std::memcmp(cart.prg, b.data(), 8192), 0);
    EXPECT_EQ(cart.prg_size, 8192u);
    // 8192 bytes of BIOS give 2 banks of 4 KB; 8192 bytes of CHR RAM give 8 banks of 1 KB.
    EXPECT_EQ(cart.prg_banks, 2u);
    ASSERT_NE(cart.chr, nullptr);
    for (int i = 0; i < 8192; ++i) ASSERT_EQ(cart.chr[i], 0) << i;
    EXPECT_EQ(cart.chr_size, 8192u);
    EXPECT_EQ(cart.chr_banks, 8u);
    EXPECT_EQ(cart.chr_is_ram, 1);
    EXPECT_EQ(cart.chr_ram_offset, 0u);
    EXPECT_EQ(cart.chr_ram_size, 8192u);
    EXPECT_EQ(cart.mapper, 20);
    EXPECT_EQ(cart.prg_ram_size, 32768u);
    EXPECT_EQ(cart.mirroring, MIRROR_VERTICAL);
    EXPECT_EQ(cart.prg_ram[5], 0) << "the cartridge block is cleared";
    // The old cartridge's work RAM and IRQ counter are wiped, not carried into the Disk System
    // machine.
    EXPECT_EQ(cart.regs.irq_counter, 0);

    // want{} zeroes every field, so the memcmp also fails if the loader sets any header field
    // beyond these five.
    rom_header_info want{};
    want.prg_rom_size = 8192;
    want.prg_ram_size = 32768;
    want.chr_ram_size = 8192;
    want.mapper = 20;
    want.vertical = 1;
    EXPECT_EQ(std::memcmp(&cart.header, &want, sizeof want), 0);

    // The PRG hash is taken over the BIOS, since the BIOS now fills cart.prg.
    EXPECT_EQ(machine_prg_rom_hash(), fnv1a32(b.data(), b.size()));
}

TEST_F(Machine, Fnv1aMatchesThePublishedVectors) {
    struct row { const char* text; uint32_t hash; };
    const row rows[] = {{"", 0x811C9DC5u}, {"a", 0xE40C292Cu}, {"foobar", 0xBF9CF968u}};
    for (const row& r : rows)
        EXPECT_EQ(fnv1a32(reinterpret_cast<const uint8_t*>(r.text), std::strlen(r.text)), r.hash) << r.text;
    EXPECT_EQ(machine_prg_rom_hash(), 0x811C9DC5u) << "no PRG: the offset basis";
}

//-----------------------------------------------------------------------------
// Accessors and setters
//-----------------------------------------------------------------------------

TEST_F(Machine, SetRegionRefusesPalOnTheDiskSystemAndUnknownRegions) {
    struct row { uint16_t mapper; int region; bool ok; int32_t stored; };
    // Mapper 20 refuses PAL (1), and any region other than 0 or 1 is refused on every mapper. A
    // refusal leaves the stored region at 0.
    const row rows[] = {
        {20, 1, false, 0}, {20, 0, true, 0}, {0, 1, true, 1}, {4, 1, true, 1},
        {0, 2, false, 0},  {20, 2, false, 0}, {0, -1, false, 0},
    };
    for (const row& r : rows) {
        SetUp();
        cart.mapper = r.mapper;
        EXPECT_EQ(machine_set_region(r.region), r.ok) << "mapper " << r.mapper << " region " << r.region;
        EXPECT_EQ(machine_cfg.region, r.stored);
        // Only machine_cfg changes; region.pal is updated at the next power-on.
        EXPECT_EQ(region.pal, 0) << "takes effect only at the next power-on";
    }
}

TEST_F(Machine, ExtraScanlinesOnlyOnMmc3AndAtMost262) {
    struct row { uint16_t mapper; unsigned count; bool ok; };
    // Only mapper 4 accepts a non-zero count, up to 262; a count of 0 is accepted on any mapper.
    const row rows[] = {
        {0, 0, true}, {20, 0, true}, {0, 1, false}, {4, 1, true}, {4, 262, true}, {4, 263, false},
    };
    for (const row& r : rows) {
        SetUp();
        cart.mapper = r.mapper;
        extra_lines.scanlines = 7;
        EXPECT_EQ(machine_set_extra_scanlines(r.count), r.ok) << "mapper " << r.mapper << " count " << r.count;
        // A refusal keeps the previous count of 7.
        EXPECT_EQ(extra_lines.scanlines, r.ok ? r.count : 7u);
    }
}

TEST_F(Machine, ZapperAimGoesOffScreenOutsideThePicture) {
    struct row { unsigned x, y; bool trigger; int16_t aim_x, aim_y; };
    // Valid aims are x < 256 and y < 240. If either coordinate is out of range, both go to -1,
    // while the trigger is stored either way.
    const row rows[] = {
        {256, 10, true, -1, -1}, {10, 240, false, -1, -1}, {255, 239, true, 255, 239}, {0, 0, false, 0, 0},
    };
    for (const row& r : rows) {
        machine_zapper_aim(r.x, r.y, r.trigger);
        EXPECT_EQ(zapper.aim_x, r.aim_x) << r.x << "," << r.y;
        EXPECT_EQ(zapper.aim_y, r.aim_y) << r.x << "," << r.y;
        EXPECT_EQ(zapper.trigger, r.trigger ? 1 : 0);
    }
}

TEST_F(Machine, ZapperPortResetsTheGunOrRefuses) {
    zapper = {100, 200, 5, 6, 1, 1};
    // Port 3 is refused, and the gun state (port 1, light_until 200) is left as it was.
    EXPECT_FALSE(machine_zapper_port(3));
    EXPECT_EQ(zapper.port, 1);
    EXPECT_EQ(zapper.light_until, 200u);

    // Choosing a valid port also clears the trigger, the aim, the dot counter and the light
    // window.
    EXPECT_TRUE(machine_zapper_port(2));
    EXPECT_EQ(zapper.port, 2);
    EXPECT_EQ(zapper.trigger, 0);
    EXPECT_EQ(zapper.aim_x, -1);
    EXPECT_EQ(zapper.aim_y, -1);
    EXPECT_EQ(zapper.dot_counter, 0u);
    EXPECT_EQ(zapper.light_until, 0u);
}

TEST_F(Machine, ZapperStatusReportsLightNow) {
    struct row { uint64_t dots, until; uint8_t light; };
    // Light is reported only while dot_counter < light_until: 10 < 11 gives 1, 11 < 11 gives 0.
    const row rows[] = {{10, 11, 1}, {11, 11, 0}, {0, 0, 0}};
    for (const row& r : rows) {
        zapper = {r.dots, r.until, 30, 40, 2, 1};
        zapper_status s{};
        machine_zapper_status(&s);
        EXPECT_EQ(s.port, 2u);
        EXPECT_EQ(s.x, 30);
        EXPECT_EQ(s.y, 40);
        EXPECT_EQ(s.trigger, 1);
        EXPECT_EQ(s.light, r.light) << r.dots << " " << r.until;
    }
}

TEST_F(Machine, PeekReadsMemoryWithoutSideEffects) {
    load_fake_cartridge(1);
    hw.ram[0x001] = 0x5C;
    // An open-bus slot makes all of $A000-$AFFF unreadable by peek.
    cart.prg_off[2] = PRG_OFF_OPEN_BUS;                 // $A000
    // The RAM flag with offset $1000 maps $B000 to prg_ram[$1000], so $BABC reads prg_ram[$1ABC].
    cart.prg_off[3] = PRG_OFF_RAM | 0x1000;             // $B000
    cart.prg_ram[0x1ABC] = 0x3D;
    cart.prg_ram_present = 1;
    cart.prg_ram_size = 0x4000;
    // $6000-$7FFF reads prg_ram at window + offset, wrapped by prg_ram_size: $6005 reads $3005 and
    // $7FFF reads $0FFF.
    cart.prg_ram_window = 0x3000;
    cart.prg_ram[0x0FFF] = 0x6E;                        // $7FFF: ($3000 + $1FFF) mod $4000
    cart.prg_ram[0x3005] = 0x6F;                        // $6005
    struct row { uint16_t address; bool ok; uint8_t want; };
    const row rows[] = {
        {0x0801, true, 0x5C}, {0x1FFF, true, 0},
        {0x2002, false, 0},   {0x4016, false, 0},  {0x5000, false, 0},
        {0x6005, true, 0x6F}, {0x7FFF, true, 0x6E},
        {0x8123, true, cart.prg[0x0123]}, {0xA000, false, 0}, {0xBABC, true, 0x3D},
        {0xFFFC, true, cart.prg[0x7FFC]},
    };
    for (const row& r : rows) {
        uint8_t v = 0;
        EXPECT_EQ(machine_peek(r.address, &v), r.ok) << std::hex << r.address;
        if (r.ok) {
            EXPECT_EQ(v, r.want) << std::hex << r.address;
        }
    }
    // peek made no device calls and used no bus cycles.
    EXPECT_TRUE(fake_log.empty());
    EXPECT_EQ(hw.cycles, 0u);
}

TEST_F(Machine, PeekOfWorkRamNeedsPresentRamAndIsLinearOnTheDiskSystem) {
    cart.mapper = 20;
    // On mapper 20, $7FFF reads prg_ram[$1FFF] directly, with no window.
    cart.prg_ram[0x1FFF] = 0x99;
    cart.prg_ram_size = 32768;
    uint8_t v = 0;
    EXPECT_FALSE(machine_peek(0x7FFF, &v)) << "no PRG RAM present";
    cart.prg_ram_present = 1;
    ASSERT_TRUE(machine_peek(0x7FFF, &v));
    EXPECT_EQ(v, 0x99);
    // A zero RAM size refuses the read even when RAM is marked present.
    cart.prg_ram_size = 0;
    EXPECT_FALSE(machine_peek(0x7FFF, &v));
}

TEST_F(Machine, MemoryAccessorsReportWhatIsThere) {
    uint32_t size = 77;
    // With no PRG RAM present, the accessor returns null and sets the size to 0.
    EXPECT_EQ(machine_prg_ram(&size), nullptr);
    EXPECT_EQ(size, 0u);
    cart.prg_ram_present = 1;
    cart.prg_ram_size = 8192;
    EXPECT_EQ(machine_prg_ram(&size), cart.prg_ram);
    EXPECT_EQ(size, 8192u);

    size = 77;
    EXPECT_EQ(machine_chr_ram(&size), nullptr);
    EXPECT_EQ(size, 0u);
    load_fake_cartridge(0);
    cart.chr_ram_offset = 0x1000;
    cart.chr_ram_size = 0x1000;
    // The CHR RAM pointer is chr + chr_ram_offset, with the size from chr_ram_size.
    EXPECT_EQ(machine_chr_ram(&size), cart.chr + 0x1000);
    EXPECT_EQ(size, 0x1000u);

    EXPECT_EQ(machine_nametable_ram(&size), ppu.nametable_ram);
    EXPECT_EQ(size, 2048u);
    // Four-screen doubles the nametable RAM size to 4096.
    cart.header.four_screen = 1;
    machine_nametable_ram(&size);
    EXPECT_EQ(size, 4096u);
}

TEST_F(Machine, OutputStageSettingOrTheBoardDefault) {
    struct row { int setting; bool board_famicom; int mode; const char* name; };
    const row rows[] = {
        {0, false, 1, "nes"}, {0, true, 2, "famicom"}, {1, true, 1, "nes"}, {2, false, 2, "famicom"},
    };
    for (const row& r : rows) {
        // Setting 0 defers to the board's default (fake.default_famicom), where 1 is nes and 2
        // famicom. Setting 1 or 2 overrides the board.
        machine_set_output_stage(r.setting);
        fake.default_famicom = r.board_famicom;
        EXPECT_EQ(machine_output_stage(), r.mode) << "setting " << r.setting;
        EXPECT_STREQ(machine_output_stage_name(machine_output_stage()), r.name);
    }
    // Both 0 and 3 are named "default".
    EXPECT_STREQ(machine_output_stage_name(0), "default");
    EXPECT_STREQ(machine_output_stage_name(3), "default");
}

TEST_F(Machine, HeaderPalNeedsNes2Timing1) {
    struct row { uint8_t nes2, timing; bool pal; };
    // Only NES 2.0 headers with timing 1 count as PAL; timing 2 and non-NES 2.0 headers do not.
    const row rows[] = {{1, 1, true}, {1, 0, false}, {0, 1, false}, {1, 2, false}};
    for (const row& r : rows) {
        cart.header.nes2 = r.nes2;
        cart.header.timing = r.timing;
        EXPECT_EQ(machine_header_pal(), r.pal) << int(r.nes2) << " " << int(r.timing);
    }
}

TEST_F(Machine, ButtonsGoToPortModTwo) {
    machine_set_buttons(0, 0x81);
    // Port 3 writes buttons[1], since the port is taken mod 2.
    machine_set_buttons(3, 0x42);
    EXPECT_EQ(apu.buttons[0], 0x81);
    EXPECT_EQ(apu.buttons[1], 0x42);
}

}  // namespace
