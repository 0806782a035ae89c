// The PPU's fast paths and its running behind the CPU against its reference
// step in lockstep: the same machine run both ways must leave the same PPU
// block (state, OAM, palette, nametables), the same picture and the same
// opacity mask after every frame. Real states come from the PPU test
// cartridges (one switching mirroring mid-picture) and AccuracyCoin, random
// ones from scrambling a rendering scene's memories and latches. Catch-ups
// that end at random half-dots (inside a tile, mid-line) must leave the block
// the reference step has at the same instruction.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "runner/cyc/runner/harness.h"
#include "runner/cyc/machine/bus.h"
#include "runner/cyc/machine/cpu.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/ppu.h"
#include "tests/machine/ppu_harness.h"
#include "tests/machine/state_hash.h"

namespace {

struct frame_capture {
    std::vector<uint8_t> block;
    std::vector<uint16_t> picture;
    std::vector<uint8_t> mask;
    uint64_t cycles;
};

frame_capture capture_frame() {
    frame_capture c;
    const uint8_t* block = reinterpret_cast<const uint8_t*>(&ppu);
    c.block.assign(block, block + sizeof ppu);
    c.picture.assign(std::begin(ppu_picture.pixels), std::end(ppu_picture.pixels));
    c.mask.assign(std::begin(bg_opaque_mask), std::end(bg_opaque_mask));
    c.cycles = hw.cycles;
    return c;
}


struct run_plan {
    std::string rom;
    int32_t region = REGION_NTSC;
    uint8_t align = 0;                 // align on NTSC, phase on PAL
    int warmup = 0;                    // frames before prepare runs
    int frames = 0;                    // frames compared after it
    std::function<void()> on_start;    // after power-on, before the first frame
    std::function<void()> prepare;     // changes the machine once, after the warmup
    std::function<void()> each_frame;  // before every frame (input)
    std::function<void()> each_stop;   // at every random catch-up stop, before it is compared
    std::function<bool()> stop_here;   // before each instruction (the PPU behind): true makes a stop there too
    uint32_t max_gap = 6;              // random stops come 0 to max_gap - 1 instructions apart
};

// Runs the plan one way; at_frame sees each compared frame. False when the
// cartridge does not load.
bool run_one_way(const run_plan& plan, bool reference, const std::function<void(int)>& at_frame) {
    ppu_reference_step = reference ? 1 : 0;
    machine_cfg.region = plan.region;
    const bool started = ppu_harness_start(plan.rom, plan.align);
    if (started) {
        if (plan.on_start) plan.on_start();
        for (int f = 0; f < plan.warmup; f++) {
            if (plan.each_frame) plan.each_frame();
            ppu_harness_run_frames(1);
        }
        if (plan.prepare) {
            plan.prepare();
            ppu_invalidate_path_cache();
        }
        for (int f = 0; f < plan.frames; f++) {
            if (plan.each_frame) plan.each_frame();
            ppu_harness_run_frames(1);
            at_frame(f);
        }
    }
    ppu_reference_step = 0;
    machine_cfg.region = REGION_NTSC;
    return started;
}

// Names the first PPU block byte that differs: a state field, or a memory.
std::string first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t i = 0;
    while (i < a.size() && a[i] == b[i]) i++;
    if (i >= sizeof(ppu_state)) {
        const size_t oam = sizeof(ppu_state), palette = oam + sizeof ppu.oam, nt = palette + sizeof ppu.palette_ram;
        if (i < palette) return "oam[" + std::to_string(i - oam) + "]";
        if (i < nt) return "palette_ram[" + std::to_string(i - palette) + "]";
        return "nametable_ram[" + std::to_string(i - nt) + "]";
    }
    for (int r = 0; r < ppu_state_field_count; r++) {
        const state_field& f = ppu_state_fields[r];
        if (i >= f.offset && i < f.offset + f.size) return std::string("ppu.") + f.name;
    }
    return "byte " + std::to_string(i) + " of ppu_state";
}

// Compares frame hashes; at the first frame that differs, runs both ways
// again to that frame and says what differs there.
void expect_same_both_ways(const run_plan& plan) {
    SCOPED_TRACE(plan.rom + (plan.region == REGION_PAL ? " PAL phase " : " align ") + std::to_string(plan.align));
    std::vector<uint64_t> reference;
    ASSERT_TRUE(run_one_way(plan, true, [&](int) { reference.push_back(ppu_capture_hash()); })) << "cannot load";
    int differs = -1;
    run_one_way(plan, false, [&](int f) {
        if (differs < 0 && ppu_capture_hash() != reference[size_t(f)]) differs = f;
    });
    if (differs < 0) return;

    run_plan to_frame = plan;
    to_frame.frames = differs + 1;
    frame_capture ref, fast;
    run_one_way(to_frame, true, [&](int f) { if (f == differs) ref = capture_frame(); });
    run_one_way(to_frame, false, [&](int f) { if (f == differs) fast = capture_frame(); });
    std::string what = "the picture, the mask or the line snapshots";
    if (fast.cycles != ref.cycles) what = "the cycle count";
    if (fast.block != ref.block) what = first_difference(fast.block, ref.block);
    ADD_FAILURE() << "frame " << plan.warmup + differs << " differs from the reference step first in " << what;
}

// The run-all pass ends after about 3800 frames at every alignment. The
// sanitizer build, ten times slower, compares fewer frames: its first tests,
// and half of each cartridge run.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kAccuracyCoinFrames = 400;
constexpr int kCartridgeFrames = 20;
#else
constexpr int kAccuracyCoinFrames = 3900;
constexpr int kCartridgeFrames = 40;
#endif

