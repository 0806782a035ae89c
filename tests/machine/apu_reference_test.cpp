// The lazy APU clock against the reference step: the same machine run both
// ways must leave the same APU block, push the same samples and raise the
// IRQ at the same cycle. Every instruction boundary folds the CPU registers,
// the IRQ line, the cycle count and the APU block as a sync would show it
// into the frame's word, so a step run late shows even when it catches up
// before anything reads it. Real states come from the tone programs, the DMA
// program and AccuracyCoin, random ones from scrambling the APU block of a
// running machine.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "runner/cyc/machine/apu.h"
#include "runner/cyc/machine/audio_out.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/runner/harness.h"
#include "runner/cyc/runner/state_dump.h"
#include "tests/machine/apu_harness.h"
#include "tests/machine/fds_harness.h"
#include "tests/machine/ppu_harness.h"
#include "tests/machine/state_hash.h"

namespace {

// The block and the mixer's running sums brought up to the bus, without
// disturbing the lazy clock: the owed steps run on a copy that is then put
// back, and the samples they pushed are taken out of the ring again (they
// went into free slots: the ring is drained every frame).
void fold_current_block(fnv* h) {
    const apu_state block = apu;
    const apu_lazy_clock clock = apu_lazy;
    const audio_output_state output = audio_out;
    const uint32_t write = sample_ring.write, read = sample_ring.read;
    apu_sync();
    const uint32_t held = (sample_ring.write - read) % AUDIO_RING_SIZE;
    if (sample_ring.read != read || held > AUDIO_RING_SIZE / 2) ADD_FAILURE() << "the ring filled up";
    h->fold(&apu, sizeof apu);
    h->fold(&audio_out.sample_phase, sizeof audio_out.sample_phase);
    h->fold(&audio_out.sample_sum, sizeof audio_out.sample_sum);
    h->fold(&audio_out.sample_count, sizeof audio_out.sample_count);
    apu = block;
    apu_lazy = clock;
    audio_out = output;
    sample_ring.write = write;
}

struct run_plan {
    std::string rom;
    std::function<bool()> start;       // loads and powers on instead of rom
    uint8_t align = 0;
    bool audio = false;
    int warmup = 0;                    // frames before prepare runs
    int frames = 0;                    // frames compared after it
    std::function<void()> on_start;    // after power-on, before the first frame
    std::function<void()> prepare;     // changes the machine once, after the warmup
    std::function<void()> each_frame;  // before every frame (input)
    std::function<void()> each_step;   // at every instruction boundary of the lazy run only
};

struct frame_record {
    uint64_t hash;
    std::vector<uint8_t> block;  // the APU block at the frame's end
    std::vector<int16_t> samples;
};

// Runs the plan one way and records every compared frame. False when the
// cartridge does not load.
bool run_one_way(const run_plan& plan, bool reference, std::vector<frame_record>* out) {
    apu_reference_step = reference ? 1 : 0;
    const bool started = plan.start ? plan.start() : ppu_harness_start(plan.rom, plan.align);
    if (started) {
        audio_output_configure(plan.audio, plan.audio ? AUDIO_DEFAULT_RATE : 0);
        if (plan.on_start) plan.on_start();
        std::vector<int16_t> samples(AUDIO_RING_SIZE);
        audio_ring_pop(samples.data(), uint32_t(samples.size()));
        for (int f = 0; f < plan.warmup + plan.frames; f++) {
            if (f == plan.warmup && plan.prepare) plan.prepare();
            if (plan.each_frame) plan.each_frame();
            fnv steps;
            ppu_harness_run_frames(1, [&] {
                if (!reference && plan.each_step) plan.each_step();
                steps.fold(&cpu, sizeof cpu);
                steps.fold(&hw.irq_line, sizeof hw.irq_line);
                steps.fold(&hw.cycles, sizeof hw.cycles);
                fold_current_block(&steps);
            });
            samples.resize(AUDIO_RING_SIZE);
            samples.resize(audio_ring_pop(samples.data(), uint32_t(samples.size())));
            if (f < plan.warmup) continue;
            size_t size = 0;
            const uint8_t* block = reinterpret_cast<const uint8_t*>(apu_state_get(&size));
            frame_record r;
            r.block.assign(block, block + size);
            r.samples = samples;
            steps.fold(r.block.data(), r.block.size());
            steps.fold(r.samples.data(), r.samples.size() * sizeof(int16_t));
            steps.fold(&hw, sizeof hw);
            r.hash = steps.h;
            out->push_back(std::move(r));
        }
    }
    audio_output_configure(false, 0);
    apu_reference_step = 0;
    return started;
}

// Names the first APU block byte that differs.
std::string first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t i = 0;
    while (i < a.size() && a[i] == b[i]) i++;
    for (int r = 0; r < apu_state_field_count; r++) {
        const state_field& f = apu_state_fields[r];
        if (i >= f.offset && i < f.offset + f.size) return std::string("apu.") + f.name;
    }
    return "byte " + std::to_string(i) + " of the APU block";
}

