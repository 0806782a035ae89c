// fds_sound.cpp - the Disk System's wavetable channel: a 64-step table of
// 6-bit samples at a 12-bit pitch, a volume envelope, a frequency modulator
// with its own envelope, and a master volume. Clocked once per CPU cycle by
// the drive's step; integer work only on that path.
//
// Index
//   [SECTION] Unit state outside the register block
//   [SECTION] Per-cycle clock
//   [SECTION] Registers
//   [SECTION] Reset, snapshot, events and dump
#include <cmath>
#include <cstring>

#include "runner/cyc/machine/audio_out.h"
#include "runner/cyc/machine/event_ring.h"
#include "runner/cyc/machine/fds.h"
#include "runner/cyc/machine/machine_state.h"

//-----------------------------------------------------------------------------
// [SECTION] Unit state outside the register block
//-----------------------------------------------------------------------------

fds_sound_extra fds_snd;

namespace {

bool g_pitch_follow;  // "mesen2" and "hardware": the wave keeps advancing while its table is written
bool g_low_pass;      // "hardware": a 2 kHz one-pole low-pass on the output

// 2 kHz corner at the NTSC CPU clock; the exponential is taken once.
double low_pass_coefficient() {
    static const double c = 1.0 - std::exp(-0.007021210485778172);
    return c;
}

constexpr double LOW_PASS_SCALE = 0.00566917917977328;
constexpr double DIRECT_SCALE = 0.004;

const int8_t k_mod_steps[8] = {0, 1, 2, 4, 0, -4, -2, -1};  // entry 4 resets the counter
constexpr uint8_t MOD_RESET_ENTRY = 4;
const uint8_t k_master_factor[4] = {36, 24, 17, 14};

fds_regs& snd() { return cart.regs.fds; }

// The level after each of the unit's last steps, by step count, kept while
// audio output is on: the mixer runs behind the bus and reads the levels of
// steps the unit has already left.
double g_levels[FDS_LEVEL_HISTORY];
uint32_t g_steps;  // steps run since load; wraps

inline void record_level(double level) {
    g_steps += 1;
    g_levels[g_steps & (FDS_LEVEL_HISTORY - 1)] = level;
}

// n steps that all leave one level. Only the last FDS_LEVEL_HISTORY can
// still be read.
void record_held(uint32_t n, double level) {
    if (n > FDS_LEVEL_HISTORY) {
        g_steps += n - FDS_LEVEL_HISTORY;
        n = FDS_LEVEL_HISTORY;
    }
    for (; n; --n) record_level(level);
}

uint32_t envelope_reload(uint8_t speed) { return (uint32_t(speed) + 1) * snd().master_speed * 8; }

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Per-cycle clock
//-----------------------------------------------------------------------------

void fds_mod_update() {
    fds_regs& s = snd();
    const int32_t t = int32_t(s.mod_gain) * s.mod_counter;
    int32_t r = t >> 4;
    if ((t & 0x0F) && !(r & 0x80)) r += s.mod_counter < 0 ? -1 : 2;
    if (r >= 192) r -= 256;
    else if (r < -64) r += 256;
    const int32_t u = int32_t(s.wave_freq) * r;
    s.mod_out = (u >> 6) + ((u & 0x3F) >= 32 ? 1 : 0);
}

static void update_output() {
    fds_regs& s = snd();
    if (g_pitch_follow && s.wave_write) return;
    const uint32_t gain = s.vol_gain < 32 ? s.vol_gain : 32;
    s.output = uint8_t(uint32_t(s.wave[s.wave_pos]) * k_master_factor[s.master_vol & 3] * gain / 1152);
}

// One envelope: counts its timer down and moves the gain one step at zero.
// A timer left at 0 wraps first, so an envelope never written does not step.
static bool envelope_tick(uint32_t& timer, uint8_t speed, uint8_t increase, uint8_t& gain, uint16_t which) {
    timer -= 1;
    if (timer != 0) return false;
    timer = envelope_reload(speed);
    const uint8_t before = gain;
    if (increase) {
        if (gain < 32) gain += 1;
    } else if (gain > 0) {
        gain -= 1;
    }
    if (gain != before) event_record(EV_FDS_ENV, which, gain);
    return true;
}

static bool envelopes_run() {
    const fds_regs& s = snd();
    return !s.halt && !s.env_disabled && s.master_speed != 0;
}

static bool modulator_runs() {
    const fds_regs& s = snd();
    return !s.mod_disabled && s.mod_freq != 0;
}

// The wave's step for the current pitch: whether it advances, after placing
// the output of the step.
static bool wave_output_step(int32_t pitch) {
    fds_regs& s = snd();
    if (g_pitch_follow) {
        update_output();
        return !s.halt && pitch > 0;
    }
    if (s.halt) {
        s.wave_pos = 0;
        update_output();
        return false;
    }
    update_output();
    return pitch > 0 && !s.wave_write;
}

// Modulator, wave and output filter for one cycle; the envelopes run before.
static void unit_step() {
    fds_regs& s = snd();
    if (modulator_runs()) {
        s.mod_acc = uint16_t(s.mod_acc + s.mod_freq);
        if (s.mod_acc < s.mod_freq) {
            const uint8_t entry = s.mod_table[s.mod_pos] & 7;
            int32_t counter = entry == MOD_RESET_ENTRY ? 0 : s.mod_counter + k_mod_steps[entry];
            if (counter >= 64) counter -= 128;
            else if (counter < -64) counter += 128;
            s.mod_counter = int8_t(counter);
            fds_snd.mod_steps += 1;
            s.mod_pos = (s.mod_pos + 1) & 63;
            fds_mod_update();
        }
    }

    const int32_t pitch = int32_t(s.wave_freq) + s.mod_out;
    if (wave_output_step(pitch)) {
        s.wave_acc = uint16_t(s.wave_acc + pitch);
        if (s.wave_acc < pitch) {
            s.wave_pos = (s.wave_pos + 1) & 63;
            fds_snd.wave_steps += 1;
        }
    }

    if (g_low_pass) fds_snd.lp_state += (s.output * LOW_PASS_SCALE - fds_snd.lp_state) * low_pass_coefficient();
    if (audio_out.audio_on)
        record_level(fds_sound_output());
    else
        g_steps += 1;
}

// The levels of run steps at a constant pitch that moves the wave, from the
// position and accumulator before them: each step shows the sample under the
// position it starts from, and the position moves where the accumulator
// wraps (at most once a step: the pitch stays far below 2^16).
static void record_wave_run(uint32_t run, int32_t pitch) {
    const fds_regs& s = snd();
    if (g_pitch_follow && s.wave_write) {
        record_held(run, s.output * DIRECT_SCALE);
        return;
    }
    const uint32_t scale = uint32_t(k_master_factor[s.master_vol & 3]) * (s.vol_gain < 32 ? s.vol_gain : 32);
    uint32_t acc = s.wave_acc;
    uint32_t pos = s.wave_pos;
    while (run) {
        const uint32_t to_wrap = (0x10000u - acc + uint32_t(pitch) - 1) / uint32_t(pitch);
        const uint32_t k = to_wrap < run ? to_wrap : run;
        record_held(k, uint8_t(s.wave[pos] * scale / 1152) * DIRECT_SCALE);
        acc += k * uint32_t(pitch);
        if (k == to_wrap) {
            acc &= 0xFFFF;
            pos = (pos + 1) & 63;
        }
        run -= k;
    }
}

void fds_sound_clock() {
    fds_regs& s = snd();
    if (envelopes_run()) {
        if (!s.vol_off) envelope_tick(s.vol_timer, s.vol_speed, s.vol_inc, s.vol_gain, 0);
        if (!s.mod_off && envelope_tick(s.mod_timer, s.mod_speed, s.mod_inc, s.mod_gain, 1)) fds_mod_update();
    }
    unit_step();
}

// Cycles up to and including the next one whose envelope step can change a
// gain (and so record it); a timer at 0 wraps first. At least 1.
uint32_t fds_sound_horizon() {
    const fds_regs& s = snd();
    uint32_t h = FDS_HORIZON_FAR;
    if (!envelopes_run()) return h;
    if (!s.vol_off && s.vol_timer != 0 && s.vol_timer < h) h = s.vol_timer;
    if (!s.mod_off && s.mod_timer != 0 && s.mod_timer < h) h = s.mod_timer;
    return h;
}

// n cycles before the sound horizon. The pitch only changes where the
// modulator's accumulator wraps, so the wave jumps over each stretch between
// wraps in one sum; every step whose output stays visible (the last one, and
// all of them under the output filter) runs whole.
void fds_sound_quiet(uint32_t n) {
    fds_regs& s = snd();
    if (n == 0) return;
    if (envelopes_run()) {
        if (!s.vol_off) s.vol_timer -= n;
        if (!s.mod_off) s.mod_timer -= n;
    }
    if (g_low_pass) {
        for (; n; --n) unit_step();
        return;
    }
    while (n > 1) {
        // Steps that leave the pitch as it is and are not the last.
        uint32_t run = n - 1;
        const bool mod = modulator_runs();
        if (mod) {
            const uint32_t to_wrap = (0x10000u - s.mod_acc + s.mod_freq - 1) / s.mod_freq;
            if (to_wrap - 1 < run) run = to_wrap - 1;
        }
        if (run == 0) {
            unit_step();
            n -= 1;
            continue;
        }
        if (mod) s.mod_acc = uint16_t(s.mod_acc + run * s.mod_freq);
        const int32_t pitch = int32_t(s.wave_freq) + s.mod_out;
        const bool audio = audio_out.audio_on != 0;
        if (wave_output_step(pitch)) {
            if (audio)
                record_wave_run(run, pitch);
            else
                g_steps += run;
            const uint64_t sum = uint64_t(s.wave_acc) + uint64_t(run) * uint32_t(pitch);
            s.wave_acc = uint16_t(sum);
            s.wave_pos = uint8_t((s.wave_pos + (sum >> 16)) & 63);
            fds_snd.wave_steps += uint32_t(sum >> 16);
        } else if (audio) {
            record_held(run, s.output * DIRECT_SCALE);
        } else {
            g_steps += run;
        }
        n -= run;
    }
    unit_step();
}

double fds_sound_output() { return g_low_pass ? fds_snd.lp_state : snd().output * DIRECT_SCALE; }

uint32_t fds_sound_steps() { return g_steps; }

void fds_sound_levels(uint32_t first, uint32_t n, double* out) {
    for (uint32_t i = 0; i < n; ++i) out[i] = g_levels[(first + i) & (FDS_LEVEL_HISTORY - 1)];
}

//-----------------------------------------------------------------------------
// [SECTION] Registers
//-----------------------------------------------------------------------------

bool fds_sound_read(uint16_t address, uint8_t* value) {
    const fds_regs& s = snd();
    const uint8_t bus = *value & 0xC0;
    if (address >= 0x4040 && address <= 0x407F) {
        *value = uint8_t(bus | s.wave[s.wave_write ? (address & 63) : s.wave_pos]);
        return true;
    }
    if (address == 0x4090) {
        *value = uint8_t(bus | s.vol_gain);
        return true;
    }
    if (address == 0x4092) {
        *value = uint8_t(bus | s.mod_gain);
        return true;
    }
    return false;
}

void fds_sound_write(uint16_t address, uint8_t value) {
    fds_regs& s = snd();
    if (address >= 0x4040 && address <= 0x407F) {
        if (s.wave_write) s.wave[address & 63] = value & 63;
        return;
    }
    if (address < 0x4080 || address > 0x408A) return;
    s.regs[address - 0x4080] = value;
    switch (address) {
    case 0x4080:
        s.vol_inc = (value >> 6) & 1;
        s.vol_speed = value & 63;
        s.vol_off = (value >> 7) & 1;
        s.vol_timer = envelope_reload(s.vol_speed);
        if (s.vol_off) s.vol_gain = value & 63;
        if (g_pitch_follow) fds_mod_update();
        break;
    case 0x4082:
        s.wave_freq = uint16_t((s.wave_freq & 0xF00) | value);
        if (g_pitch_follow) fds_mod_update();
        break;
    case 0x4083:
        s.env_disabled = (value >> 6) & 1;
        s.halt = (value >> 7) & 1;
        if (g_pitch_follow && s.halt) s.wave_pos = 0;
        if (s.env_disabled) {
            s.vol_timer = envelope_reload(s.vol_speed);
            s.mod_timer = envelope_reload(s.mod_speed);
        }
        s.wave_freq = uint16_t((s.wave_freq & 0x0FF) | ((value & 0x0F) << 8));
        if (g_pitch_follow) fds_mod_update();
        break;
    case 0x4084:
        s.mod_inc = (value >> 6) & 1;
        s.mod_speed = value & 63;
        s.mod_off = (value >> 7) & 1;
        s.mod_timer = envelope_reload(s.mod_speed);
        if (s.mod_off) s.mod_gain = value & 63;
        fds_mod_update();
        break;
    case 0x4085:
        s.mod_counter = int8_t((value & 0x40) ? int32_t(value & 0x7F) - 128 : value & 0x7F);
        fds_mod_update();
        break;
    case 0x4086: s.mod_freq = uint16_t((s.mod_freq & 0xF00) | value); break;
    case 0x4087:
        s.mod_freq = uint16_t((s.mod_freq & 0x0FF) | ((value & 0x0F) << 8));
        s.mod_disabled = (value >> 7) & 1;
        if (s.mod_disabled) s.mod_acc = 0;
        break;
    case 0x4088:
        if (s.mod_disabled) {
            s.mod_table[s.mod_pos] = value & 7;
            s.mod_table[(s.mod_pos + 1) & 63] = value & 7;
            s.mod_pos = (s.mod_pos + 2) & 63;
        }
        break;
    case 0x4089:
        s.wave_write = (value >> 7) & 1;
        s.master_vol = value & 3;
        break;
    case 0x408A: s.master_speed = value; break;
    default: break;  // $4081
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Reset, snapshot, events and dump
//-----------------------------------------------------------------------------

void fds_sound_set_profile(int32_t profile) {
    g_pitch_follow = profile == FDS_PROFILE_MESEN2 || profile == FDS_PROFILE_HARDWARE;
    g_low_pass = profile == FDS_PROFILE_HARDWARE;
}

// The register block itself is cleared by the drive's reset.
void fds_sound_reset() {
    snd().master_speed = 0xE8;
    fds_snd.lp_state = 0.0;
    fds_snd.wave_steps = fds_snd.mod_steps = 0;
}

size_t fds_sound_snapshot(uint8_t* out) {
    fds_catch_up();
    const fds_regs& s = snd();
    uint8_t* p = out;
    auto put8 = [&p](uint8_t v) { *p++ = v; };
    auto put16 = [&p](uint16_t v) {
        *p++ = uint8_t(v);
        *p++ = uint8_t(v >> 8);
    };
    auto put32 = [&p](uint32_t v) {
        for (int i = 0; i < 4; ++i) *p++ = uint8_t(v >> (8 * i));
    };
    put8(s.vol_speed), put8(s.vol_gain), put8(s.vol_off), put8(s.vol_inc);
    put16(s.wave_freq);
    put32(s.vol_timer);
    put8(s.master_speed);
    put8(s.mod_speed), put8(s.mod_gain), put8(s.mod_off), put8(s.mod_inc);
    put16(s.mod_freq);
    put32(s.mod_timer);
    put8(s.master_speed);
    put8(uint8_t(s.mod_counter)), put8(s.mod_disabled), put8(s.mod_pos);
    put16(s.mod_acc);
    std::memcpy(p, s.mod_table, 64), p += 64;
    put32(uint32_t(s.mod_out));
    put8(s.wave_write), put8(s.env_disabled), put8(s.halt), put8(s.master_vol);
    put16(s.wave_acc);
    put32(0);
    put8(s.wave_pos), put8(s.output);
    std::memcpy(p, s.wave, 64), p += 64;
    return size_t(p - out);
}

void fds_sound_frame_event() {
    fds_catch_up();
    if (fds_snd.mod_steps || fds_snd.wave_steps)
        event_record(EV_FDS_AUDIO, uint16_t(fds_snd.mod_steps < 65535 ? fds_snd.mod_steps : 65535), fds_snd.wave_steps);
    fds_snd.mod_steps = fds_snd.wave_steps = 0;
}

void fds_sound_dump(FILE* file) {
    fds_catch_up();
    const fds_regs& s = snd();
    std::fprintf(file, "fds.vol speed=%u gain=%u off=%u inc=%u freq=%03X timer=%u\n", s.vol_speed, s.vol_gain,
                 s.vol_off, s.vol_inc, s.wave_freq, s.vol_timer);
    std::fprintf(file,
                 "fds.mod speed=%u gain=%u off=%u inc=%u freq=%03X timer=%u counter=%d disabled=%u pos=%u acc=%04X "
                 "out=%d\n",
                 s.mod_speed, s.mod_gain, s.mod_off, s.mod_inc, s.mod_freq, s.mod_timer, s.mod_counter, s.mod_disabled,
                 s.mod_pos, s.mod_acc, s.mod_out);
    std::fprintf(file, "fds.sound master_speed=%02X env_disabled=%u halt=%u master_vol=%u wave_write=%u pos=%u acc=%04X "
                 "out=%u\n",
                 s.master_speed, s.env_disabled, s.halt, s.master_vol, s.wave_write, s.wave_pos, s.wave_acc, s.output);
    std::fprintf(file, "fds.wave");
    for (uint8_t w : s.wave) std::fprintf(file, " %02X", w);
    std::fprintf(file, "\nfds.mod_table ");
    for (uint8_t m : s.mod_table) std::fprintf(file, "%u", m);
    std::fprintf(file, "\n");
}