std::string accuracycoin_path() { return std::string(TARVOLINE_TESTROMS) + "/accuracycoin/AccuracyCoin.nes"; }

// Fills the picture's memories and the rendering latches with random values
// that a running PPU can hold: sprites crowd the visible lines (overflow,
// hits, eight per line), every table, size and clipping choice, either or
// both layers shown, and a scroll anywhere. Packed, all 64 sprites lie in a
// band of 24 lines, so every line of it overflows and the search walks on
// diagonally. The sprites go to the program's OAM buffer too, as its
// per-frame DMA would otherwise put its own back.
void scramble_rendering_state(uint32_t seed, bool packed = false) {
    std::mt19937 rng(seed);
    auto byte = [&] { return static_cast<uint8_t>(rng()); };
    ppu_state& s = ppu.st;
    const uint32_t band = rng() % 200;
    for (int i = 0; i < 256; i += 4) {
        ppu.oam[i] = static_cast<uint8_t>(packed ? band + rng() % 24 : rng() % 240);
        ppu.oam[i + 1] = byte();
        ppu.oam[i + 2] = byte() & 0xE3;
        ppu.oam[i + 3] = byte();
    }
    std::memcpy(machine_cpu_ram() + 0x200, ppu.oam, sizeof ppu.oam);
    for (uint8_t& p : ppu.palette_ram) p = byte() & 0x3F;
    for (uint8_t& n : ppu.nametable_ram) n = byte();
    for (uint32_t i = 0; i < cart.chr_size; i++) cart.chr[i] = byte();

    s.v = static_cast<uint16_t>(rng() & 0x7FFF);
    s.t = static_cast<uint16_t>(rng() & 0x7FFF);
    s.fine_x = byte() & 7;
    s.bg_lo = static_cast<uint16_t>(rng());
    s.bg_hi = static_cast<uint16_t>(rng());
    s.attr_lo = static_cast<uint16_t>(rng());
    s.attr_hi = static_cast<uint16_t>(rng());
    s.attr_latch = byte() & 3;
    for (int i = 0; i < 8; i++) {
        s.spr_lo[i] = byte();
        s.spr_hi[i] = byte();
        s.spr_attr[i] = byte() & 0xE3;
        s.spr_x[i] = byte();
    }
    s.sprite16 = byte() & 1;
    s.bg_table = byte() & 1;
    s.sprite_table = byte() & 1;
    s.show_bg8 = byte() & 1;
    s.show_spr8 = byte() & 1;
    const uint8_t layers = static_cast<uint8_t>(1 + rng() % 3);
    s.show_bg = s.eval_bg = s.instant_bg = layers & 1;
    s.show_spr = s.eval_spr = s.instant_spr = (layers >> 1) & 1;
    s.greyscale = byte() & 1;
    s.emphasis = byte() & 7;
}

// Runs the plan one way, catching the PPU up at random instruction
// boundaries (0-5 instructions apart, the same ones both ways) besides the
// stops the program's own register accesses make; at_stop sees the machine
// at each of those stops and after each frame.
void run_with_random_stops(const run_plan& plan, bool reference, uint32_t seed,
                           const std::function<void(int frame, bool frame_end)>& at_stop) {
    ppu_reference_step = reference ? 1 : 0;
    machine_cfg.region = plan.region;
    ASSERT_TRUE(ppu_harness_start(plan.rom, plan.align)) << "cannot load";
    for (int f = 0; f < plan.warmup; f++) ppu_harness_run_frames(1);
    if (plan.prepare) {
        plan.prepare();
        ppu_invalidate_path_cache();
    }
    std::mt19937 rng(seed);
    for (int f = 0; f < plan.frames; f++) {
        ppu_run_behind(true);
        bus_quiet_allow(true);
        uint32_t gap = rng() % plan.max_gap;
        for (int i = 0; i < 200000 && !run_ctl.frame_done; i++) {
            if (gap-- == 0 || (plan.stop_here && plan.stop_here())) {
                bus_quiet_allow(false);
                ppu_catch_up();
                if (plan.each_stop) plan.each_stop();
                at_stop(f, false);
                gap = rng() % plan.max_gap;
                bus_quiet_allow(true);
            }
            cpu_step();
        }
        bus_quiet_allow(false);
        ppu_run_behind(false);
        run_ctl.frame_done = 0;
        run_ctl.cpu_stop = 0;
        at_stop(f, true);
    }
    ppu_reference_step = 0;
    machine_cfg.region = REGION_NTSC;
}

// The CPU's registers, flags and buses: where a $2002 read answered without
// catching up got a wrong value, the PPU block may still catch up to the
// reference's (a bit that faded is gone either way), but not these.
std::vector<uint8_t> what_the_cpu_saw() {
    return {cpu.a, cpu.x, cpu.y, cpu.s, cpu.c, cpu.z, cpu.v, cpu.n, hw.data_bus, hw.internal_bus,
            static_cast<uint8_t>(cpu.pc), static_cast<uint8_t>(cpu.pc >> 8)};
}

// The PPU block and what the CPU saw at a stop inside a frame; everything at a frame end.
uint64_t stop_hash(bool frame_end) {
    if (frame_end) return ppu_capture_hash();
    fnv h;
    h.fold(&ppu, sizeof ppu);
    const std::vector<uint8_t> seen = what_the_cpu_saw();
    h.fold(seen.data(), seen.size());
    return h.h;
}