// Empty when both ways agree, else what differs first.
std::string compare_both_ways(const run_plan& plan) {
    // The output filters keep running across power-on: both ways start from
    // the same filter state.
    const audio_output_state filters = audio_out;
    std::vector<frame_record> ref, lazy;
    if (!run_one_way(plan, true, &ref)) return "cannot load " + plan.rom;
    audio_out = filters;
    run_one_way(plan, false, &lazy);
    for (size_t f = 0; f < ref.size(); f++) {
        if (lazy[f].hash == ref[f].hash) continue;
        std::string what = "the CPU, the IRQ line, the cycle count or the APU block at some instruction";
        if (lazy[f].samples != ref[f].samples) what = "the samples";
        if (lazy[f].block != ref[f].block) what = first_difference(lazy[f].block, ref[f].block);
        return "frame " + std::to_string(plan.warmup + int(f)) + " differs first in " + what;
    }
    return "";
}

void expect_same_both_ways(const run_plan& plan) {
    SCOPED_TRACE(plan.rom + " align " + std::to_string(plan.align) + (plan.audio ? " audio on" : " audio off"));
    EXPECT_EQ(compare_both_ways(plan), "");
}

// The sanitizer build, ten times slower, compares fewer frames and states.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kAccuracyCoinFrames = 80;
constexpr uint32_t kScrambledStates = 25;
#else
constexpr int kAccuracyCoinFrames = 700;
constexpr uint32_t kScrambledStates = 100;
#endif

std::string accuracycoin_path() { return std::string(TARVOLINE_TESTROMS) + "/accuracycoin/AccuracyCoin.nes"; }

