// fm_core.cpp - the FM synthesis core: tables, instrument sets, register
// writes, the per-sample slot and channel arithmetic and the rate converter.
//
// Index
//   [SECTION] Tables
//   [SECTION] Instrument sets
//   [SECTION] Rate converter
//   [SECTION] Slots: update requests, envelope, phase, operator output
//   [SECTION] Register writes and key status
//   [SECTION] Object lifecycle
//   [SECTION] One internal sample
#include "runner/cyc/machine/fm_core.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

//-----------------------------------------------------------------------------
// [SECTION] Tables
//-----------------------------------------------------------------------------

namespace {

constexpr double PI = std::numbers::pi;

bool g_tables_built;
// Log-sine tables: each entry is -log2(sin) in 1/256 units, with bit 15 as the sign. The half-sine
// copy holds HALF_SINE_SILENT over the negative half.
uint16_t g_fullsin[1024], g_halfsin[1024];
// g_exp[i] = (2^(i/256) - 1) * 1024, the fraction of the antilog; operator_output adds 1024 for
// the whole part. For example, i = 128 gives lround(0.41421 * 1024) = 424.
uint16_t g_exp[256];
// Values are attenuation in envelope units: 2 per tl step plus the key-scale amount.
uint16_t g_tll[128][64][4];   // [block << 4 | F-number bits 5-8][level][kl]
uint8_t g_rks[16][2];         // [block << 1 | F-number bit 8][kr]
// Tremolo levels, one per 64 steps of am_phase: 13*8 + 3 + 12*8 + 7 = 210 entries.
uint8_t g_am[210];
// 38 patches per set: the modulator and carrier of each of the 19 instruments.
fm_patch g_rom_patch[3][38];
const fm_patch k_null_patch{};

// Frequency multiplier times two, so ml 0 means one half; ml 10/11, 12/13 and 14/15 share values.
const uint32_t k_ml[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};

// Key-scale level in dB by the top four F-number bits.
const double k_kl_db[16] = {0,  18,    24, 27.75, 30,    32.25, 33.75, 35.25,
                            36, 37.5, 38.25, 39,  39.75, 40.5,  41.25, 42};

// Vibrato offsets added to 2 * fnum; the row comes from fnum bits 6-8 and the column from pm_phase
// bits 10-12.
const int8_t k_pm[8][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},     {0, 0, 1, 0, 0, 0, -1, 0},    {0, 1, 2, 1, 0, -1, -2, -1},
    {0, 1, 3, 1, 0, -1, -3, -1},  {0, 2, 4, 2, 0, -2, -4, -2},  {0, 2, 5, 2, 0, -2, -5, -2},
    {0, 3, 6, 3, 0, -3, -6, -3},  {0, 3, 7, 3, 0, -3, -7, -3},
};

// For each eg_rate_l, which of eight counter slots take a step; higher rows step more often.
const uint8_t k_eg_step[4][8] = {
    {0, 1, 0, 1, 0, 1, 0, 1},
    {0, 1, 0, 1, 1, 1, 0, 1},
    {0, 1, 1, 1, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 1},
};

constexpr uint16_t SIGN_BIT = 0x8000;
constexpr uint16_t HALF_SINE_SILENT = 0xFFF;
constexpr uint32_t EG_MAX = 127;     // envelope attenuation: silent
constexpr uint32_t EG_AUDIBLE = 123; // above this an operator gives 0
constexpr double TL_UNIT_DB = 0.375; // one total-level unit

