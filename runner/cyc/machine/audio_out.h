// audio_out.h - the audio output stage: the non-linear mixer, the averaging
// down to the host's output rate, the analogue output stages ("nes": two
// high-pass filters and a low-pass; "famicom": one high-pass) and the sample
// ring the hosts drain between frames.
//
// Nothing here runs while audio output is off: apu_step skips the mixer, so
// no filter, average or ring work is paid for.
#pragma once

#include <cstdint>

#include "runner/cyc/machine/cart.h"

enum : int32_t { AUDIO_STAGE_DEFAULT = 0, AUDIO_STAGE_NES = 1, AUDIO_STAGE_FAMICOM = 2 };

constexpr int AUDIO_DEFAULT_RATE = 48000;
constexpr uint32_t AUDIO_RING_SIZE = 32768;  // holds at most AUDIO_RING_SIZE - 1 samples

struct audio_output_state {
    int32_t stage_setting;       // AUDIO_STAGE_*: 0 follows the board
    uint8_t audio_on;
    int32_t active_stage;        // AUDIO_STAGE_NES or AUDIO_STAGE_FAMICOM while on
    double cycles_per_sample;    // CPU clock / output rate
    double sample_phase, sample_sum;
    uint32_t sample_count;
    // Filter states: previous inputs and outputs.
    double hp1_in, hp1_out, hp2_in, hp2_out, lp_out, fc_in, fc_out;
    // Filter coefficients.
    double hp1_a, hp2_a, lp_a, fc_a;
};

// Signed 16-bit mono samples; empty when read == write. A full ring drops its
// oldest sample to make room, so writers never block.
struct audio_ring {
    int16_t samples[AUDIO_RING_SIZE];
    uint32_t write, read;
};

extern audio_output_state audio_out;
extern audio_ring sample_ring;
extern float audio_pulse_table[31];   // pulse[n] = 95.52 / (8128 / n + 100)
extern float audio_tnd_table[203];    // tnd[n] = 163.67 / (24329 / n + 100)

// Turns output on at rate (Hz) or off (on false or rate <= 0). Turning on
// resets the averaging and builds the coefficients and mixer tables; filter
// states and the ring are kept. Returns whether output is now on.
bool audio_output_configure(bool on, int rate);
void audio_output_set_stage(int32_t stage);  // AUDIO_STAGE_*; takes effect from the next sample
int32_t audio_output_stage();                // the setting, or the board's default when it is 0
void audio_output_push(double x);            // one averaged sample through the stage into the ring
uint32_t audio_ring_pop(int16_t* buffer, uint32_t count);  // oldest first; returns samples copied

// The non-linear mix of channel levels as apu_channel_levels gives them.
inline float audio_output_level(unsigned p1, unsigned p2, unsigned t, unsigned n, unsigned d) {
    return audio_pulse_table[p1 + p2] + audio_tnd_table[3 * t + 2 * n + d];
}

// One CPU cycle of mixer input: channel levels as apu_channel_levels gives
// them. Averages and pushes a sample each time the output clock passes one
// period. Inline because it runs once per CPU cycle while output is on.
inline void audio_output_mix(unsigned p1, unsigned p2, unsigned t, unsigned n, unsigned d) {
    const float level = audio_output_level(p1, p2, t, n, d);
    audio_out.sample_sum += double(level) + cart_audio_sample();
    audio_out.sample_count += 1;
    audio_out.sample_phase += 1.0;
    if (audio_out.sample_phase >= audio_out.cycles_per_sample) {
        audio_out.sample_phase -= audio_out.cycles_per_sample;
        audio_output_push(audio_out.sample_sum / audio_out.sample_count);
        audio_out.sample_count = 0;
        audio_out.sample_sum = 0.0;
    }
}

// The lazy APU's side of the mixer: cycles of one held level, added and
// pushed at each sample point they reach exactly as that many
// audio_output_mix calls would. board holds each cycle's cart_audio_sample,
// or is null when the board has no sound. Only while
// audio_output_cycles_to_sample is not 0.
void audio_output_hold(float level, uint32_t cycles, const double* board);

// Cycles from now to the next sample point, counted from 1 (the cycle whose
// audio_output_mix pushes); 0 when the averaging clock cannot be advanced
// by a run of cycles at once without changing its rounding, so the mixer
// must run cycle by cycle.
uint32_t audio_output_cycles_to_sample();