// Fills the APU block with values a running APU can hold, and some it only
// holds after a load of a damaged state (odd timers, counts past the
// sequence's end): pending delays, clocks, reloads, strobes and fetches in
// any combination.
void scramble_apu(uint32_t seed) {
    std::mt19937 rng(seed);
    auto bit = [&] { return uint8_t(rng() & 1); };
    auto below = [&](uint32_t n) { return uint32_t(rng() % n); };
    // Each pending thing is rare, so most states leave one or two of them
    // alone in an otherwise quiet APU.
    auto rare = [&] { return below(8) == 0; };
    apu_sync();
    apu.put = bit();
    apu.five_step = bit();
    apu.irq_inhibit = bit();
    apu.reset_delay = int8_t(rare() ? int(below(5)) : -1);
    apu.counter = uint16_t(rare() ? rng() : below(37283));
    apu.quarter = rare();
    apu.half = apu.quarter && bit();
    apu.frame_irq = bit();
    apu.frame_irq_clear = rare();
    apu.frame_irq_out = apu.frame_irq && bit();
    for (auto& c : apu.len) {
        c[APU_LEN_COUNTER] = uint8_t(below(3) ? rng() : 0);
        c[APU_LEN_HALT] = bit();
        c[APU_LEN_RELOAD_PENDING] = rare();
        c[APU_LEN_RELOAD_VALUE] = apu_length_table[below(32)];
        c[APU_LEN_ENABLED] = bit();
    }
    for (uint8_t& r : apu.reg) r = uint8_t(rng());
    apu.dmc_irq_enable = bit();
    apu.dmc_loop = bit();
    apu.dmc_irq = apu.dmc_irq_enable && rare();
    apu.dmc_rate = uint16_t(54 + 2 * below(188));
    apu.dmc_timer = uint16_t(rare() ? rng() : 2 + 2 * below(apu.dmc_rate / 2u));
    apu.dmc_level = uint8_t(below(128));
    apu.dmc_sample_addr = uint16_t(0xC000 + 64 * below(256));
    apu.dmc_sample_len = uint16_t(16 * below(256) + 1);
    apu.dmc_bytes = uint16_t(below(3) ? 0 : below(100));
    apu.dmc_addr = uint16_t(0x8000 | rng());
    apu.dmc_buffer = uint8_t(rng());
    apu.dmc_bits = uint8_t(1 + below(8));
    apu.dmc_silent = bit();
    apu.dmc_have_buffer = bit();
    apu.dmc_shifter = uint8_t(rng());
    apu.dmc_out_silent = bit();
    apu.dmc_playing = bit();
    apu.dmc_enable = bit();
    apu.dmc_enable_delay = uint8_t(rare() ? 1 + below(6) : 0);
    apu.dmc_start_delay = uint8_t(rare() ? 1 + below(2) : 0);
    apu.dmc_dma_cooldown = uint8_t(rare() ? 2 : 0);
    apu.implicit_abort = rare();
    apu.implicit_abort_armed = rare();
    apu.dmc_dma = rare();
    apu.dmc_dma_halt = apu.dmc_dma && bit();
    apu.strobe = rare();
    apu.strobed = bit();
    for (int p = 0; p < 2; p++) {
        apu.shift[p] = uint8_t(rng());
        apu.shift_delay[p] = uint8_t(rare() ? 1 + below(2) : 0);
    }
    apu.pulse1_period = uint16_t(below(0x800));
    apu.pulse2_period = uint16_t(below(0x800));
    apu.tri_period = uint16_t(below(0x800));
    apu.tri_linear = uint8_t(below(128));
    apu.tri_linear_reload = bit();
    apu.noise_period = uint16_t(4 + below(4065));
    apu.noise_lfsr = uint16_t(1 + below(0x7FFF));
}

}  // namespace

TEST(ApuReference, ToneAndDmaProgramsMatchTheReferenceStep) {
    for (const char* name : {"apu_tone_pulse1", "apu_tone_pulse2", "apu_tone_triangle", "apu_tone_noise",
                             "apu_tone_dmc", "apu_tone_all", "apu_dma_cross"})
        for (bool audio : {false, true}) {
            run_plan plan;
            plan.rom = apu_program_path(name);
            plan.audio = audio;
            plan.frames = 30;
            expect_same_both_ways(plan);
        }
}

// Boards with their own sound: the lazy clock records the board's level every
// cycle and mixes it later, so its sums must still come out bit for bit.
TEST(ApuReference, BoardSoundMatchesTheReferenceStep) {
    for (const char* name : {"boards_tone_vrc6", "boards_tone_vrc7", "boards_tone_5b", "boards_tone_n163",
                             "apu_tone_mmc5"}) {
        run_plan plan;
        plan.rom = apu_program_path(name);
        plan.audio = true;
        plan.frames = 20;
        expect_same_both_ways(plan);
    }
}

// The Disk System's wave channel, plain, with the wave moving while its table
// is written, and through its low-pass: the lazy mixer reads its levels back
// from the unit's history.
TEST(ApuReference, DiskSystemSoundMatchesTheReferenceStep) {
    for (int32_t profile : {FDS_PROFILE_MESEN, FDS_PROFILE_MESEN2, FDS_PROFILE_HARDWARE}) {
        run_plan plan;
        plan.rom = "fds_tone.fds";
        plan.start = [profile] {
            fds_load_options o;
            fds_options_init(&o);
            o.profile = profile;
            return fds_harness_start("fds_tone.fds", &o);
        };
        plan.audio = true;
        plan.on_start = [] { ASSERT_GE(fds_harness_run_until(0, 0x0300, 0xA5, 600), 0); };
        plan.frames = 20;
        SCOPED_TRACE("profile " + std::to_string(profile));
        expect_same_both_ways(plan);
    }
}

