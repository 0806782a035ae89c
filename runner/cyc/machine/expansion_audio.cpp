// expansion_audio.cpp - cartridge sound channels and the VRC7 glue.
//
// Index
//   [SECTION] Boards and levels
//   [SECTION] MMC5
//   [SECTION] VRC6
//   [SECTION] Namco 163
//   [SECTION] Sunsoft 5B
//   [SECTION] VRC7 glue
//   [SECTION] Dispatch
#include "runner/cyc/machine/expansion_audio.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runner/cyc/machine/apu.h"
#include "runner/cyc/machine/fm_core.h"
#include "runner/cyc/machine/machine_state.h"

//-----------------------------------------------------------------------------
// [SECTION] Boards and levels
//-----------------------------------------------------------------------------

namespace {

// The mapper numbers this file dispatches on. MAPPER_N175 shares the Namco 163 reset step, but it
// does not appear in the clock, sample or present dispatch.
enum : uint16_t {
    MAPPER_MMC5 = 5,
    MAPPER_N163 = 19,
    MAPPER_VRC6A = 24,
    MAPPER_VRC6B = 26,
    MAPPER_FME7 = 69,
    MAPPER_VRC7 = 85,
    MAPPER_N175 = 210,
};

// Mixer units per step of each chip's output, matched to the APU's scale.
constexpr double MMC5_PCM_SCALE = 0.004420049150665695;
constexpr double PULSE_SCALE = 0.00992;       // MMC5 and VRC6 pulse and sawtooth steps
constexpr double VRC7_SCALE = 1.0 / 32768.0;
constexpr double N163_SCALE = 0.1488 / 225.0;
constexpr double S5B_SCALE = 0.1488;

board_regs& regs() { return cart.regs; }

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] MMC5
//-----------------------------------------------------------------------------

namespace {

constexpr uint16_t MMC5_FRAME_LAST = 7456;  // a frame step every 7457 CPU cycles
// Indexed by the top two bits of the channel's first register; the entry's bit at pulse_step
// decides whether the output is high.
const uint8_t k_mmc5_duty[4] = {0x02, 0x06, 0x1E, 0xF9};

// A zero byte keeps the previous level and raises pcm_irq. Any other byte becomes the new level
// and clears pcm_irq.
void mmc5_pcm_value(uint8_t value) {
    mmc5_regs& m = regs().mmc5;
    if (value) m.pcm_level = value;
    m.pcm_irq = value == 0;
}

// Silent while the length counter is 0 or the duty bit for the current step is 0. Otherwise bit 4
// of the control register picks the constant volume in its low nibble over the envelope level.
uint8_t mmc5_pulse_output(int ch) {
    const mmc5_regs& m = regs().mmc5;
    const uint8_t ctrl = m.pulse_regs[ch * 4];
    if (!m.pulse_length[ch] || !((k_mmc5_duty[ctrl >> 6] >> m.pulse_step[ch]) & 1)) return 0;
    return (ctrl & 0x10) ? (ctrl & 15) : m.pulse_env_vol[ch];
}

// Bit 5 of control both halts the length counter and loops the envelope. After a write to the
// channel's fourth register the envelope restarts at 15, then drops one level every (ctrl & 15) +
// 1 frame steps.
void mmc5_frame_step(int ch) {
    mmc5_regs& m = regs().mmc5;
    const uint8_t ctrl = m.pulse_regs[ch * 4];
    const bool halt_loop = ctrl & 0x20;
    if (m.pulse_length[ch] && !halt_loop) m.pulse_length[ch] -= 1;
    if (m.pulse_env_start[ch]) {
        m.pulse_env_start[ch] = 0;
        m.pulse_env_div[ch] = ctrl & 15;
        m.pulse_env_vol[ch] = 15;
    } else if (m.pulse_env_div[ch]) {
        m.pulse_env_div[ch] -= 1;
    } else {
        m.pulse_env_div[ch] = ctrl & 15;
        if (m.pulse_env_vol[ch]) m.pulse_env_vol[ch] -= 1;
        else if (halt_loop) m.pulse_env_vol[ch] = 15;
    }
}

// Each call counts one step: the frame step runs on the 7457th call. Each pulse timer reloads with
// period*2+1, so its sequencer moves one of 8 steps every 2*(period+1) calls.
void mmc5_clock() {
    mmc5_regs& m = regs().mmc5;
    bool frame = false;
    if (++m.frame_step > MMC5_FRAME_LAST) {
        m.frame_step = 0;
        frame = true;
    }
    for (int ch = 0; ch < 2; ++ch) {
        if (m.pulse_timer[ch]) {
            m.pulse_timer[ch] -= 1;
        } else {
            // Registers 2 and 3 holding 0xFD and 0x01 give a period of 0x1FD = 509 and a reload of
            // 1019.
            const uint16_t period = uint16_t(((m.pulse_regs[ch * 4 + 3] & 7) << 8) | m.pulse_regs[ch * 4 + 2]);
            m.pulse_timer[ch] = uint16_t(period * 2 + 1);
            m.pulse_step[ch] = (m.pulse_step[ch] + 1) & 7;
        }
        if (frame) mmc5_frame_step(ch);
    }
}

// Negated, like the VRC6 and VRC7 levels. The PCM level is the last non-zero byte stored, and it
// starts at 0xFF after expansion_audio_reset.
double mmc5_level() {
    const mmc5_regs& m = regs().mmc5;
    return -(m.pcm_level * MMC5_PCM_SCALE + (mmc5_pulse_output(0) + mmc5_pulse_output(1)) * PULSE_SCALE);
}

}  // namespace

