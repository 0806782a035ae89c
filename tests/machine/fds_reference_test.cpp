// The lazy Disk System clock against the reference step: the same machine run
// both ways must leave the same register block, drive and sound state, record
// the same events at the same cycles and push the same samples. The programs
// run under the instruction observer fold the CPU, the IRQ line, the cycle
// count, the newest event and the Disk System as a sync would show it at every
// instruction, so a step run late shows even when it catches up before
// anything reads it; the test game runs through the frame loop of the program
// with its saves, loads and side swap, and compares every frame's events.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "runner/cyc/machine/apu.h"
#include "runner/cyc/machine/audio_out.h"
#include "runner/cyc/machine/event_ring.h"
#include "runner/cyc/machine/fds.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/runner/state_dump.h"
#include "tests/machine/fds_harness.h"
#include "tests/machine/ppu_harness.h"
#include "tests/machine/state_hash.h"

namespace {

// The register block and the sound unit's outside state brought up to the
// bus without disturbing the lazy clock: the owed steps run, are folded, and
// the state before them is put back.
void fold_current(fnv* h) {
    const fds_regs regs = cart.regs.fds;
    const fds_lazy_clock clock = fds_lazy;
    const fds_sound_extra extra = fds_snd;
    fds_sync();
    h->fold(&cart.regs.fds, sizeof cart.regs.fds);
    h->fold(&fds_snd, sizeof fds_snd);
    cart.regs.fds = regs;
    fds_lazy = clock;
    fds_snd = extra;
}

void fold_newest_event(fnv* h) {
    const uint64_t count = event_ring_count();
    h->fold(&count, sizeof count);
    event_rec r{};
    if (event_ring_newest(&r)) h->fold(&r, sizeof r);
}

// The frame's records as text, cycle stamps included.
std::string frame_events(uint32_t frame) {
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    if (!f) return "";
    event_ring_dump(f, frame, frame);
    std::fclose(f);
    std::string out(text, size);
    std::free(text);
    return out;
}

struct frame_record {
    uint64_t hash;
    std::vector<uint8_t> block;  // the register block at the frame's end
    std::string events;
    std::vector<int16_t> samples;
};

struct run_plan {
    std::function<bool()> start;
    bool audio = false;
    bool frame_loop = false;           // the program's frame loop instead of the instruction observer
    int warmup = 0;                    // frames before prepare runs
    int frames = 0;                    // frames compared after it
    std::function<void()> prepare;     // changes the machine once, after the warmup
    std::vector<fds_press> presses;    // controller 1 under the frame loop
    std::function<void()> each_step;   // at every instruction boundary of the lazy run only
};

bool run_one_way(const run_plan& plan, bool reference, std::vector<frame_record>* out) {
    // The reference also samples the IRQ line every cycle.
    fds_reference_step = apu_reference_step = reference ? 1 : 0;
    event_ring_reset();
    const bool started = plan.start();
    if (started) {
        audio_output_configure(plan.audio, plan.audio ? AUDIO_DEFAULT_RATE : 0);
        std::vector<int16_t> samples(AUDIO_RING_SIZE);
        audio_ring_pop(samples.data(), uint32_t(samples.size()));
        for (int f = 0; f < plan.warmup + plan.frames; f++) {
            if (f == plan.warmup && plan.prepare) plan.prepare();
            fnv steps;
            const uint32_t frame = frame_counter;
            if (plan.frame_loop) {
                fds_harness_run(f, f, plan.presses);
            } else {
                ppu_harness_run_frames(1, [&] {
                    if (!reference && plan.each_step) plan.each_step();
                    steps.fold(&cpu, sizeof cpu);
                    steps.fold(&hw.irq_line, sizeof hw.irq_line);
                    steps.fold(&hw.cycles, sizeof hw.cycles);
                    fold_newest_event(&steps);
                    fold_current(&steps);
                });
                fds_sound_frame_event();
                frame_counter += 1;
            }
            samples.resize(AUDIO_RING_SIZE);
            samples.resize(audio_ring_pop(samples.data(), uint32_t(samples.size())));
            if (f < plan.warmup) continue;
            frame_record r;
            const uint64_t machine = machine_hash_state();  // brings the block up to the bus
            const uint8_t* block = reinterpret_cast<const uint8_t*>(&cart.regs.fds);
            r.block.assign(block, block + sizeof cart.regs.fds);
            r.events = frame_events(frame);
            r.samples = samples;
            steps.fold(&machine, sizeof machine);
            steps.fold(&fds_snd, sizeof fds_snd);
            const uint64_t disk = fds_hash_disk(0);
            steps.fold(&disk, sizeof disk);
            steps.fold(&fds_drv.run_open, sizeof fds_drv - offsetof(fds_drive, run_open));
            r.hash = steps.h;
            out->push_back(std::move(r));
        }
    }
    audio_output_configure(false, 0);
    fds_reference_step = apu_reference_step = 0;
    return started;
}

// Empty when both ways agree, else what differs first.
std::string compare_both_ways(const run_plan& plan) {
    const audio_output_state filters = audio_out;
    std::vector<frame_record> ref, lazy;
    if (!run_one_way(plan, true, &ref)) return "cannot start";
    audio_out = filters;
    run_one_way(plan, false, &lazy);
    if (lazy.size() != ref.size()) return "frame counts differ";
    for (size_t f = 0; f < ref.size(); f++) {
        std::string what;
        if (lazy[f].block != ref[f].block) {
            size_t i = 0;
            while (lazy[f].block[i] == ref[f].block[i]) i++;
            what = "byte " + std::to_string(i) + " of the register block";
        } else if (lazy[f].events != ref[f].events) {
            what = "the events";
        } else if (lazy[f].samples != ref[f].samples) {
            what = "the samples";
        } else if (lazy[f].hash != ref[f].hash) {
            what = "the machine, the drive or the Disk System at some instruction";
        } else {
            continue;
        }
        return "frame " + std::to_string(plan.warmup + int(f)) + " differs first in " + what;
    }
    return "";
}

fds_load_options options(int32_t profile) {
    fds_load_options o;
    fds_options_init(&o);
    o.profile = profile;
    return o;
}

// The tone program after its start: 600 frames at most.
std::function<bool()> start_tone(int32_t profile) {
    return [profile] {
        const fds_load_options o = options(profile);
        if (!fds_harness_start("fds_tone.fds", &o)) return false;
        return fds_harness_run_until(0, 0x0300, 0xA5, 600) >= 0;
    };
}

void write_all(std::initializer_list<std::pair<uint16_t, uint8_t>> writes) {
    for (const auto& [address, value] : writes) fds_write_register(address, value);
}

// Modulation with every table entry, both envelopes stepping, a fast master
// speed: the pitch changes many times between envelope steps.
void modulate_and_sweep() {
    write_all({{0x4087, 0x80}});
    const uint8_t table[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    for (int i = 0; i < 32; i++) fds_write_register(0x4088, table[(i * 3) % 8]);
    write_all({{0x4084, 0x0A}, {0x4085, 0x12}, {0x4086, 0x40}, {0x4087, 0x03}, {0x4080, 0x43},
               {0x408A, 0x10}, {0x4083, 0x02}});
}

// Fills the register block with values a running unit and drive can hold, and
// some only a damaged state holds (timers at 0, a delay past a byte time).
void scramble_fds(uint32_t seed) {
    std::mt19937 rng(seed);
    auto bit = [&] { return uint8_t(rng() & 1); };
    auto below = [&](uint32_t n) { return uint32_t(rng() % n); };
    auto rare = [&] { return below(8) == 0; };
    fds_sync();
    fds_regs& r = cart.regs.fds;
    r.irq_reload = uint16_t(below(3) ? below(3000) : rng());
    r.irq_counter = uint16_t(below(3) ? below(3000) : rng());
    r.irq_enabled = bit();
    r.irq_repeat = bit();
    r.motor_on = bit();
    r.transfer_reset = rare();
    r.read_mode = below(4) != 0;
    r.crc_control = rare();
    r.rw_start = bit();
    r.disk_irq_enabled = bit();
    r.scanning = bit();
    r.end_of_head = rare();
    r.gap_ended = bit();
    r.delay = rare() ? rng() : below(200);
    r.position = below(60000);
    for (uint8_t& w : r.wave) w = uint8_t(below(64));
    r.wave_write = rare();
    r.vol_speed = uint8_t(below(64));
    r.vol_gain = uint8_t(below(40));
    r.vol_off = bit();
    r.vol_inc = bit();
    r.mod_speed = uint8_t(below(64));
    r.mod_gain = uint8_t(below(40));
    r.mod_off = bit();
    r.mod_inc = bit();
    r.wave_freq = uint16_t(below(0x1000));
    r.mod_freq = uint16_t(below(4) ? below(0x1000) : below(8));
    r.vol_timer = rare() ? 0 : below(4) ? 1 + below(3000) : rng();
    r.mod_timer = rare() ? 0 : below(4) ? 1 + below(3000) : rng();
    r.master_speed = uint8_t(rare() ? 0 : rng());
    r.env_disabled = rare();
    r.halt = rare();
    r.master_vol = uint8_t(below(4));
    r.mod_counter = int8_t(int32_t(below(128)) - 64);
    r.mod_disabled = rare();
    r.mod_pos = uint8_t(below(64));
    for (uint8_t& m : r.mod_table) m = uint8_t(below(8));
    r.mod_acc = uint16_t(rng());
    r.wave_acc = uint16_t(rng());
    r.wave_pos = uint8_t(below(64));
    fds_mod_update();
    fds_sync();
}

// The sanitizer build, ten times slower, compares fewer frames and states.
#if defined(__SANITIZE_ADDRESS__)
constexpr uint32_t kScrambledStates = 6;
constexpr int kGameFrames = 150;
constexpr int kToneFrames = 4;
#else
constexpr uint32_t kScrambledStates = 24;
constexpr int kGameFrames = 500;
constexpr int kToneFrames = 12;
#endif

}  // namespace

// The wave channel as the tone program plays it, and modulated with both
// envelopes stepping; plain and through the low-pass, audio off and on.
TEST(FdsReference, ToneProgramsMatchTheReferenceStep) {
    for (int32_t profile : {FDS_PROFILE_MESEN, FDS_PROFILE_MESEN2, FDS_PROFILE_HARDWARE})
        for (bool modulated : {false, true})
            for (bool audio : {false, true}) {
                run_plan plan;
                plan.start = start_tone(profile);
                plan.audio = audio;
                plan.warmup = 1;
                plan.frames = kToneFrames;
                if (modulated) plan.prepare = modulate_and_sweep;
                SCOPED_TRACE("profile " + std::to_string(profile) + (modulated ? " modulated" : " plain") +
                             (audio ? " audio on" : " audio off"));
                EXPECT_EQ(compare_both_ways(plan), "");
            }
}

// The test game boots, saves, and loads side B through the automation's swap:
// byte times, rewinds, disk IRQs, writes and the motor stopping at the end.
TEST(FdsReference, TestGameMatchesTheReferenceStep) {
    for (bool audio : {false, true}) {
        run_plan plan;
        plan.start = [] {
            const fds_load_options o = options(FDS_PROFILE_MESEN);
            if (!fds_harness_start("fds_game.fds", &o)) return false;
            fds_harness_auto(true, false);
            return true;
        };
        plan.audio = audio;
        plan.frame_loop = true;
        plan.frames = kGameFrames;
        // A (save) held after the boot, Start (load side B) later.
        plan.presses = {{120, 124, 0x80}, {300, 304, 0x10}};
        SCOPED_TRACE(audio ? "audio on" : "audio off");
        EXPECT_EQ(compare_both_ways(plan), "");
    }
}

// The reset program restarts itself through the reset vector and loads again.
TEST(FdsReference, ResetProgramMatchesTheReferenceStep) {
    run_plan plan;
    plan.start = [] {
        const fds_load_options o = options(FDS_PROFILE_HARDWARE);
        return fds_harness_start("fds_reset.fds", &o);
    };
    plan.frame_loop = true;
    plan.frames = kGameFrames;
    EXPECT_EQ(compare_both_ways(plan), "");
}

TEST(FdsReference, ScrambledStatesMatchTheReferenceStep) {
    for (uint32_t seed = 1; seed <= kScrambledStates; seed++) {
        run_plan plan;
        plan.start = start_tone(int32_t(seed % 3));
        plan.audio = seed % 4 == 1;
        plan.warmup = 2;
        plan.frames = 6;
        plan.prepare = [seed] { scramble_fds(seed); };
        SCOPED_TRACE("seed " + std::to_string(seed));
        EXPECT_EQ(compare_both_ways(plan), "");
    }
}

// The timer's IRQ with the frame counter's held off: the line rises the cycle
// after the timer's zero, whichever cycle of an instruction that is (the
// reloads put it on each cycle of the program's loop).
TEST(FdsReference, TimerIrqLineMatchesTheReferenceStep) {
    for (uint16_t reload : {0x0300, 0x0301, 0x0302}) {
        run_plan plan;
        plan.start = start_tone(FDS_PROFILE_MESEN);
        plan.frames = 3;
        plan.prepare = [reload] {
            apu_write_register(0x4017, 0x40);
            write_all({{0x4020, uint8_t(reload)}, {0x4021, uint8_t(reload >> 8)}, {0x4022, 0x03}});
        };
        SCOPED_TRACE("reload " + std::to_string(reload));
        EXPECT_EQ(compare_both_ways(plan), "");
    }
}

// The comparison must see a lazy clock that runs one step too far before
// stopping: past a timer IRQ, a byte time or an envelope step.
TEST(FdsReference, AHorizonOneStepTooLateIsCaught) {
    run_plan plan;
    plan.start = start_tone(FDS_PROFILE_MESEN);
    plan.frames = 6;
    plan.prepare = [] {
        modulate_and_sweep();
        write_all({{0x4020, 0x00}, {0x4021, 0x02}, {0x4022, 0x03}});
    };
    uint32_t moved_to = 0;
    plan.each_step = [&moved_to] {
        if (fds_lazy.horizon > 1 && fds_lazy.horizon != moved_to) moved_to = ++fds_lazy.horizon;
    };
    EXPECT_NE(compare_both_ways(plan), "");
}