// AccuracyCoin's run-all pass as --acccoin drives it: DMC and DMA timing,
// frame IRQs, $4015 and controller reads, at every alignment.
class ApuReferenceAccuracyCoin : public testing::TestWithParam<uint8_t> {};

TEST_P(ApuReferenceAccuracyCoin, RunMatchesTheReferenceStep) {
    if (!std::ifstream(accuracycoin_path()).good()) GTEST_SKIP() << "no ../shared/testroms (AccuracyCoin)";
    acccoin_driver driver;
    run_plan plan;
    plan.rom = accuracycoin_path();
    plan.align = GetParam();
    plan.audio = GetParam() == 1;  // one alignment with the mixer on
    plan.frames = kAccuracyCoinFrames;
    plan.on_start = [&driver] { acccoin_driver_reset(&driver); };
    plan.each_frame = [&driver] { machine_set_buttons(0, acccoin_driver_step(&driver, machine_cpu_ram())); };
    expect_same_both_ways(plan);
}

INSTANTIATE_TEST_SUITE_P(Alignments, ApuReferenceAccuracyCoin, testing::Values(0, 1, 2, 3),
                         [](const testing::TestParamInfo<uint8_t>& p) { return "align" + std::to_string(p.param); });

TEST(ApuReference, ScrambledApuStatesMatchTheReferenceStep) {
    for (uint32_t seed = 1; seed <= kScrambledStates; seed++) {
        run_plan plan;
        plan.rom = apu_program_path(seed % 2 ? "apu_tone_all" : "apu_dma_cross");
        plan.audio = seed % 4 == 1;
        plan.warmup = 3;
        plan.frames = 8;
        plan.prepare = [seed] { scramble_apu(seed); };
        SCOPED_TRACE("seed " + std::to_string(seed));
        expect_same_both_ways(plan);
    }
}

// A DMC request left waiting after the DMC stopped is served by the next OAM
// DMA, in the middle of steps the lazy clock runs late: the fetch's cooldown
// must count down on the next clock step, where a looping sample's next
// request can depend on it. Each bit count puts the output unit's byte end at
// a different step of the DMA.
TEST(ApuReference, StaleDmcRequestServedByOamDmaMatchesTheReferenceStep) {
    for (uint8_t loop : {0, 1})
        for (uint8_t bits = 1; bits <= 8; bits++) {
            run_plan plan;
            plan.rom = apu_program_path("apu_dma_cross");
            plan.warmup = 2;
            plan.frames = 3;
            plan.prepare = [loop, bits] {
                apu_sync();
                apu.dmc_dma = 1;
                apu.dmc_dma_halt = 0;
                apu.dmc_playing = apu.dmc_enable = 0;
                apu.implicit_abort = apu.implicit_abort_armed = 0;
                apu.dmc_loop = loop;
                apu.dmc_irq_enable = 1;
                apu.dmc_bytes = 0;
                apu.dmc_bits = bits;
                cpu.pc = 0xC100;  // oam_copy
            };
            SCOPED_TRACE("loop " + std::to_string(loop) + " bits " + std::to_string(bits));
            expect_same_both_ways(plan);
        }
}

// The comparison must see a lazy clock that runs one step too far before
// stopping, here past every frame-counter action and DMC output cycle.
TEST(ApuReference, AHorizonOneStepTooLateIsCaught) {
    run_plan plan;
    plan.rom = apu_program_path("apu_tone_all");
    plan.frames = 10;
    uint32_t moved_to = 0;
    plan.each_step = [&moved_to] {
        if (apu_lazy.horizon > 1 && apu_lazy.horizon != moved_to) moved_to = ++apu_lazy.horizon;
    };
    EXPECT_NE(compare_both_ways(plan), "");
}