// $5000 to $5007 are the two pulse channels, four registers each. A write to the fourth register
// loads the length counter only when the channel is enabled in $5015, but it always restarts the
// duty step and the envelope.
void mmc5_audio_write(uint16_t address, uint8_t value) {
    mmc5_regs& m = regs().mmc5;
    if (address >= 0x5000 && address <= 0x5007) {
        // $5000 to $5003 map to channel 0 and $5004 to $5007 to channel 1.
        const int ch = (address >> 2) & 1;
        m.pulse_regs[address & 7] = value;
        if ((address & 3) == 3) {
            if (m.enables & (1 << ch)) m.pulse_length[ch] = apu_length_table[value >> 3];
            m.pulse_step[ch] = 0;
            m.pulse_env_start[ch] = 1;
        }
        return;
    }
    switch (address) {
    case 0x5010: m.pcm_ctrl = value; break;
    // Bit 0 of $5010 selects read mode. In that mode writes to $5011 are ignored, and
    // mmc5_audio_pcm_read supplies the samples.
    case 0x5011:
        if (!(m.pcm_ctrl & 1)) mmc5_pcm_value(value);
        break;
    // Clearing an enable bit zeroes that channel's length counter, which keeps it silent until it
    // is enabled and its fourth register is written again.
    case 0x5015:
        m.enables = value & 3;
        for (int ch = 0; ch < 2; ++ch)
            if (!(m.enables & (1 << ch))) m.pulse_length[ch] = 0;
        break;
    default: break;
    }
}

// In read mode every byte read from $8000 to $BFFF becomes a PCM sample; a zero byte raises the
// PCM IRQ.
void mmc5_audio_pcm_read(uint16_t address, uint8_t value) {
    if ((regs().mmc5.pcm_ctrl & 1) && address >= 0x8000 && address <= 0xBFFF) mmc5_pcm_value(value);
}

//-----------------------------------------------------------------------------
// [SECTION] VRC6
//-----------------------------------------------------------------------------