void expect_same_at_random_stops(const run_plan& plan, uint32_t seed) {
    SCOPED_TRACE(plan.rom + " align " + std::to_string(plan.align) + " seed " + std::to_string(seed));
    std::vector<uint64_t> reference;
    run_with_random_stops(plan, true, seed, [&](int, bool end) { reference.push_back(stop_hash(end)); });
    size_t stop = 0, differs = SIZE_MAX;
    int frame = -1;
    run_with_random_stops(plan, false, seed, [&](int f, bool end) {
        if (differs == SIZE_MAX && (stop >= reference.size() || stop_hash(end) != reference[stop])) {
            differs = stop;
            frame = f;
        }
        stop++;
    });
    if (differs == SIZE_MAX) {
        EXPECT_EQ(stop, reference.size()) << "the runs stopped a different number of times";
        return;
    }

    // Again to that stop both ways, to name what differs there.
    std::vector<uint8_t> blocks[2];
    std::vector<uint8_t> cpu_seen[2];
    for (int way = 0; way < 2; way++) {
        size_t n = 0;
        run_with_random_stops(plan, way == 0, seed, [&](int, bool) {
            if (n++ != differs) return;
            blocks[way] = capture_frame().block;
            cpu_seen[way] = what_the_cpu_saw();
        });
    }
    std::string what = "the picture, the mask or the cycle count";
    if (cpu_seen[0] != cpu_seen[1]) what = "what the CPU read (registers, flags or buses)";
    if (blocks[0] != blocks[1]) what = first_difference(blocks[1], blocks[0]);
    ADD_FAILURE() << "stop " << differs << " (frame " << frame << ") differs from the reference step first in "
                  << what;
}

// NTSC at its four alignments, PAL at its five phases of the dots against the CPU cycle.
struct clock_setting {
    int32_t region;
    uint8_t align;
};
void PrintTo(const clock_setting& c, std::ostream* os) {
    *os << (c.region == REGION_PAL ? "PAL phase " : "NTSC align ") << int(c.align);
}
std::vector<clock_setting> every_clock_setting() {
    std::vector<clock_setting> v;
    for (uint8_t a = 0; a < 4; a++) v.push_back({REGION_NTSC, a});
    for (uint8_t p = 0; p < 5; p++) v.push_back({REGION_PAL, p});
    return v;
}

// A test name per clock setting.
std::string clock_setting_name(const testing::TestParamInfo<clock_setting>& p) {
    return (p.param.region == REGION_PAL ? "pal_phase" : "align") + std::to_string(p.param.align);
}

}  // namespace

// The test cartridges, one test per alignment.
class PpuReferenceCartridges : public testing::TestWithParam<clock_setting> {};

TEST_P(PpuReferenceCartridges, MatchTheReferenceStep) {
    for (const char* name : {"ppu_split", "ppu_sprites", "ppu_mask", "ppu_timing", "ppu_mirror_switch", "ppu_oam_midframe",
                             "ppu_bench_raster", "ppu_bench_data", "ppu_bench_lines"}) {
        run_plan plan;
        plan.rom = ppu_harness_rom(name);
        plan.region = GetParam().region;
        plan.align = GetParam().align;
        plan.frames = kCartridgeFrames;
        expect_same_both_ways(plan);
    }
}

INSTANTIATE_TEST_SUITE_P(Alignments, PpuReferenceCartridges, testing::ValuesIn(every_clock_setting()),
                         clock_setting_name);

// The whole run-all pass of the cartridge, driven as --acccoin drives it, one
// test per alignment (the cartridge runs on PAL too).
class PpuReferenceAccuracyCoin : public testing::TestWithParam<clock_setting> {};

TEST_P(PpuReferenceAccuracyCoin, RunMatchesTheReferenceStep) {
    if (!std::ifstream(accuracycoin_path()).good()) GTEST_SKIP() << "no ../shared/testroms (AccuracyCoin)";
    acccoin_driver driver;
    run_plan plan;
    plan.rom = accuracycoin_path();
    plan.region = GetParam().region;
    plan.align = GetParam().align;
    plan.frames = kAccuracyCoinFrames;
    plan.on_start = [&driver] { acccoin_driver_reset(&driver); };
    plan.each_frame = [&driver] { machine_set_buttons(0, acccoin_driver_step(&driver, machine_cpu_ram())); };
    expect_same_both_ways(plan);
}

INSTANTIATE_TEST_SUITE_P(Alignments, PpuReferenceAccuracyCoin, testing::ValuesIn(every_clock_setting()),
                         clock_setting_name);

TEST(PpuReference, ScrambledRenderingStatesMatchTheReferenceStep) {
    for (bool packed : {false, true})
        for (uint32_t seed = 1; seed <= 6; seed++)
            for (uint8_t align = 0; align < 4; align++) {
                run_plan plan;
                plan.rom = ppu_harness_rom("ppu_sprites");
                plan.align = align;
                plan.warmup = 8;
                plan.frames = 6;
                plan.prepare = [=] { scramble_rendering_state(seed * 4 + align + (packed ? 1000 : 0), packed); };
                expect_same_both_ways(plan);
            }
}

// Drives every io_bus bit again with a deadline a few lines ahead whenever
// none is that near, so bits fade at every kind of dot (inside tiles too)
// rather than once after twenty frames of no register writes.
void drive_io_bus_to_fade_soon(std::mt19937& rng) {
    ppu_state& s = ppu.st;
    if (s.io_bus != 0 && s.io_decay_next - s.io_decay_clock <= 3000) return;
    s.io_bus = 0xFF;
    s.io_decay_next = ~uint64_t{0};
    for (uint64_t& deadline : s.io_decay_deadline) {
        deadline = s.io_decay_clock + 1 + rng() % 3000;
        if (deadline < s.io_decay_next) s.io_decay_next = deadline;
    }
}

