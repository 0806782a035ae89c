// Audio output stage: mixer tables, the analogue output filters and the
// sample ring.
#include "runner/cyc/machine/audio_out.h"

#include <algorithm>
#include <cmath>

#include "runner/cyc/machine/apu.h"
#include "runner/cyc/machine/machine_state.h"

audio_output_state audio_out;
audio_ring sample_ring;
float audio_pulse_table[31];
float audio_tnd_table[203];

namespace {

constexpr double CPU_CLOCK_NTSC = 1789772.6666666667;
constexpr double CPU_CLOCK_PAL = 1662607.03125;

// Time constants RC = 1 / (2 pi f) of the console's output filters.
constexpr double RC_NES_HIGHPASS_90HZ = 0.0017683882565766166;
constexpr double RC_NES_HIGHPASS_440HZ = 0.0003617157797543079;
constexpr double RC_NES_LOWPASS_14KHZ = 0.000011368210220849678;
constexpr double RC_FAMICOM_HIGHPASS_37HZ = 0.004301484948429608;

// Full-scale output of the filtered mix, in 16-bit sample units.
constexpr double OUTPUT_SCALE = 30000.0;

int32_t board_default_stage() {
    return cart_default_output_stage() ? AUDIO_STAGE_FAMICOM : AUDIO_STAGE_NES;
}

int32_t resolve_stage(int32_t setting) { return setting != AUDIO_STAGE_DEFAULT ? setting : board_default_stage(); }

void build_mixer_tables() {
    audio_pulse_table[0] = 0.0f;
    for (int n = 1; n < 31; ++n) audio_pulse_table[n] = float(95.52 / (8128.0 / n + 100.0));
    audio_tnd_table[0] = 0.0f;
    for (int n = 1; n < 203; ++n) audio_tnd_table[n] = float(163.67 / (24329.0 / n + 100.0));
}

}  // namespace

bool audio_output_configure(bool on, int rate) {
    // Owed steps ran under the old setting; the lazy clock counts on audio_on.
    apu_sync();
    if (!on || rate <= 0) {
        audio_out.audio_on = 0;
        return false;
    }
    audio_out.audio_on = 1;
    audio_out.cycles_per_sample = (region.pal ? CPU_CLOCK_PAL : CPU_CLOCK_NTSC) / rate;
    audio_out.sample_count = 0;
    audio_out.sample_phase = 0.0;
    audio_out.sample_sum = 0.0;
    audio_out.active_stage = resolve_stage(audio_out.stage_setting);

    const double dt = 1.0 / rate;
    audio_out.hp1_a = RC_NES_HIGHPASS_90HZ / (dt + RC_NES_HIGHPASS_90HZ);
    audio_out.hp2_a = RC_NES_HIGHPASS_440HZ / (dt + RC_NES_HIGHPASS_440HZ);
    audio_out.lp_a = dt / (dt + RC_NES_LOWPASS_14KHZ);
    audio_out.fc_a = RC_FAMICOM_HIGHPASS_37HZ / (dt + RC_FAMICOM_HIGHPASS_37HZ);
    build_mixer_tables();
    return true;
}

void audio_output_set_stage(int32_t stage) {
    // Samples the APU still owes come out through the stage they were due under.
    apu_sync();
    audio_out.stage_setting = stage;
    if (audio_out.audio_on) audio_out.active_stage = resolve_stage(stage);
}

int32_t audio_output_stage() { return resolve_stage(audio_out.stage_setting); }

void audio_output_push(double x) {
    audio_output_state& o = audio_out;
    // Both stages' filters always run, so switching stages never restarts a
    // filter from rest (no click).
    const double y1 = o.hp1_a * (o.hp1_out + x - o.hp1_in);
    o.hp1_in = x;
    o.hp1_out = y1;
    const double y2 = o.hp2_a * (o.hp2_out + y1 - o.hp2_in);
    o.hp2_in = y1;
    o.hp2_out = y2;
    const double y3 = o.lp_out + o.lp_a * (y2 - o.lp_out);
    o.lp_out = y3;
    const double y4 = o.fc_a * (o.fc_out + x - o.fc_in);
    o.fc_in = x;
    o.fc_out = y4;

    const double scaled = (o.active_stage == AUDIO_STAGE_FAMICOM ? y4 : y3) * OUTPUT_SCALE;
    const auto v = int16_t(std::clamp(scaled, -32768.0, 32767.0));

    audio_ring& r = sample_ring;
    const uint32_t next = (r.write + 1) % AUDIO_RING_SIZE;
    if (next == r.read) r.read = (r.read + 1) % AUDIO_RING_SIZE;
    r.samples[r.write] = v;
    r.write = next;
}

