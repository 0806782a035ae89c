// fm_core.h - a YM2413-family FM synthesis core: nine two-operator channels
// (18 operator slots), one user instrument and fifteen fixed instruments per
// instrument set, a shared tremolo/vibrato oscillator, an envelope generator
// per slot and an optional rate converter.
//
// The object is one fixed-size allocation with no pointers to other heap
// memory (slot patch pointers point into the object or at a static null
// patch; wave pointers at static tables), so a snapshot is a byte copy back
// into the same allocation. The VRC7 board sets the input step equal to the
// output step so that every fm_core_calc runs exactly one internal sample.
//
// Rhythm mode is not built: the only chip type this program selects (1, the
// VRC7) makes register $0E inert, and its channel mask silences the
// percussion outputs, so $0E is stored and otherwise ignored.
#pragma once

#include <cstdint>

struct fm_patch {
    uint32_t tl, fb, eg, ml, ar, dr, sl, rr, kr, kl, am, pm, ws;
};

enum : uint8_t { FM_EG_ATTACK = 0, FM_EG_DECAY = 1, FM_EG_SUSTAIN = 2, FM_EG_RELEASE = 3, FM_EG_DAMP = 4 };

enum : uint32_t { FM_UPDATE_WAVE = 1, FM_UPDATE_TLL = 2, FM_UPDATE_RKS = 4, FM_UPDATE_EG = 8, FM_UPDATE_ALL = 15 };

struct fm_slot {
    uint8_t number;           // 0-17; even slots are modulators
    uint8_t type;             // bit 0: carrier
    const fm_patch* patch;
    int32_t output[2];        // newest first
    const uint16_t* wave_table;
    uint32_t pg_phase;        // 19 bits
    uint32_t pg_out;          // top 10 bits of the phase
    uint8_t pg_keep;          // a key-on keeps the phase
    uint16_t blk_fnum;        // block in bits 9-11, F-number in bits 0-8
    uint16_t fnum;
    uint8_t blk;
    uint8_t eg_state;         // FM_EG_*
    int32_t volume;           // carrier level: 4 x the register value
    uint8_t key_flag;
    uint8_t sus_flag;
    uint16_t tll;             // total-level attenuation
    uint8_t rks;              // key-scale rate
    uint8_t eg_rate_h;        // 0-15
    uint8_t eg_rate_l;        // 0-3
    uint32_t eg_shift;
    uint32_t eg_out;          // attenuation, 0 loudest .. 127 silent
    uint32_t update_requests; // FM_UPDATE_*
};

struct fm_rate_conv;

struct fm_core {
    uint32_t clk;             // Hz
    uint32_t rate;            // output rate, Hz
    uint8_t chip_type;        // 1: the VRC7 ($0E inert)
    int32_t adr;              // address latch: cleared by reset, unused otherwise
    double inp_step, out_step, out_time;
    uint8_t reg[64];
    uint8_t test_flag;        // register $0F
    uint32_t slot_key_status; // one bit per slot
    uint8_t rhythm_mode;
    uint32_t eg_counter;
    uint32_t pm_phase;        // vibrato phase
    int32_t am_phase;         // tremolo phase
    uint8_t lfo_am;           // tremolo level
    uint32_t noise;
    uint8_t short_noise;
    int32_t patch_number[9];
    fm_slot slot[18];
    fm_patch patch[38];       // instruments 0-18 of the selected set: modulator, carrier
    uint8_t pan[16];
    float pan_fine[16][2];
    uint32_t mask;            // bit n silences channel n; bits 9-13 the percussion outputs
    int16_t ch_out[14];
    int16_t mix_out[2];
    fm_rate_conv* conv;       // null unless the output rate needs conversion
};
// Save states and machine snapshots copy the object whole: its size is part
// of their format.
static_assert(sizeof(fm_core) == 3640, "fm_core is a 3640-byte object");

constexpr uint32_t FM_VRC7_CLOCK = 3579545;
constexpr uint32_t FM_VRC7_RATE = 49716;
constexpr uint32_t FM_VRC7_MASK = 0x3FC0;  // channels 6-8 and the percussion outputs muted

fm_core* fm_core_new(uint32_t clock, uint32_t rate);  // null when the allocation fails
void fm_core_delete(fm_core* core);                   // null is fine
void fm_core_reset(fm_core* core);                    // null is fine
void fm_core_set_chip_type(fm_core* core, uint8_t type);
uint32_t fm_core_set_mask(fm_core* core, uint32_t mask);  // returns the previous mask (0 for null)
void fm_core_reset_patch(fm_core* core, int set);     // instrument set (set mod 3) into the patch records
void fm_core_write_reg(fm_core* core, uint32_t reg, uint8_t value);  // 64 and up ignored
int16_t fm_core_calc(fm_core* core);                  // the next output sample

// Read-only views of the shared tables, for tests and dumps.
const uint16_t* fm_table_fullsin();   // 1024 entries: log-sine attenuation, bit 15 the sign
const uint16_t* fm_table_halfsin();   // 1024 entries
const uint16_t* fm_table_exp();       // 256 entries
const uint8_t* fm_table_am();         // 210 entries: the tremolo triangle
uint16_t fm_table_tll(uint32_t blk_fnum_hi, uint32_t level, uint32_t kl);  // blk_fnum >> 5, 0-63, 0-3
uint8_t fm_table_rks(uint32_t blk_fnum_hi, uint32_t kr);                    // blk_fnum >> 8, 0-1
const uint8_t* fm_instrument_rom(int set);  // 19 x 8 raw bytes