TEST(PpuReference, CatchUpsEndingAtRandomHalfDotsMatchTheReferenceStep) {
    enum scramble { none, spread, packed };
    struct row {
        const char* rom;
        scramble scrambled;
    };
    for (const row& r : {row{"ppu_split", none}, row{"ppu_sprites", none}, row{"ppu_oam_midframe", none},
                         row{"ppu_bench_raster", none},
                         row{"ppu_sprites", spread}, row{"ppu_sprites", packed}})
        for (uint8_t align = 0; align < 4; align++) {
            run_plan plan;
            plan.rom = ppu_harness_rom(r.rom);
            plan.align = align;
            plan.warmup = r.scrambled != none ? 8 : 0;
            plan.frames = r.scrambled != none ? 6 : 12;
            if (r.scrambled != none)
                plan.prepare = [align, &r] { scramble_rendering_state(100 + align, r.scrambled == packed); };
            expect_same_at_random_stops(plan, 7u + align);
        }
}

TEST(PpuReference, OpenBusFadingAtRandomDotsMatchesTheReferenceStep) {
    for (const char* rom : {"ppu_split", "ppu_sprites"})
        for (uint8_t align = 0; align < 4; align += 3) {
            run_plan plan;
            plan.rom = ppu_harness_rom(rom);
            plan.align = align;
            plan.frames = 6;
            auto rng = std::make_shared<std::mt19937>();
            plan.prepare = [rng, align] { rng->seed(align); };  // each run draws the same deadlines
            plan.each_stop = [rng] { drive_io_bus_to_fade_soon(*rng); };
            expect_same_at_random_stops(plan, 50u + align);
        }
}

// $2000 as it stands but for the sprite size.
void flip_sprite_size() {
    const ppu_state& s = ppu.st;
    ppu_write_register(0x2000, static_cast<uint8_t>(s.nmi_enable << 7 | (s.sprite16 ^ 1) << 5 | s.bg_table << 4 |
                                                    s.sprite_table << 3 | s.inc32 << 2 | ((s.t >> 10) & 3)));
}

// Register writes at random stops, mostly mid-line: the sprite size flipped
// through $2000 and OAMADDR moved (aligned or not) through $2003 while the
// crowded scene's lines are evaluated and its sprites fetched.
TEST(PpuReference, SpriteRegisterWritesAtRandomStopsMatchTheReferenceStep) {
    for (uint8_t align = 0; align < 4; align += 3) {
        run_plan plan;
        plan.rom = ppu_harness_rom("ppu_sprites");
        plan.align = align;
        plan.warmup = 8;
        plan.frames = 6;
        auto rng = std::make_shared<std::mt19937>();
        plan.prepare = [rng, align] {
            rng->seed(70u + align);
            scramble_rendering_state(300 + align, align == 3);
        };
        plan.each_stop = [rng] {
            switch ((*rng)() % 8) {
            case 0:
                flip_sprite_size();
                break;
            case 1:
                ppu_write_register(0x2003, static_cast<uint8_t>((*rng)()));
                break;
            default:
                break;
            }
        };
        expect_same_at_random_stops(plan, 90u + align);
    }
}

// Mostly empty lines: all but a few sprites below the picture (Y $EF-$FF),
// the few anywhere in OAM (late slots too), 8x16 ones reaching a line only at
// their full height. At random stops the sprite size flips, OAMADDR moves,
// the OAM data port is written (mid-line it only moves OAMADDR) and a Y in
// the program's DMA buffer changes, so OAM differs in the next frame. A late
// sprite on the last line comes and goes every frame, so that line is empty
// in one frame and not in the next, and a stop falls inside that line's first
// evaluation tile whenever an instruction boundary does.
TEST(PpuReference, SparseSpriteLinesAtRandomStopsMatchTheReferenceStep) {
    for (uint8_t align = 0; align < 4; align++) {
        run_plan plan;
        plan.rom = ppu_harness_rom("ppu_sprites");
        plan.align = align;
        plan.warmup = 8;
        plan.frames = 12;
        auto rng = std::make_shared<std::mt19937>();
        auto in_vblank = std::make_shared<bool>();
        // Where the PPU stood at the last stop: NTSC runs three dots a CPU cycle.
        auto last_stop = std::make_shared<std::pair<uint64_t, uint32_t>>();
        plan.prepare = [rng, in_vblank, last_stop, align] {
            rng->seed(400u + align);
            *in_vblank = false;
            *last_stop = {hw.cycles, ppu.st.scanline * 341u + ppu.st.dot};
            scramble_rendering_state(500 + align);
            for (int i = 0; i < 256; i += 4) {
                const bool shown = (*rng)() % 10 == 0;
                ppu.oam[i] = static_cast<uint8_t>(shown ? (*rng)() % 240 : 0xEF + (*rng)() % 17);
            }
            std::memcpy(machine_cpu_ram() + 0x200, ppu.oam, sizeof ppu.oam);
        };
        plan.each_stop = [rng, in_vblank, last_stop] {
            const ppu_state& s = ppu.st;
            *last_stop = {hw.cycles, s.scanline * 341u + s.dot};
            uint8_t& last_line_sprite = machine_cpu_ram()[0x200 + 50 * 4];
            if (s.scanline >= 241 && s.scanline < 261 && !*in_vblank)
                last_line_sprite = last_line_sprite == 232 ? 0xF0 : 232;
            *in_vblank = s.scanline >= 241 && s.scanline < 261;
            const uint32_t r = (*rng)();
            switch (r % 32) {
            case 0:
                flip_sprite_size();
                break;
            case 1:
                ppu_write_register(0x2003, static_cast<uint8_t>(r >> 8));
                break;
            case 2:
                ppu_write_register(0x2004, static_cast<uint8_t>(r >> 8));
                break;
            case 3:
                machine_cpu_ram()[0x200 + ((r >> 8) & 0xFC)] = static_cast<uint8_t>(r >> 16);
                break;
            default:
                break;
            }
        };
        plan.stop_here = [last_stop] {
            const uint64_t at = last_stop->second + 3 * (hw.cycles - last_stop->first);
            return at >= 239 * 341 + 66 && at <= 239 * 341 + 71;
        };
        expect_same_at_random_stops(plan, 110u + align);
    }
}