uint32_t audio_ring_pop(int16_t* buffer, uint32_t count) {
    // The APU pushes the samples of its owed steps when it runs them.
    apu_sync();
    audio_ring& r = sample_ring;
    uint32_t copied = 0;
    while (copied < count && r.read != r.write) {
        // Copy the contiguous run up to the write index or the end of storage.
        const uint32_t end = r.write > r.read ? r.write : AUDIO_RING_SIZE;
        const uint32_t run = std::min(end - r.read, count - copied);
        std::copy_n(r.samples + r.read, run, buffer + copied);
        copied += run;
        r.read = (r.read + run) % AUDIO_RING_SIZE;
    }
    return copied;
}

// Without board sound every level is a float of at least 2^-8 or zero (a
// multiple of 2^-31) and a sample's sum stays far below 2^22, so the sum is
// exact in any order and one multiply-add equals the cycle-by-cycle adds.
// The board's levels are arbitrary doubles and are added one by one. The
// caller has checked that the clock can run ahead
// (audio_output_cycles_to_sample is not 0); every sample point keeps it so.
void audio_output_hold(float level, uint32_t cycles, const double* board) {
    audio_output_state& o = audio_out;
    while (cycles) {
        const double to_go = std::ceil(o.cycles_per_sample - o.sample_phase);
        const uint32_t to_sample = to_go >= 1.0 ? uint32_t(to_go) : 1u;
        const uint32_t run = std::min(cycles, to_sample);
        if (board) {
            double sum = o.sample_sum;
            for (uint32_t i = 0; i < run; ++i) sum += double(level) + board[i];
            o.sample_sum = sum;
            board += run;
        } else {
            o.sample_sum += double(level) * run;
        }
        o.sample_count += run;
        o.sample_phase += double(run);
        cycles -= run;
        if (run == to_sample) {
            o.sample_phase -= o.cycles_per_sample;
            audio_output_push(o.sample_sum / o.sample_count);
            o.sample_count = 0;
            o.sample_sum = 0.0;
        }
    }
}

// With the period p in [2^e, 2^(e+1) - 1] and the phase a non-negative
// multiple of p's last bit below p, every phase the clock reaches is such a
// multiple below 2^(e+1): each add and subtract is exact, so adding n cycles
// at once rounds as n single adds do, and the count to the sample point is
// exact too. What depends on the period alone is worked out when it changes,
// not at every sample point.
namespace {

struct sample_grid {
    double period;       // the cycles_per_sample this was worked out for
    bool fits;           // the period leaves room for the phase's grid
    double unit_scale;   // 2^(53 - e): a phase times this counts p's last bits
};
sample_grid grid = {0.0, false, 0.0};

const sample_grid& sample_grid_for(double p) {
    if (p == grid.period) return grid;
    int exp2 = 0;
    std::frexp(p, &exp2);  // p in [2^(exp2 - 1), 2^exp2)
    grid.period = p;
    grid.fits = p >= 1.0 && exp2 <= 53 && p + 1.0 < std::ldexp(1.0, exp2);
    // A power of two from 2^0 to 2^52, so the product is exact.
    grid.unit_scale = grid.fits ? std::ldexp(1.0, 53 - exp2) : 0.0;
    return grid;
}

}  // namespace

uint32_t audio_output_cycles_to_sample() {
    const double p = audio_out.cycles_per_sample;
    const double phase = audio_out.sample_phase;
    const sample_grid& g = sample_grid_for(p);
    if (!g.fits) return 0;
    const double units = phase * g.unit_scale;  // phase over p's last bit
    if (!(phase >= 0.0) || !(phase < p) || units != std::floor(units)) return 0;
    const double to_go = std::ceil(p - phase);
    return to_go >= 1.0 ? uint32_t(to_go) : 1u;
}