void build_tables() {
    for (int i = 0; i < 256; ++i) {
        // Samples at half-step centres, so no entry falls on sin 0 and log2 stays finite.
        const double s = std::sin((i + 0.5) * PI / 512);
        g_fullsin[i] = uint16_t(std::lround(-std::log2(s) * 256));
    }
    // The second quarter mirrors the first; the next loop copies the whole positive half with the
    // sign bit set.
    for (int i = 0; i < 256; ++i) g_fullsin[256 + i] = g_fullsin[255 - i];
    for (int i = 0; i < 512; ++i) g_fullsin[512 + i] = uint16_t(SIGN_BIT | g_fullsin[i]);
    for (int i = 0; i < 512; ++i) g_halfsin[i] = g_fullsin[i];
    for (int i = 512; i < 1024; ++i) g_halfsin[i] = HALF_SINE_SILENT;

    for (int i = 0; i < 256; ++i) g_exp[i] = uint16_t(std::lround((std::pow(2.0, i / 256.0) - 1) * 1024));

    for (int fnum_hi = 0; fnum_hi < 16; ++fnum_hi)
        for (int block = 0; block < 8; ++block)
            for (int level = 0; level < 64; ++level)
                for (int kl = 0; kl < 4; ++kl) {
                    uint32_t t = 2 * uint32_t(level);
                    // d is the key-scale dB minus 6 dB per octave below block 7, truncated:
                    // F-number bits 0b1000 (36 dB) at block 5 give 36 - 12 = 24.
                    const int d = int(k_kl_db[fnum_hi] - 6.0 * (7 - block));
                    // kl 1, 2 and 3 take d >> 2, >> 1 and >> 0 dB, converted to 0.375 dB units: d
                    // = 24 adds 64 at kl 3 and 16 at kl 1.
                    if (kl > 0 && d > 0) t += uint32_t(double(d >> (3 - kl)) / TL_UNIT_DB);
                    g_tll[block << 4 | fnum_hi][level][kl] = uint16_t(t);
                }

    for (int i = 0; i < 16; ++i) {
        g_rks[i][1] = uint8_t(i);       // block x 2 + F-number bit 8
        g_rks[i][0] = uint8_t(i >> 2);  // block >> 1
    }

    // The tremolo triangle: 0-12 eight times each, 13 three times, 12-1
    // eight times each, 0 seven times.
    int n = 0;
    for (int v = 0; v <= 12; ++v)
        for (int k = 0; k < 8; ++k) g_am[n++] = uint8_t(v);
    for (int k = 0; k < 3; ++k) g_am[n++] = 13;
    for (int v = 12; v >= 1; --v)
        for (int k = 0; k < 8; ++k) g_am[n++] = uint8_t(v);
    for (int k = 0; k < 7; ++k) g_am[n++] = 0;
}

}  // namespace

const uint16_t* fm_table_fullsin() { return g_fullsin; }
const uint16_t* fm_table_halfsin() { return g_halfsin; }
const uint16_t* fm_table_exp() { return g_exp; }
const uint8_t* fm_table_am() { return g_am; }
uint16_t fm_table_tll(uint32_t blk_fnum_hi, uint32_t level, uint32_t kl) { return g_tll[blk_fnum_hi & 127][level & 63][kl & 3]; }
uint8_t fm_table_rks(uint32_t blk_fnum_hi, uint32_t kr) { return g_rks[blk_fnum_hi & 15][kr & 1]; }

//-----------------------------------------------------------------------------
// [SECTION] Instrument sets
//-----------------------------------------------------------------------------

namespace {

// The VRC7's instruments 1-15 as dumped from the chip, in register order
// $00-$07, then the three percussion instruments that every set shares.
// Instrument 0 is the user instrument (registers $00-$07), all zero here.
// Sets 0 and 2 belong to other chips of the family and are never selected by
// this program; they are filled with the VRC7's set so every set is defined.
#define FM_VRC7_SET                                                                                      \
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x03, 0x21, 0x05, 0x06, 0xE8, 0x81, 0x42, 0x27}, \
    {0x13, 0x41, 0x14, 0x0D, 0xD8, 0xF6, 0x23, 0x12}, {0x11, 0x11, 0x08, 0x08, 0xFA, 0xB2, 0x20, 0x12}, \
    {0x31, 0x61, 0x0C, 0x07, 0xA8, 0x64, 0x61, 0x27}, {0x32, 0x21, 0x1E, 0x06, 0xE1, 0x76, 0x01, 0x28}, \
    {0x02, 0x01, 0x06, 0x00, 0xA3, 0xE2, 0xF4, 0xF4}, {0x21, 0x61, 0x1D, 0x07, 0x82, 0x81, 0x11, 0x07}, \
    {0x23, 0x21, 0x22, 0x17, 0xA2, 0x72, 0x01, 0x17}, {0x35, 0x11, 0x25, 0x00, 0x40, 0x73, 0x72, 0x01}, \
    {0xB5, 0x01, 0x0F, 0x0F, 0xA8, 0xA5, 0x51, 0x02}, {0x17, 0xC1, 0x24, 0x07, 0xF8, 0xF8, 0x22, 0x12}, \
    {0x71, 0x23, 0x11, 0x06, 0x65, 0x74, 0x18, 0x16}, {0x01, 0x02, 0xD3, 0x05, 0xC9, 0x95, 0x03, 0x02}, \
    {0x61, 0x63, 0x0C, 0x00, 0x94, 0xC0, 0x33, 0xF6}, {0x21, 0x72, 0x0D, 0x00, 0xC1, 0xD5, 0x56, 0x06}, \
    {0x01, 0x01, 0x18, 0x0F, 0xDF, 0xF8, 0x6A, 0x6D}, {0x01, 0x01, 0x00, 0x00, 0xC8, 0xD8, 0xA7, 0x48}, \
    {0x05, 0x01, 0x00, 0x00, 0xF8, 0xAA, 0x59, 0x55}