// Sprite 0 over an opaque picture near the right edge, with catch-ups cutting
// its tiles anywhere: the hit happens inside a cut tile, or never when only
// x = 255 is covered. Left-clip, greyscale and emphasis writes mid-picture
// (the mask scene) with catch-ups at random half-dots too.
TEST(PpuReference, CutTilesAtTheEdgesMatchTheReferenceStep) {
    for (uint8_t x : {255, 250, 244})
        for (uint8_t align = 0; align < 4; align++) {
            run_plan plan;
            plan.rom = ppu_harness_rom("ppu_sprites");
            plan.align = align;
            plan.warmup = 8;
            plan.frames = 4;
            plan.prepare = [x, align] {
                scramble_rendering_state(300 + x + align);
                std::memset(cart.chr, 0xFF, cart.chr_size);
                ppu.oam[3] = machine_cpu_ram()[0x203] = x;
            };
            expect_same_at_random_stops(plan, 60u + x + align);
        }
    for (uint8_t align = 0; align < 4; align++) {
        run_plan plan;
        plan.rom = ppu_harness_rom("ppu_mask");
        plan.align = align;
        plan.frames = 12;
        expect_same_at_random_stops(plan, 90u + align);
    }
}

// NMI with no register touched between frames: only the vblank rise, met at
// the PPU's horizon, can raise the line, and the handler's band shows the
// cycle the NMI was taken. Rendering on and off put the rise on different
// ticks of a CPU cycle from frame to frame.
TEST(PpuReference, NmiWithNoRegisterTouchedMatchesTheReferenceStep) {
    for (uint8_t mask : {0x1E, 0x00})
        for (const clock_setting& c : every_clock_setting()) {
            run_plan plan;
            plan.rom = ppu_harness_rom("ppu_nmi_idle");
            plan.region = c.region;
            plan.align = c.align;
            plan.warmup = 3;
            plan.frames = 8;
            plan.prepare = [mask] { machine_cpu_ram()[0x10] = mask; };
            SCOPED_TRACE("mask " + std::to_string(mask));
            expect_same_both_ways(plan);
        }
}

// Our bank-switching cartridges render while their handlers switch CHR banks
// and nametable wiring mid-picture: boards read through their own hooks
// (Namco 163, MMC5, MMC2, the A12 watchers) and boards whose nametables follow
// the mirroring and whose patterns follow chr_off.
TEST(PpuReference, BoardCartridgesMatchTheReferenceStep) {
    for (const char* name : {"boards_exercise_namco163", "boards_exercise_namco118", "boards_exercise_vrc4",
                             "boards_exercise_ss88006", "boards_exercise_sunsoft3", "boards_exercise_h3001",
                             "boards_exercise_vrc3", "boards_exercise_mmc2", "boards_exercise_rambo1",
                             "boards_mmc5_split", "boards_mmc1_banks"})
        for (uint8_t align = 0; align < 4; align += 2) {
            run_plan plan;
            plan.rom = ppu_harness_rom(name);
            plan.align = align;
            plan.frames = kCartridgeFrames;
            expect_same_both_ways(plan);
        }
}

// Every way the cartridge can wire the nametables and pattern memory, on
// scrambled scenes caught up at random half-dots: the four mirrorings, four
// screens, CHR RAM smaller than the pattern space (it repeats), and CIRAM
// mapped as pattern memory.
TEST(PpuReference, NametableAndPatternWiringsMatchTheReferenceStep) {
    struct wiring {
        const char* name;
        void (*apply)();
    };
    const wiring wirings[] = {
        {"horizontal", [] { cart.mirroring = MIRROR_HORIZONTAL; }},
        {"vertical", [] { cart.mirroring = MIRROR_VERTICAL; }},
        {"single low", [] { cart.mirroring = MIRROR_SINGLE_LOW; }},
        {"single high", [] { cart.mirroring = MIRROR_SINGLE_HIGH; }},
        {"four screens", [] { cart.header.four_screen = 1; }},
        {"4 KB CHR RAM", [] {  // the halves swapped, so both tables read past the end and wrap
             cart.chr_is_ram = 1;
             cart.chr_size = 4096;
             for (int slot = 0; slot < 8; slot++) cart.chr_off[slot] = uint32_t(slot ^ 4) * 1024u;
         }},
        {"CIRAM patterns", [] {
             cart.ciram_slots = 0xFF;
             for (int slot = 0; slot < 8; slot++) cart.chr_off[slot] = uint32_t(slot & 3) * 1024u;
         }},
    };
    for (const wiring& w : wirings) {
        SCOPED_TRACE(w.name);
        for (uint8_t align = 0; align < 4; align += 3) {
            run_plan plan;
            plan.rom = ppu_harness_rom("ppu_sprites");
            plan.align = align;
            plan.warmup = 8;
            plan.frames = 4;
            plan.prepare = [&w, align] {
                w.apply();
                scramble_rendering_state(200 + align);
            };
            expect_same_at_random_stops(plan, 31u + align);
        }
    }
}