namespace {

// Pulse steps count down from 15 through 0 and wrap to 15.
constexpr uint8_t VRC6_PULSE_START = 15;
constexpr uint8_t VRC6_SAW_LAST_STEP = 13;  // seven accumulations, then back to 0

bool vrc6_enabled(int ch) { return regs().vrc6.chan[ch * 3 + 2] & 0x80; }

// Each timer reloads from its 12-bit period shifted right by 0, 4 or 8, with bit 2 of control
// taking precedence over bit 1. A disabled channel still reloads its timer, but its step does not
// move.
void vrc6_clock() {
    vrc6_regs& v = regs().vrc6;
    if (v.control & 1) return;  // halt: every channel holds its output
    const int shift = (v.control & 4) ? 8 : (v.control & 2) ? 4 : 0;
    for (int ch = 0; ch < 3; ++ch) {
        if (v.timer[ch]) {
            v.timer[ch] -= 1;
            continue;
        }
        const uint8_t* r = &v.chan[ch * 3];
        // A period of 0x123 reloads 0x12 with control bit 1 and 0x1 with control bit 2.
        v.timer[ch] = uint16_t((((r[2] & 15) << 8) | r[1]) >> shift);
        if (!vrc6_enabled(ch)) continue;
        if (ch < 2) {
            v.step[ch] = (v.step[ch] - 1) & 15;
        } else if (v.step[2] == VRC6_SAW_LAST_STEP) {
            v.step[2] = 0;
            v.accumulator = 0;
        } else {
            if (v.step[2] & 1) v.accumulator = uint8_t(v.accumulator + (r[0] & 0x3F));
            v.step[2] += 1;
        }
    }
}

int vrc6_pulse_output(int ch) {
    const vrc6_regs& v = regs().vrc6;
    const uint8_t r0 = v.chan[ch * 3];
    if (!vrc6_enabled(ch)) return 0;
    // Bit 7 of register 0 forces the output high. Otherwise it is high while the 3-bit duty in
    // bits 4 to 6 is at least the step, so a duty of 3 is high for steps 0 to 3 of the 16.
    const bool high = (r0 & 0x80) || ((r0 >> 4) & 7) >= v.step[ch];
    return high ? (r0 & 15) : 0;
}

double vrc6_level() {
    const vrc6_regs& v = regs().vrc6;
    // The top five bits of the accumulator join the two 4-bit pulse outputs on one scale.
    return -((v.accumulator >> 3) + vrc6_pulse_output(0) + vrc6_pulse_output(1)) * PULSE_SCALE;
}

}  // namespace