const uint8_t k_instrument_rom[3][19][8] = {{FM_VRC7_SET}, {FM_VRC7_SET}, {FM_VRC7_SET}};
#undef FM_VRC7_SET

// Unpacks the eight register bytes. Byte 3 mixes both operators: carrier kl and ws, modulator ws
// and feedback. Carrier tl and fb are never set and stay 0.
void patch_from_bytes(const uint8_t* b, fm_patch* mod, fm_patch* car) {
    *mod = fm_patch{};
    *car = fm_patch{};
    mod->am = (b[0] >> 7) & 1;
    mod->pm = (b[0] >> 6) & 1;
    mod->eg = (b[0] >> 5) & 1;
    mod->kr = (b[0] >> 4) & 1;
    mod->ml = b[0] & 15;
    car->am = (b[1] >> 7) & 1;
    car->pm = (b[1] >> 6) & 1;
    car->eg = (b[1] >> 5) & 1;
    car->kr = (b[1] >> 4) & 1;
    car->ml = b[1] & 15;
    mod->kl = (b[2] >> 6) & 3;
    mod->tl = b[2] & 63;
    car->kl = (b[3] >> 6) & 3;
    car->ws = (b[3] >> 4) & 1;
    mod->ws = (b[3] >> 3) & 1;
    mod->fb = b[3] & 7;
    mod->ar = (b[4] >> 4) & 15;
    mod->dr = b[4] & 15;
    car->ar = (b[5] >> 4) & 15;
    car->dr = b[5] & 15;
    mod->sl = (b[6] >> 4) & 15;
    mod->rr = b[6] & 15;
    car->sl = (b[7] >> 4) & 15;
    car->rr = b[7] & 15;
}

// Instrument i lands at patches 2i (modulator) and 2i+1 (carrier), the layout that set_patch
// indexes.
void build_rom_patches() {
    for (int set = 0; set < 3; ++set)
        for (int i = 0; i < 19; ++i)
            patch_from_bytes(k_instrument_rom[set][i], &g_rom_patch[set][2 * i], &g_rom_patch[set][2 * i + 1]);
}

}  // namespace

// Wraps any set number into 0-2, negatives included: -1 gives 2.
const uint8_t* fm_instrument_rom(int set) { return &k_instrument_rom[((set % 3) + 3) % 3][0][0]; }

//-----------------------------------------------------------------------------
// [SECTION] Rate converter
//-----------------------------------------------------------------------------
// A 16-tap windowed-sinc interpolator for output rates that are not the
// chip's own (clock / 72). The VRC7 board never needs one.

struct fm_rate_conv {
    double ratio;   // input rate / output rate
    double timer;   // fractional position between input samples
    int16_t window[16];
    // 2048 entries at 256 per input sample span 8 input samples on one side of centre.
    int16_t kernel[2048];  // 256 entries per input sample
};