// A polling scene on the sprite cartridge, whose loop reads $2002 every few
// cycles all frame: every pattern pixel opaque, sprite 0 at (x, y), `crowd`
// sprites on line crowd_y beside it, the rest below the picture. 8x8 sprites
// patch the size the program writes to $2000 each frame.
struct polling_scene {
    const char* name;
    uint8_t x, y;
    bool tall;
    uint8_t crowd, crowd_y;
};

void set_polling_scene(const polling_scene& p) {
    std::memset(cart.chr, 0xFF, cart.chr_size);
    for (int i = 0; i < 256; i += 4) {
        ppu.oam[i] = 0xF0;
        ppu.oam[i + 1] = ppu.oam[i + 2] = 0;
        ppu.oam[i + 3] = static_cast<uint8_t>(i);
    }
    ppu.oam[0] = p.y;
    ppu.oam[3] = p.x;
    for (int k = 1; k <= p.crowd; k++) {
        ppu.oam[k * 4] = p.crowd_y;
        ppu.oam[k * 4 + 3] = static_cast<uint8_t>(k * 24);
    }
    std::memcpy(machine_cpu_ram() + 0x200, ppu.oam, sizeof ppu.oam);
    // lda #$20 / sta $2000 in the frame loop.
    const uint8_t size_write[] = {0xA9, 0x20, 0x8D, 0x00, 0x20};
    for (uint32_t i = 0; i + sizeof size_write <= cart.prg_size; i++)
        if (std::memcmp(cart.prg + i, size_write, sizeof size_write) == 0) cart.prg[i + 1] = p.tall ? 0x20 : 0x00;
}

// The next instruction is the cartridge's poll, bit $2002.
bool next_is_status_poll() {
    uint8_t op[3];
    for (int i = 0; i < 3; i++)
        if (!machine_peek(static_cast<uint16_t>(cpu.pc + i), &op[i])) return false;
    return op[0] == 0x2C && op[1] == 0x02 && op[2] == 0x20;
}

// Counter steps, each a step of the io_bus decay clock, from an instruction
// boundary (tick 1 of a cycle is next) to where that poll's read takes its
// value: ticks 1-11 and 0 of three fetch cycles, 1-11 of the read's cycle,
// then the port's seven ticks. A dot's phase A falls on the ticks with
// (tick + align) % 4 == 0.
uint64_t dots_until_poll_reads() {
    uint64_t dots = 0;
    for (uint32_t t = 1; t <= 3 * 12 + 11 + 7; t++) dots += ((t + hw.align) & 3) == 0;
    return dots;
}

// io_bus holds bits 0 and 1; bit 0 fades `dots` counter steps on, bit 1 long after.
void fade_io_bus_bit_0_in(uint64_t dots) {
    ppu_state& s = ppu.st;
    s.io_bus = 0x03;
    for (uint64_t& deadline : s.io_decay_deadline) deadline = s.io_decay_clock + dots + 5000;
    s.io_decay_deadline[0] = s.io_decay_next = s.io_decay_clock + dots;
}

// OAMADDR written alone mid-picture, so it stays where it was put: one place
// a frame, by the program's frame count, which the scenes with a crowd on
// line 90 (and every scene on line 3) evaluate differently from a walk that
// starts at OAM address 0 and runs on undisturbed.
struct oam_addr_write {
    uint16_t line, dot;
    uint8_t value;
};
constexpr oam_addr_write OAM_ADDR_WRITES[] = {
    {3, 24, 1},    // before the evaluation, unaligned: every tile byte (0) reads as a Y in range
    {90, 24, 4},   // before it, aligned: sprite 1, the crowd's first, takes sprite 0's slot
    {90, 200, 0},  // inside it, the crowd found: the walk finds the crowd again
};
constexpr uint16_t FRAME_COUNT = 0x04FF;  // the sprite cartridge's

// Dots from line 0's dot 0.
constexpr uint32_t NTSC_FRAME_DOTS = 262 * 341;
uint32_t frame_position(const ppu_state& s) { return s.scanline * 341u + s.dot; }

// Rendering off mid-evaluation on a line no sprite is on, a sprite the walk
// has not reached moved onto it through the data port, rendering on again,
// and OAMADDR put where the walk would stand had it run on (each dot of a
// pair moves it two bytes, from 0 at dot 65): the rest of the line must find
// that sprite. Line 150 is empty in every scene.
constexpr uint16_t OFF_LINE = 150;
constexpr uint8_t MOVED_SPRITE = 60;  // its Y is read at dot 65 + 2 * 60
uint8_t oam_addr_of_walk_at(uint16_t dot) { return static_cast<uint8_t>(2 * (dot & ~1u) - 128); }

// What changes at a random stop between two polls.
enum class between_polls {
    nothing,
    io_bus_fades,
    io_bus_fades_at_read,
    oam_and_size,
    oam_addr_mid_picture,
    oam_written_with_rendering_off,
    mask
};

struct polling_run {
    std::mt19937 rng;
    // Where the PPU stood at the last stop; NTSC runs three dots a CPU cycle.
    uint64_t stop_cycles = 0;
    uint32_t stop_position = 0;
    int oam_addr_written_in_frame = -1;
    // The rendering-off sequence: the frame it runs in and how far it got
    // (0 not begun, 1 off written, 2 OAM written and on again, 3 OAMADDR put back).
    int off_frame = -1;
    int off_step = 0;
    int off_sequences_done = 0;
};

int off_step_now(const polling_run& run) {
    return run.off_frame == machine_cpu_ram()[FRAME_COUNT] ? run.off_step : 0;
}