// reg 0 to 8 addresses three registers for each of the three channels, and reg 9 the frequency
// control; any other value is ignored.
void vrc6_audio_write(int reg, uint8_t value) {
    vrc6_regs& v = regs().vrc6;
    if (reg == 9) {
        v.control = value & 7;
        return;
    }
    if (reg < 0 || reg > 8) return;
    v.chan[reg] = value;
    if (reg % 3 == 2 && !(value & 0x80)) {  // disabling resets the channel
        const int ch = reg / 3;
        if (ch < 2) {
            v.step[ch] = VRC6_PULSE_START;
        } else {
            v.step[2] = 0;
            v.accumulator = 0;
        }
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Namco 163
//-----------------------------------------------------------------------------

namespace {

// One channel is updated every 15 calls, counting down from channel 7.
constexpr uint8_t N163_CYCLES_PER_CHANNEL = 15;
constexpr uint8_t N163_FIRST_CHANNEL = 7;
constexpr uint8_t N163_CHANNEL_BASE = 0x40;

bool n163_silenced() { return regs().n163.regs[12] & 0x40; }  // $E000 bit 6

// Each channel has 8 bytes at 0x40 + 8*channel. Bytes 0, 2 and the low bits of 4 hold an 18-bit
// frequency, bytes 1, 3 and 5 a 24-bit phase, the top six bits of byte 4 the wave length, byte 6
// the wave offset, and the low nibble of byte 7 the volume.
void n163_update_channel() {
    n163_regs& n = regs().n163;
    uint8_t* ram = cart.exram;
    uint8_t* c = ram + N163_CHANNEL_BASE + 8 * (n.channel & 7);
    const uint32_t freq = c[0] | c[2] << 8 | (c[4] & 3u) << 16;
    uint32_t phase = c[1] | c[3] << 8 | uint32_t(c[5]) << 16;
    const uint32_t length = 256u - (c[4] & 0xFC);
    // The length counts 4-bit samples, and the phase wraps at length << 16; c[4] = 0xF8 gives 8
    // samples, so the phase wraps at 0x80000.
    phase = (phase + freq) % (length << 16);
    c[1] = uint8_t(phase);
    c[3] = uint8_t(phase >> 8);
    c[5] = uint8_t(phase >> 16);

    // Wave addresses count nibbles, low nibble first: address a reads byte a/2, taking the high
    // nibble when a is odd.
    const uint8_t a = uint8_t((phase >> 16) + c[6]);
    const int sample = (ram[a >> 1] >> ((a & 1) * 4)) & 15;
    // Centred on 8, so the output runs from -8*15 to 7*15.
    n.output = int16_t((sample - 8) * (c[7] & 15));

    const uint8_t active = (ram[0x7F] >> 4) & 7;  // channels in use minus one
    // With 3 in bits 4 to 6 of ram[0x7F] (four channels), the order is 7, 6, 5, 4 and then back to
    // 7.
    n.channel = n.channel > N163_FIRST_CHANNEL - active ? uint8_t(n.channel - 1) : N163_FIRST_CHANNEL;
}

void n163_clock() {
    // While silenced, both the tick and the channel pointer stay where they are.
    if (n163_silenced()) return;
    n163_regs& n = regs().n163;
    if (++n.tick < N163_CYCLES_PER_CHANNEL) return;
    n.tick = 0;
    n163_update_channel();
}

// Board gain by NES 2.0 submapper (the resistor that sets the expansion
// level), as 10^(dB / 20); submapper 2 has no sound path, and higher numbers
// than 5 are not defined.
double n163_gain() {
    static const double gains[6] = {std::pow(10.0, 12.0 / 20), std::pow(10.0, 12.0 / 20), 0.0,
                                    std::pow(10.0, 12.0 / 20), std::pow(10.0, 16.5 / 20), std::pow(10.0, 18.75 / 20)};
    const uint8_t sub = cart.header.submapper;
    return sub < 6 ? gains[sub] : 0.0;
}

double n163_level() {
    if (n163_silenced()) return 0.0;
    return regs().n163.output * n163_gain() * N163_SCALE;
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Sunsoft 5B
//-----------------------------------------------------------------------------

double s5b_volume_table[32];

namespace {

// The chip's counters step once every 16 calls.
constexpr uint8_t S5B_PRESCALE = 16;
constexpr uint8_t S5B_ENV_TOP = 31;

// Entries 2 to 31 fall 1.5 dB per step below 1.0 at index 31, and entries 0 and 1 are silent. A
// non-zero last entry means the table is already filled, so later resets skip this work.
void s5b_fill_volume_table() {
    if (s5b_volume_table[31] != 0) return;
    for (int k = 2; k < 32; ++k) s5b_volume_table[k] = std::pow(10.0, (k - 31) * 1.5 / 20);
    s5b_volume_table[0] = s5b_volume_table[1] = 0;
}

// A period of 0 acts as 1, so a counter compared against it toggles on every step instead of
// never.
uint32_t at_least_one(uint32_t period) { return period ? period : 1; }

// While inside 0..31 the envelope moves up or down one level. At the end of a ramp, a clear shape
// bit 3 silences and holds, bit 0 holds, bit 1 reverses direction, and otherwise the ramp starts
// over.
void s5b_envelope_step(sunsoft5b_regs& s) {
    const uint8_t shape = s.reg[13];
    if (s.hold) return;
    if (s.up ? s.env <= S5B_ENV_TOP - 1 : s.env > 0) {
        s.env = uint8_t(s.up ? s.env + 1 : s.env - 1);
    } else if (!(shape & 8)) {  // continue clear: fall silent and stay
        s.env = 0;
        s.hold = 1;
    } else if (shape & 1) {     // hold
        s.hold = 1;
        // Rising with bit 1 set holds at 0, and rising with bit 1 clear holds at 31.
        s.env = s.up == ((shape >> 1) & 1) ? 0 : S5B_ENV_TOP;
    } else if (shape & 2) {     // alternate
        s.up ^= 1;
    } else {
        s.env = s.up ? 0 : S5B_ENV_TOP;
    }
}

// The tones toggle when their counter reaches a 12-bit period, and the envelope steps at the
// 16-bit period in registers 11 and 12. The noise counter advances only on every second prescaled
// step and shifts its register every (reg6 & 31) of those.
void s5b_clock() {
    sunsoft5b_regs& s = regs().s5b;
    if (++s.prescaler < S5B_PRESCALE) return;
    s.prescaler = 0;

    for (int ch = 0; ch < 3; ++ch) {
        const uint32_t period = at_least_one(s.reg[2 * ch] | (s.reg[2 * ch + 1] & 15u) << 8);
        if (++s.tone_counter[ch] >= period) {
            s.tone_counter[ch] = 0;
            s.tone_out[ch] ^= 1;
        }
    }
    if (++s.env_counter >= at_least_one(uint32_t(s.reg[12]) << 8 | s.reg[11])) {
        s.env_counter = 0;
        s5b_envelope_step(s);
    }
    s.noise_half ^= 1;
    if (!s.noise_half && ++s.noise_counter >= at_least_one(s.reg[6] & 31u)) {
        s.noise_counter = 0;
        // A 17-bit register with the feedback from bits 0 and 3 entering bit 16.
        s.lfsr = (s.lfsr >> 1) | (((s.lfsr ^ (s.lfsr >> 3)) & 1) << 16);
    }
}

// Bits in register 7 are disable flags: a set bit forces that gate open, so a channel with both
// its tone and noise bits set sounds constantly at its level.
double s5b_level() {
    const sunsoft5b_regs& s = regs().s5b;
    const uint8_t mixer = s.reg[7];
    double sum = 0;
    for (int ch = 0; ch < 3; ++ch) {
        const bool tone = ((mixer >> ch) & 1) || s.tone_out[ch];
        const bool noise = ((mixer >> (3 + ch)) & 1) || (s.lfsr & 1);
        if (!tone || !noise) continue;
        const uint8_t level = s.reg[8 + ch];
        const uint8_t volume = level & 15;
        // Bit 4 selects the envelope level. A fixed volume v maps to table index 2v+1, so volume
        // 15 reaches the 1.0 entry at 31 and volume 0 is silent.
        const int index = (level & 0x10) ? s.env : volume ? volume * 2 + 1 : 0;
        sum += s5b_volume_table[index];
    }
    return sum * S5B_SCALE;
}

}  // namespace

// Selects the register for the next data write; an address above 15 makes data writes do nothing.
void s5b_write_address(uint8_t value) { regs().s5b.address = value; }

void s5b_write_data(uint8_t value) {
    sunsoft5b_regs& s = regs().s5b;
    if (s.address > 15) return;
    s.reg[s.address] = value;
    if (s.address == 13) {  // a new shape restarts the envelope
        s.env_counter = 0;
        s.up = (value >> 2) & 1;
        s.hold = 0;
        s.env = s.up ? 0 : S5B_ENV_TOP;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] VRC7 glue
//-----------------------------------------------------------------------------

namespace {

// The FM core, created only for mapper 85 and null on every other board.
fm_core* g_vrc7;

// One FM sample per 36.0000046 CPU cycles: 49716 Hz at the NTSC CPU clock.
constexpr uint64_t VRC7_PHASE_STEP = 39374995;
// v.phase gains VRC7_PHASE_STEP on each call, and a sample is computed whenever it passes
// VRC7_PHASE_WRAP. The remainder is kept, so the rate does not drift.
constexpr uint64_t VRC7_PHASE_WRAP = 1417500000;

// Prints the message and ends the process; vrc7_seams lets a different create and fatal pair be
// installed.
void vrc7_fatal_default(const char* message) {
    std::fputs(message, stderr);
    std::exit(1);
}

bool vrc7_silenced() { return regs().ctrl & 0x40; }  // $E000 bit 6

// The registers the chip decodes; others (the rhythm register $0E among
// them) are neither stored nor passed on.
bool vrc7_register_accepted(uint8_t a) {
    return a <= 0x07 || a == 0x0F || (a >= 0x10 && a <= 0x15) || (a >= 0x20 && a <= 0x25) || (a >= 0x30 && a <= 0x35);
}

// Brings the core to the VRC7 configuration from scratch, then restores the vibrato phase passed
// in; vrc7_regs is not touched here.
void vrc7_core_sequence(uint32_t vibrato_phase) {
    fm_core* c = g_vrc7;
    fm_core_set_chip_type(c, 1);
    fm_core_reset(c);
    fm_core_reset_patch(c, 1);
    fm_core_set_mask(c, FM_VRC7_MASK);
    c->inp_step = c->out_step;  // each fm_core_calc is one internal sample
    c->pm_phase = vibrato_phase;
}

void vrc7_clock() {
    // With submapper 1 no sample is computed, and output keeps whatever value it already holds.
    if (!g_vrc7 || cart.header.submapper == 1) return;
    vrc7_regs& v = regs().vrc7;
    v.phase += VRC7_PHASE_STEP;
    if (v.phase <= VRC7_PHASE_WRAP - 1) return;
    v.phase -= VRC7_PHASE_WRAP;
    const bool silenced = vrc7_silenced();
    // While $E000 bit 6 is set the core keeps running, so its envelopes and phases advance, but
    // the amplitude LFO is held at 0 and the output is muted.
    if (silenced) {
        g_vrc7->am_phase = 0;
        g_vrc7->lfo_am = 0;
    }
    const int16_t sample = fm_core_calc(g_vrc7);
    // Bit 2 of register $0F also mutes the output.
    v.output = (silenced || (v.reg[0x0F] & 4)) ? 0 : sample;
}

double vrc7_level() { return -regs().vrc7.output * VRC7_SCALE; }

}  // namespace

vrc7_seam_ops vrc7_seams = {fm_core_new, vrc7_fatal_default};

// With recreate, the old core is freed and a new one is made only on mapper 85. Without it, an
// existing core is reset in place and keeps its vibrato phase. Both paths clear the mirrored
// registers, the address and the output.
void vrc7_create_core(bool recreate) {
    uint32_t vibrato_phase = 0;
    if (recreate) {
        fm_core_delete(g_vrc7);
        g_vrc7 = nullptr;
        if (cart.mapper != MAPPER_VRC7) return;
        g_vrc7 = vrc7_seams.create(FM_VRC7_CLOCK, FM_VRC7_RATE);
        if (!g_vrc7) {
            // If the fatal hook returns, g_vrc7 stays null and the chip produces no samples.
            vrc7_seams.fatal("Unable to allocate VRC7 sound core\n");
            return;
        }
    } else {
        if (!g_vrc7) return;
        vibrato_phase = g_vrc7->pm_phase;
    }
    vrc7_core_sequence(vibrato_phase);
    vrc7_regs& v = regs().vrc7;
    std::memset(v.reg, 0, sizeof v.reg);
    v.address = 0;
    v.output = 0;
}

void vrc7_write_register(uint16_t address, uint8_t value) {
    // While silenced, writes to both the address port and the data port are dropped.
    if (vrc7_silenced()) return;
    vrc7_regs& v = regs().vrc7;
    if (address == 0x9010) {
        v.address = value;
    } else if (address == 0x9030 && vrc7_register_accepted(v.address)) {
        v.reg[v.address] = value;
        fm_core_write_reg(g_vrc7, v.address, value);
    }
}

fm_core* vrc7_core() { return g_vrc7; }

// Zero without a core, so the state of other boards carries no FM bytes.
size_t cart_vrc7_size() { return g_vrc7 ? sizeof(fm_core) : 0; }

void cart_vrc7_copy_out(void* destination) {
    if (g_vrc7) std::memcpy(destination, g_vrc7, sizeof(fm_core));
}

// The copy may come from before the core was last recreated: its patch
// pointers are re-aimed into the live object and the live converter kept.
void cart_vrc7_copy_in(const void* source) {
    if (!g_vrc7) return;
    fm_rate_conv* conv = g_vrc7->conv;
    std::memcpy(g_vrc7, source, sizeof(fm_core));
    g_vrc7->conv = conv;
    for (int ch = 0; ch < 9; ++ch) {
        // The & 15 keeps the index within the 16 patches of two slots each.
        const int number = g_vrc7->patch_number[ch] & 15;
        g_vrc7->slot[2 * ch].patch = &g_vrc7->patch[2 * number];
        g_vrc7->slot[2 * ch + 1].patch = &g_vrc7->patch[2 * number + 1];
    }
}

// Resets the core and replays every accepted register from the mirrored values, leaving vrc7_regs
// as it was loaded.
void cart_vrc7_rebuild() {
    if (!g_vrc7) return;
    vrc7_regs& v = regs().vrc7;
    const vrc7_regs loaded = v;
    vrc7_core_sequence(g_vrc7->pm_phase);
    v = loaded;
    for (uint8_t a = 0; a < 64; ++a)
        if (vrc7_register_accepted(a)) fm_core_write_reg(g_vrc7, a, v.reg[a]);
}

// Mixes the running state of the core into acc as acc*131 + v, in a fixed order; without a core,
// acc comes back unchanged.
uint64_t vrc7_fold_core(uint64_t acc) {
    const fm_core* c = g_vrc7;
    if (!c) return acc;
    auto fold = [&acc](uint64_t v) { acc = acc * 131 + v; };
    fold(c->pm_phase);
    fold(uint32_t(c->am_phase));
    fold(c->eg_counter);
    fold(c->noise);
    for (const fm_slot& s : c->slot) {
        fold(s.pg_phase);
        fold(s.pg_out);
        fold(s.eg_state);
        fold(s.eg_out);
        fold(s.tll);
        fold(s.eg_rate_h);
        fold(s.eg_rate_l);
        fold(s.key_flag);
        fold(uint32_t(s.output[0]));
        fold(uint32_t(s.output[1]));
    }
    return acc;
}

//-----------------------------------------------------------------------------
// [SECTION] Dispatch
//-----------------------------------------------------------------------------

void expansion_audio_reset() {
    // The volume table is filled before any board can produce a sample.
    s5b_fill_volume_table();
    regs().s5b.lfsr = 1;  // a zero noise register would never change again
    switch (cart.mapper) {
    case MAPPER_MMC5: regs().mmc5.pcm_level = 0xFF; break;
    case MAPPER_VRC6A:
    case MAPPER_VRC6B: regs().vrc6.step[0] = regs().vrc6.step[1] = VRC6_PULSE_START; break;
    case MAPPER_N163:
    case MAPPER_N175: regs().n163.channel = N163_FIRST_CHANNEL; break;
    default: break;
    }
    // Frees any core from the previous cartridge and builds one only for mapper 85.
    vrc7_create_core(true);
}

void expansion_audio_clock() {
    switch (cart.mapper) {
    case MAPPER_MMC5: mmc5_clock(); break;
    case MAPPER_N163: n163_clock(); break;
    case MAPPER_VRC6A:
    case MAPPER_VRC6B: vrc6_clock(); break;
    case MAPPER_FME7: s5b_clock(); break;
    case MAPPER_VRC7: vrc7_clock(); break;
    default: break;
    }
}

// The board's current level in mixer units; 0.0 for boards without sound here.
double expansion_audio_sample() {
    switch (cart.mapper) {
    case MAPPER_MMC5: return mmc5_level();
    case MAPPER_N163: return n163_level();
    case MAPPER_VRC6A:
    case MAPPER_VRC6B: return vrc6_level();
    case MAPPER_FME7: return s5b_level();
    case MAPPER_VRC7: return vrc7_level();
    default: return 0.0;
    }
}

bool expansion_audio_present() {
    switch (cart.mapper) {
    case MAPPER_MMC5:
    case MAPPER_N163:
    case MAPPER_VRC6A:
    case MAPPER_VRC6B:
    case MAPPER_FME7:
    case MAPPER_VRC7: return true;
    default: return false;
    }
}