namespace {

constexpr int CONV_TAPS = 16;
constexpr int CONV_KERNEL = 2048;
constexpr double CONV_RESOLUTION = 256.0;

// Builds one half of a symmetric Blackman-windowed sinc. When downsampling (ratio > 1) the sinc is
// stretched and scaled by 1/ratio to lower its cutoff. Values are in 1/4096 units, matched by the
// >> 12 in conv_next.
fm_rate_conv* conv_new(double ratio) {
    fm_rate_conv* c = static_cast<fm_rate_conv*>(std::calloc(1, sizeof(fm_rate_conv)));
    if (!c) return nullptr;
    c->ratio = ratio;
    for (int i = 0; i < CONV_KERNEL; ++i) {
        double x = i / CONV_RESOLUTION;
        if (ratio > 1) x /= ratio;
        // w runs from 0.5 at the centre to 1 at x = 8: the falling half of the window.
        const double w = 0.5 + x / CONV_TAPS;
        const double blackman = 0.42 - 0.5 * std::cos(2 * PI * w) + 0.08 * std::cos(4 * PI * w);
        const double sinc = x == 0 ? 1.0 : std::sin(PI * x) / (PI * x);
        double v = blackman * sinc * 4096;
        if (ratio > 1) v /= ratio;
        c->kernel[i] = int16_t(v);
    }
    return c;
}

void conv_push(fm_rate_conv* c, int16_t sample) {
    // Slides the 16-sample window by one; the oldest sample drops out.
    std::memmove(c->window, c->window + 1, sizeof c->window - sizeof c->window[0]);
    c->window[CONV_TAPS - 1] = sample;
}

// Advances by ratio input samples and keeps only the fraction, since fm_core_calc has already
// pushed the inputs needed. Tap k sits k - 7 samples from the interpolation point.
int16_t conv_next(fm_rate_conv* c) {
    c->timer += c->ratio;
    const double t = c->timer - std::floor(c->timer);
    c->timer = t;
    int32_t sum = 0;
    for (int k = 0; k < CONV_TAPS; ++k) {
        // Distance in kernel steps, mirrored and clamped: k = 0 with t = 0.5 gives |-7.5 * 256| =
        // 1920.
        const int idx = std::min(std::abs(int((k - 7 - t) * CONV_RESOLUTION)), CONV_KERNEL - 1);
        sum += int32_t(c->kernel[idx]) * c->window[k];
    }
    return int16_t(sum >> 12);
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Slots: update requests, envelope, phase, operator output
//-----------------------------------------------------------------------------

namespace {

fm_slot& mod_of(fm_core* c, int ch) { return c->slot[2 * ch]; }
fm_slot& car_of(fm_core* c, int ch) { return c->slot[2 * ch + 1]; }
// Slot 2ch is a channel's modulator and 2ch+1 its carrier, so xor 1 gives the other operator.
fm_slot& partner_of(fm_core* c, const fm_slot& s) { return c->slot[s.number ^ 1]; }

// Sustain holds when eg is set and otherwise decays at rr. Release uses 5 under the sustain flag,
// rr for eg patches and 7 otherwise. Damp uses 12.
uint32_t slot_rate(const fm_slot& s) {
    const fm_patch& p = *s.patch;
    switch (s.eg_state) {
    case FM_EG_ATTACK: return p.ar;
    case FM_EG_DECAY: return p.dr;
    case FM_EG_SUSTAIN: return p.eg ? 0 : p.rr;
    case FM_EG_RELEASE: return s.sus_flag ? 5 : p.eg ? p.rr : 7;
    default: return 12;  // damp
    }
}

// Derived slot values are recomputed lazily here, once per internal sample. RKS is applied before
// EG because the EG rate reads the fresh rks.
void apply_requests(fm_slot& s) {
    const uint32_t req = s.update_requests;
    if (!req) return;
    const fm_patch& p = *s.patch;
    if (req & FM_UPDATE_WAVE) s.wave_table = p.ws ? g_halfsin : g_fullsin;
    if (req & FM_UPDATE_TLL) {
        // Carriers (odd type) take the channel volume instead of the patch tl.
        const uint32_t level = (s.type & 1) ? uint32_t(s.volume) : p.tl;
        s.tll = g_tll[(s.blk_fnum >> 5) & 127][level & 63][p.kl & 3];
    }
    if (req & FM_UPDATE_RKS) s.rks = g_rks[(s.blk_fnum >> 8) & 15][p.kr & 1];
    if (req & FM_UPDATE_EG) {
        // A keyed-off modulator gets rate 0 and freezes; carriers always keep a rate so their
        // release runs.
        const uint32_t rate = ((s.type & 1) || s.key_flag) ? slot_rate(s) : 0;
        if (rate == 0) {
            s.eg_rate_h = s.eg_rate_l = 0;
            s.eg_shift = 0;
        } else {
            // For example, rate 10 with rks 6 gives rate_h min(11, 15) = 11 and rate_l 2; outside
            // attack the shift is 13 - 11 = 2.
            s.eg_rate_h = uint8_t(std::min<uint32_t>(rate + (s.rks >> 2), 15));
            s.eg_rate_l = s.rks & 3;
            // Attack at rates 12-14 and other states at rates 13-15 use no shift; envelope_step
            // takes their steps from the counter's low bits.
            const bool shifted = s.eg_state == FM_EG_ATTACK ? (s.eg_rate_h >= 1 && s.eg_rate_h <= 11) : s.eg_rate_h < 13;
            s.eg_shift = shifted ? 13u - s.eg_rate_h : 0u;
        }
    }
    s.update_requests = 0;
}

void request(fm_slot& s, uint32_t what) { s.update_requests |= what; }

void envelope_step(fm_core* c, fm_slot& s, uint32_t counter) {
    // Counter bits that must be zero for a step: with shift 2, every fourth counter value.
    const uint32_t mask = (1u << s.eg_shift) - 1;
    const uint8_t* steps = k_eg_step[s.eg_rate_l & 3];
    const uint32_t h = s.eg_rate_h;

    if (s.eg_state == FM_EG_ATTACK) {
        // Attack falls exponentially toward 0, ignoring the counter's low two bits: eg_out 127
        // with shift 4 becomes 127 - 7 - 1 = 119.
        if (s.eg_out != 0 && h != 0 && (counter & mask & ~3u) == 0) {
            int shift = 0;
            if (h >= 12 && h <= 14) shift = int(16 - h) - steps[(counter >> 1) & 6];
            else if (h < 12 && steps[(counter >> s.eg_shift) & 7] == 1) shift = 4;
            if (shift > 0) s.eg_out = s.eg_out - (s.eg_out >> shift) - 1;
        }
    } else if (h != 0 && (counter & mask) == 0) {
        uint32_t inc;
        switch (h) {
        case 13: inc = steps[((counter >> 1) & 6) | (counter & 1)]; break;
        case 14: inc = steps[(counter >> 1) & 6] + 1u; break;
        case 15: inc = 2; break;
        default: inc = steps[(counter >> s.eg_shift) & 7]; break;
        }
        // Increments clamp at EG_MAX, which is silence.
        s.eg_out = std::min(s.eg_out + inc, EG_MAX);
    }

    switch (s.eg_state) {
    case FM_EG_ATTACK:
        if (s.eg_out == 0) {
            s.eg_state = FM_EG_DECAY;
            request(s, FM_UPDATE_EG);
        }
        break;
    case FM_EG_DECAY:
        // Decay ends when the top bits of the attenuation equal the sustain level: sl 5 matches
        // eg_out 40-47. Steps of at most 2 cannot skip that band.
        if ((s.eg_out >> 3) == s.patch->sl) {
            s.eg_state = FM_EG_SUSTAIN;
            request(s, FM_UPDATE_EG);
        }
        break;
    case FM_EG_DAMP:
        // Damp after key-on runs until nearly silent, then starts attack. A rate that reaches 15
        // skips attack and goes straight to decay at full level.
        if (s.eg_out >= EG_AUDIBLE && (counter & mask) == 0) {
            if (s.patch->ar + (s.rks >> 2) >= 15) {
                s.eg_out = 0;
                s.eg_state = FM_EG_DECAY;
            } else {
                s.eg_state = FM_EG_ATTACK;
            }
            // Only a carrier's restart resets the phases, for both operators, unless pg_keep holds
            // them.
            if (s.type & 1) {
                fm_slot& m = partner_of(c, s);
                if (!s.pg_keep) s.pg_phase = 0;
                if (!m.pg_keep) m.pg_phase = 0;
            }
            request(s, FM_UPDATE_EG);
        }
        break;
    default: break;
    }
    // Test bit 0 forces every envelope to full level.
    if (c->test_flag & 1) s.eg_out = 0;
}

void phase_step(const fm_core* c, fm_slot& s) {
    const fm_patch& p = *s.patch;
    const int32_t vibrato = p.pm ? k_pm[(s.fnum >> 6) & 7][(c->pm_phase >> 10) & 7] : 0;
    if (c->test_flag & 4) s.pg_phase = 0;
    // Unsigned on purpose: a negative vibrato offset at F-number 0 wraps
    // instead of shifting a negative number; only the low 19 bits are kept.
    const uint32_t step = ((uint32_t(vibrato + 2 * int32_t(s.fnum & 0x1FF)) * k_ml[p.ml & 15]) << s.blk) >> 2;
    s.pg_phase = (s.pg_phase + step) & 0x7FFFF;
    // The top 10 of the 19 phase bits index the 1024-entry wave tables.
    s.pg_out = s.pg_phase >> 9;
}

int32_t operator_output(const fm_core* c, const fm_slot& s, uint16_t h) {
    if (s.eg_out > EG_AUDIBLE) return 0;
    const uint32_t tremolo = s.patch->am ? c->lfo_am : 0;
    // Attenuation in envelope units. Each unit adds 16 to the log value, 1/16 of a doubling, so 16
    // units halve the amplitude.
    const uint32_t att = std::min<uint32_t>(s.tll + s.eg_out + tremolo, EG_MAX);
    const uint16_t hh = uint16_t(h + 16 * att);
    // The low 8 bits pick the antilog fraction, inverted so that more attenuation gives less; bits
    // 8-14 give the right shift.
    const int32_t v = int32_t((g_exp[~hh & 0xFF] + 1024u) >> ((hh >> 8) & 0x7F));
    // Bit 15 selects the negative half; ~v gives -v - 1.
    return 2 * ((hh & SIGN_BIT) ? ~v : v);
}

void modulator_output(const fm_core* c, fm_slot& s) {
    const fm_patch& p = *s.patch;
    // Feedback averages the last two outputs and scales them by fb: fb 7 shifts by 2, fb 1 by 8,
    // and fb 0 adds none.
    const int32_t feedback = p.fb ? (s.output[0] + s.output[1]) >> (9 - p.fb) : 0;
    s.output[1] = s.output[0];
    s.output[0] = operator_output(c, s, s.wave_table[(s.pg_out + uint32_t(feedback)) & 1023]);
}

void carrier_output(const fm_core* c, fm_slot& s, int32_t modulation) {
    s.output[1] = s.output[0];
    // The modulator's output is halved, cut to 9 bits and doubled, giving an even offset into the
    // 1024-entry table.
    const uint32_t offset = 2 * ((uint32_t(modulation) >> 1) & 0x1FF);
    s.output[0] = operator_output(c, s, s.wave_table[(s.pg_out + offset) & 1023]);
}

//-----------------------------------------------------------------------------
// [SECTION] Register writes and key status
//-----------------------------------------------------------------------------

void set_patch(fm_core* c, int ch, int number) {
    // The slots point into c->patch, so writes to the user instrument and fm_core_reset_patch
    // reach channels already playing.
    c->patch_number[ch] = number;
    mod_of(c, ch).patch = &c->patch[2 * number];
    car_of(c, ch).patch = &c->patch[2 * number + 1];
    request(mod_of(c, ch), FM_UPDATE_ALL);
    request(car_of(c, ch), FM_UPDATE_ALL);
}

void set_fnum_block(fm_core* c, int ch) {
    // A 9-bit F-number: bit 8 comes from bit 0 of $20-$28, and the low 8 bits from $10-$18.
    const uint16_t fnum = uint16_t(((c->reg[0x20 + ch] & 1) << 8) | c->reg[0x10 + ch]);
    const uint8_t blk = (c->reg[0x20 + ch] >> 1) & 7;
    for (fm_slot* s : {&mod_of(c, ch), &car_of(c, ch)}) {
        s->fnum = fnum;
        s->blk = blk;
        s->blk_fnum = uint16_t(blk << 9 | fnum);
        // Both the key-scale level and the rate scaling depend on block and F-number, and the EG
        // rate depends on rks.
        request(*s, FM_UPDATE_TLL | FM_UPDATE_RKS | FM_UPDATE_EG);
    }
}

// Key-on enters damp first; attack starts once damp has nearly silenced the slot.
void slot_on(fm_slot& s) {
    s.key_flag = 1;
    s.eg_state = FM_EG_DAMP;
    request(s, FM_UPDATE_EG);
}

void slot_off(fm_slot& s) {
    s.key_flag = 0;
    // Only carriers enter release; a modulator keeps its state and freezes because key_flag 0
    // gives it rate 0.
    if (s.type & 1) s.eg_state = FM_EG_RELEASE;
    request(s, FM_UPDATE_EG);
}

void update_key_status(fm_core* c) {
    // Two bits per channel, one per slot: a key on channel 2 (bit 4 of $22) sets bits 4 and 5.
    uint32_t status = 0;
    for (int ch = 0; ch < 9; ++ch)
        if (c->reg[0x20 + ch] & 0x10) status |= 3u << (2 * ch);
    const uint32_t changed = status ^ c->slot_key_status;
    for (int i = 0; i < 18; ++i) {
        if (!(changed & (1u << i))) continue;
        if (status & (1u << i)) slot_on(c->slot[i]);
        else slot_off(c->slot[i]);
    }
    c->slot_key_status = status;
}

// Requests on the matching slot (0 modulator, 1 carrier) of every channel
// that plays the user instrument.
void request_user_channels(fm_core* c, int which, uint32_t what) {
    for (int ch = 0; ch < 9; ++ch)
        if (c->patch_number[ch] == 0) request(c->slot[2 * ch + which], what);
}

}  // namespace

// Registers at 64 and above are ignored. $19-$1F, $29-$2F and $39-$3F fold down by 9 onto $10-$16,
// $20-$26 and $30-$36.
void fm_core_write_reg(fm_core* c, uint32_t reg, uint8_t v) {
    if (!c || reg >= 64) return;
    if ((reg >= 0x19 && reg <= 0x1F) || (reg >= 0x29 && reg <= 0x2F) || (reg >= 0x39 && reg <= 0x3F)) reg -= 9;
    std::memcpy(c->reg + (reg & 63), &v, 1);
    fm_patch* user = c->patch;  // records 0 (modulator) and 1 (carrier)

    switch (reg) {
    case 0x00:
    case 0x01: {
        fm_patch& p = user[reg];
        p.am = (v >> 7) & 1;
        p.pm = (v >> 6) & 1;
        p.eg = (v >> 5) & 1;
        p.kr = (v >> 4) & 1;
        p.ml = v & 15;
        // ml, am and pm are read from the patch every sample; only the values derived from kr and
        // the rates need recomputing.
        request_user_channels(c, int(reg), FM_UPDATE_RKS | FM_UPDATE_EG);
        break;
    }
    case 0x02:
        user[0].kl = (v >> 6) & 3;
        user[0].tl = v & 63;
        request_user_channels(c, 0, FM_UPDATE_TLL);
        break;
    case 0x03:
        user[1].kl = (v >> 6) & 3;
        user[1].ws = (v >> 4) & 1;
        user[0].ws = (v >> 3) & 1;
        user[0].fb = v & 7;
        request_user_channels(c, 0, FM_UPDATE_WAVE);
        // The carrier's kl lives in this byte, so its TLL is recomputed too.
        request_user_channels(c, 1, FM_UPDATE_WAVE | FM_UPDATE_TLL);
        break;
    case 0x04:
    case 0x05:
        user[reg - 4].ar = (v >> 4) & 15;
        user[reg - 4].dr = v & 15;
        request_user_channels(c, int(reg - 4), FM_UPDATE_EG);
        break;
    case 0x06:
    case 0x07:
        user[reg - 6].sl = (v >> 4) & 15;
        user[reg - 6].rr = v & 15;
        request_user_channels(c, int(reg - 6), FM_UPDATE_EG);
        break;
    case 0x0E: break;  // rhythm mode is not built (see fm_core.h)
    case 0x0F: c->test_flag = v; break;
    default:
        if (reg >= 0x10 && reg <= 0x18) {
            set_fnum_block(c, int(reg - 0x10));
        } else if (reg >= 0x20 && reg <= 0x28) {
            const int ch = int(reg - 0x20);
            set_fnum_block(c, ch);
            const uint8_t sus = (v >> 5) & 1;
            car_of(c, ch).sus_flag = sus;
            if (mod_of(c, ch).type & 1) mod_of(c, ch).sus_flag = sus;
            update_key_status(c);
        } else if (reg >= 0x30 && reg <= 0x38) {
            const int ch = int(reg - 0x30);
            // The top four bits pick the instrument; the low four times 4 give a tl-scale volume,
            // so 15 gives 60.
            set_patch(c, ch, v >> 4);
            car_of(c, ch).volume = int32_t(v & 15) << 2;
            request(car_of(c, ch), FM_UPDATE_TLL);
        }
        break;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Object lifecycle
//-----------------------------------------------------------------------------

fm_core* fm_core_new(uint32_t clock, uint32_t rate) {
    // The tables are shared by all cores and built on the first call only.
    if (!g_tables_built) {
        build_tables();
        build_rom_patches();
        g_tables_built = true;
    }
    fm_core* c = static_cast<fm_core*>(std::calloc(1, sizeof(fm_core)));
    if (!c) return nullptr;
    for (fm_patch& p : c->patch) p = k_null_patch;
    c->clk = clock;
    c->rate = rate;
    c->conv = nullptr;
    fm_core_reset(c);
    c->chip_type = 0;
    // Loads instrument set 0 into the patch records the slots point at.
    fm_core_reset_patch(c, 0);
    return c;
}

void fm_core_delete(fm_core* c) {
    if (!c) return;
    std::free(c->conv);
    std::free(c);
}

void fm_core_reset(fm_core* c) {
    if (!c) return;
    c->adr = 0;
    c->pm_phase = 0;
    c->am_phase = 0;
    c->mask = 0;
    c->slot_key_status = 0;
    c->rhythm_mode = 0;
    c->eg_counter = 0;
    c->noise = 1;

    // The chip makes one sample every 72 clocks; no converter when the output
    // rate is that rate, exactly or to the nearest hertz.
    c->inp_step = c->rate;
    c->out_step = c->clk / 72.0;
    c->out_time = 0;
    std::free(c->conv);
    c->conv = nullptr;
    const double chip_rate = c->clk / 72.0;
    // A converter is used only when the output rate matches the chip rate neither truncated nor
    // rounded, and is not 0. A clock of 3600000 gives 50000, so a rate of 50000 needs none, while
    // 44100 gets a ratio of about 1.134.
    if (std::floor(chip_rate) != c->rate && std::floor(chip_rate + 0.5) != c->rate && c->rate != 0)
        c->conv = conv_new(chip_rate / c->rate);

    for (int i = 0; i < 18; ++i) {
        fm_slot& s = c->slot[i];
        s = fm_slot{};
        s.number = uint8_t(i);
        s.type = uint8_t(i & 1);
        s.wave_table = g_fullsin;
        s.eg_state = FM_EG_RELEASE;
        // Slots start silent and in release until keyed.
        s.eg_out = EG_MAX;
        s.patch = &k_null_patch;
    }
    for (int ch = 0; ch < 9; ++ch) set_patch(c, ch, 0);
    // Zero writes to every register derive all slot state through the normal write paths.
    for (uint32_t r = 0; r < 64; ++r) fm_core_write_reg(c, r, 0);
    for (int i = 0; i < 16; ++i) {
        c->pan[i] = 3;
        c->pan_fine[i][0] = c->pan_fine[i][1] = 1.0f;
    }
    std::memset(c->ch_out, 0, sizeof c->ch_out);
}

void fm_core_set_chip_type(fm_core* c, uint8_t type) {
    if (c) c->chip_type = type;
}

uint32_t fm_core_set_mask(fm_core* c, uint32_t mask) {
    if (!c) return 0;
    const uint32_t previous = c->mask;
    c->mask = mask;
    return previous;
}

void fm_core_reset_patch(fm_core* c, int set) {
    if (!c) return;
    const int s = ((set % 3) + 3) % 3;
    std::memcpy(c->patch, g_rom_patch[s], sizeof c->patch);
}

//-----------------------------------------------------------------------------
// [SECTION] One internal sample
//-----------------------------------------------------------------------------

namespace {

constexpr uint32_t NOISE_TAPS = 0x800200;
constexpr int NOISE_STEPS_PER_SAMPLE = 18;

void lfo_step(fm_core* c) {
    if (c->test_flag & 2) {
        c->pm_phase = 0;
        c->am_phase = 0;
    } else {
        // Test bit 3 speeds up both LFOs: 1024 times for vibrato and 64 times for tremolo.
        const uint32_t fast = (c->test_flag & 8) ? 1 : 0;
        c->pm_phase += fast ? 1024 : 1;
        // Unsigned: the tremolo phase may run past 2^31 and must not turn negative.
        c->am_phase = int32_t(uint32_t(c->am_phase) + (fast ? 64u : 1u));
    }
    // One tremolo entry lasts 64 samples; the modulo wraps the triangle every 210 * 64 samples.
    c->lfo_am = g_am[(uint32_t(c->am_phase) >> 6) % 210];
}

void internal_sample(fm_core* c) {
    // Order matters: the LFO comes first, then each slot's requests, envelope and phase, and only
    // then the channel outputs, so operators use this sample's values.
    lfo_step(c);

    c->eg_counter += 1;
    const uint32_t counter = c->eg_counter & 0xFFFF;
    for (fm_slot& s : c->slot) {
        apply_requests(s);
        envelope_step(c, s, counter);
        phase_step(c, s);
    }

    for (int ch = 0; ch < 9; ++ch) {
        if (c->mask & (1u << ch)) continue;  // a masked channel keeps its last output
        fm_slot& m = mod_of(c, ch);
        fm_slot& k = car_of(c, ch);
        modulator_output(c, m);
        carrier_output(c, k, m.output[0]);
        // The channel output is the carrier's output negated and halved.
        c->ch_out[ch] = int16_t((-k.output[0]) >> 1);
    }

    for (int i = 0; i < NOISE_STEPS_PER_SAMPLE; ++i) {
        if (c->noise & 1) c->noise ^= NOISE_TAPS;
        c->noise >>= 1;
    }
}

}  // namespace

// Runs whole internal samples until this output sample is covered; with a converter, every
// internal sample feeds its window and the output is interpolated from it.
int16_t fm_core_calc(fm_core* c) {
    while (c->out_step > c->out_time) {
        c->out_time += c->inp_step;
        internal_sample(c);
        int16_t sum = 0;
        // The nine channels are summed with 16-bit wraparound.
        for (int16_t v : c->ch_out) sum = int16_t(sum + v);
        if (c->conv) conv_push(c->conv, sum);
        else c->mix_out[0] = sum;
    }
    // The remainder carries into the next call, keeping the long-run ratio of internal to output
    // samples exact.
    c->out_time -= c->out_step;
    if (c->conv) c->mix_out[0] = conv_next(c->conv);
    return c->mix_out[0];
}