void rendering_off_sequence_step(polling_run& run) {
    const ppu_state& s = ppu.st;
    const int frame = machine_cpu_ram()[FRAME_COUNT];
    if (run.off_frame != frame) {
        run.off_frame = frame;
        run.off_step = 0;
    }
    const bool settled = s.w2001_delay == 0 && s.render_count == 5;
    if (run.off_step == 3 || s.scanline != OFF_LINE) return;
    switch (run.off_step) {
    case 0:
        // Past the line's first evaluation tile (65-72), which found the line empty.
        if (s.dot >= 72 && s.dot < 120 && s.show_bg && settled) {
            ppu_write_register(0x2001, 0x00);
            run.off_step = 1;
        }
        break;
    case 1:
        if (!s.show_bg && !s.show_spr && s.w2001_delay == 0) {
            const uint8_t walk = s.oam_addr;
            ppu_write_register(0x2003, MOVED_SPRITE * 4);
            // Palette 1: a colour the background behind it does not have.
            for (uint8_t byte : {uint8_t{OFF_LINE - 2}, uint8_t{0}, uint8_t{0x01}, uint8_t{100}})
                ppu_write_register(0x2004, byte);
            ppu_write_register(0x2003, walk);
            ppu_write_register(0x2001, 0x1E);
            run.off_step = 2;
        }
        break;
    default:
        // A whole tile must be left before the one that reads the moved sprite.
        if (s.show_bg && settled && s.dot + 16 < 65 + 2 * MOVED_SPRITE) {
            ppu_write_register(0x2003, oam_addr_of_walk_at(s.dot));
            run.off_step = 3;
            run.off_sequences_done++;
        }
        break;
    }
}

// Whether to stop before this instruction too, for a change that needs the
// PPU at a given place: before a poll, or where an OAMADDR write goes (from
// where the last stop left it). The others take the random stops as they come.
bool stop_for_change(between_polls what, const polling_run& run) {
    switch (what) {
    case between_polls::io_bus_fades_at_read:
        return next_is_status_poll();
    case between_polls::oam_addr_mid_picture: {
        const oam_addr_write& w = OAM_ADDR_WRITES[machine_cpu_ram()[FRAME_COUNT] % 3];
        const uint64_t dots = run.stop_position + 3 * (hw.cycles - run.stop_cycles);
        const uint32_t at = static_cast<uint32_t>(dots % NTSC_FRAME_DOTS);
        const uint32_t target = w.line * 341u + w.dot;
        return at >= target && at < target + 16;
    }
    case between_polls::oam_written_with_rendering_off: {
        // Every instruction from a little before the sequence's first dot until it is done.
        const uint64_t dots = run.stop_position + 3 * (hw.cycles - run.stop_cycles);
        const uint32_t at = static_cast<uint32_t>(dots % NTSC_FRAME_DOTS);
        return off_step_now(run) < 3 && at >= OFF_LINE * 341u + 60 && at < OFF_LINE * 341u + 200;
    }
    default:
        return false;
    }
}

void change_between_polls(between_polls what, polling_run& run) {
    std::mt19937& rng = run.rng;
    const uint32_t r = rng();
    const ppu_state& s = ppu.st;
    run.stop_cycles = hw.cycles;
    run.stop_position = frame_position(s);
    switch (what) {
    case between_polls::nothing:
        break;
    case between_polls::io_bus_fades:
        drive_io_bus_to_fade_soon(rng);
        break;
    case between_polls::io_bus_fades_at_read:
        // A bit fades one step before the next poll reads, as it reads, or one step after.
        if (hw.tick == 1 && next_is_status_poll()) fade_io_bus_bit_0_in(dots_until_poll_reads() + r % 3 - 1);
        break;
    case between_polls::oam_and_size:
        // OAMADDR, aligned or not, and a byte through the data port (mid-picture
        // it only moves OAMADDR again), or the size.
        if (r % 4 == 0) {
            ppu_write_register(0x2003, static_cast<uint8_t>((r >> 8) % 10));
            ppu_write_register(0x2004, static_cast<uint8_t>(r >> 16));
        } else if (r % 4 == 1) {
            flip_sprite_size();
        }
        break;
    case between_polls::oam_addr_mid_picture: {
        const int frame = machine_cpu_ram()[FRAME_COUNT];
        const oam_addr_write& w = OAM_ADDR_WRITES[frame % 3];
        const bool there = s.scanline == w.line && s.dot >= w.dot && s.dot < w.dot + 24;
        if (!there || run.oam_addr_written_in_frame == frame) break;
        ppu_write_register(0x2003, w.value);
        run.oam_addr_written_in_frame = frame;
        break;
    }
    case between_polls::oam_written_with_rendering_off:
        rendering_off_sequence_step(run);
        break;
    case between_polls::mask:
        // Either layer or its left column off and on again mid-frame.
        if (r % 4 == 0) ppu_write_register(0x2001, static_cast<uint8_t>(0x1E ^ (1u << (1 + (r >> 8) % 4))));
        if (r % 4 == 1) ppu_write_register(0x2001, 0x1E);
        break;
    }
}

// $2002 polled all frame while the PPU runs behind, answered without a
// catch-up where nothing it reads can change: reads landing on the sprite-0
// hit (several X and lines, both sizes), on the overflow of a line with eight
// or nine sprites, around the vblank rise, while io_bus bits fade (one as the
// read takes its value) and while OAM, OAMADDR (moving or restarting an
// evaluation), the size or the mask change between reads, OAM also with
// rendering off for part of a line. Stops a few instructions apart and
// hundreds apart (spans of many lines) compare the whole block and what the
// CPU read.
TEST(PpuReference, StatusPollingAroundFlagChangesMatchesTheReferenceStep) {
    const polling_scene scenes[] = {
        {"hit at the left edge, 8x8", 0, 20, false, 0, 0},
        {"hit mid-line, 8x16", 120, 100, true, 0, 0},
        {"hit at x 248 on the last lines, 8x8", 248, 230, false, 0, 0},
        {"hit hidden under the right column, 8x16", 255, 60, true, 0, 0},
        {"eight on a line, 8x8", 40, 200, false, 7, 90},
        {"nine on a line, 8x16", 40, 200, true, 8, 90},
        {"nine on sprite 0's line, 8x8", 16, 50, false, 8, 50},
    };
    const between_polls changes[] = {between_polls::nothing,      between_polls::io_bus_fades,
                                     between_polls::io_bus_fades_at_read, between_polls::oam_and_size,
                                     between_polls::oam_addr_mid_picture,
                                     between_polls::oam_written_with_rendering_off, between_polls::mask};
    uint32_t seed = 0;
    uint8_t scene_index = 0;
    for (const polling_scene& scene : scenes) {
        scene_index++;
        for (between_polls change : changes)
            for (uint32_t gap : {6u, 400u}) {
                seed++;
                SCOPED_TRACE(std::string(scene.name) + ", change " + std::to_string(int(change)) + ", gap " +
                             std::to_string(gap));
                run_plan plan;
                plan.rom = ppu_harness_rom("ppu_sprites");
                // Each change and gap meets every alignment over the scenes.
                plan.align = static_cast<uint8_t>((seed + scene_index) % 4);
                plan.warmup = 4;
                plan.frames = 4;
                plan.max_gap = gap;
                auto run = std::make_shared<polling_run>();
                plan.prepare = [run, scene, seed] {
                    *run = polling_run{};
                    run->rng.seed(seed);
                    run->stop_cycles = hw.cycles;
                    run->stop_position = frame_position(ppu.st);
                    set_polling_scene(scene);
                };
                plan.each_stop = [run, change] { change_between_polls(change, *run); };
                plan.stop_here = [run, change] { return stop_for_change(change, *run); };
                expect_same_at_random_stops(plan, 700u + seed);
                if (change == between_polls::oam_written_with_rendering_off) {
                    EXPECT_GT(run->off_sequences_done, 0) << "the rendering-off sequence never ran to its end";
                }
            }
    }
}

// The sprite cartridge's frame loop cut down to its $2002 polls: from the
// frame's start it jumps back to its wait for vblank (the reads there are
// its only register accesses) and sends no OAM. The PRG lies at $8000.
void poll_only_frame_loop() {
    const uint8_t size_write[] = {0x8D, 0x00, 0x20};              // (lda #size) / sta $2000
    const uint8_t mask_write[] = {0xA9, 0x1E, 0x8D, 0x01, 0x20};  // lda #$1E / sta $2001
    uint32_t frame = 0, wait = 0;
    for (uint32_t i = 2; i + sizeof mask_write < cart.prg_size; i++) {
        if (cart.prg[i - 2] == 0xA9 && std::memcmp(cart.prg + i, size_write, sizeof size_write) == 0) frame = i - 2;
        if (std::memcmp(cart.prg + i, mask_write, sizeof mask_write) == 0) wait = i + sizeof mask_write;
    }
    ASSERT_NE(frame, 0u);
    ASSERT_EQ(cart.prg[wait], 0x20) << "jsr wait_vblank after the $2001 write";
    const uint16_t frame_address = static_cast<uint16_t>(0x8000 + frame);
    const uint16_t wait_address = static_cast<uint16_t>(0x8000 + wait);
    // jsr wait_vblank / lda $2002 / and #$20 / sta OVERFLOW_SEEN / jsr send_oam / inc FRAMES / jmp frame.
    const uint32_t store = wait + 3 + 3 + 2;
    const uint32_t send = store + (cart.prg[store] == 0x85 ? 2 : 3);
    ASSERT_EQ(cart.prg[wait + 3], 0xAD) << "lda $2002 after the wait";
    ASSERT_EQ(cart.prg[send], 0x20) << "jsr send_oam after the store";
    ASSERT_EQ(cart.prg[send + 6], 0x4C) << "jmp frame after inc FRAMES";
    ASSERT_EQ(cart.prg[send + 7] | cart.prg[send + 8] << 8, frame_address);
    std::memset(cart.prg + send, 0xEA, 3);
    cart.prg[send + 7] = static_cast<uint8_t>(wait_address);
    cart.prg[send + 8] = static_cast<uint8_t>(wait_address >> 8);
}

// What a $2002 read ahead found out about the flags in one frame does not
// carry into the next: with nothing but $2002 polls from frame to frame, the
// sprite-0 hit (and the overflow) come again in every frame after the flags
// were cleared, at the same place.
TEST(PpuReference, StatusPollingWithNoOtherAccessAcrossFramesMatchesTheReferenceStep) {
    const polling_scene scenes[] = {
        {"hit mid-line, 8x16", 120, 100, true, 0, 0},
        {"nine on sprite 0's line, 8x8", 16, 50, false, 8, 50},
    };
    uint32_t seed = 0;
    for (const polling_scene& scene : scenes)
        for (uint32_t gap : {6u, 400u}) {
            seed++;
            SCOPED_TRACE(std::string(scene.name) + ", gap " + std::to_string(gap));
            run_plan plan;
            plan.rom = ppu_harness_rom("ppu_sprites");
            plan.align = static_cast<uint8_t>(seed % 4);
            plan.warmup = 4;
            plan.frames = 4;
            plan.max_gap = gap;
            plan.prepare = [scene] {
                set_polling_scene(scene);
                poll_only_frame_loop();
            };
            expect_same_at_random_stops(plan, 900u + seed);
        }
}
