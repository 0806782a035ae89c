// Machine state dumps and fingerprints.
//
// Index
//   [SECTION] Field tables
//   [SECTION] Cartridge part
//   [SECTION] Whole machine
#include "runner/cyc/runner/state_dump.h"

#include <cstring>
#include <initializer_list>

#include "runner/cyc/machine/apu.h"
#include "runner/cyc/machine/cart.h"
#include "runner/cyc/machine/expansion_audio.h"
#include "runner/cyc/machine/fds.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/ppu.h"
#include "runner/cyc/machine/trace.h"
#include "runner/cyc/runner/diagnostics.h"

//-----------------------------------------------------------------------------
// [SECTION] Field tables
//-----------------------------------------------------------------------------

#define APU_FIELD(name) {#name, offsetof(apu_state, name), sizeof(apu_state::name)}
// Each row holds a field's name, its offset in apu_state and its size, so the dump and the fold
// walk the struct through this table without naming members. The row order is the order of the
// dump lines and of the fold, so moving a row changes every APU fingerprint. Adding or removing a
// row also means changing the count in the static_assert below and the header's comment.
const state_field apu_state_fields[] = {
    APU_FIELD(put), APU_FIELD(five_step), APU_FIELD(irq_inhibit), APU_FIELD(reset_delay), APU_FIELD(counter),
    APU_FIELD(quarter), APU_FIELD(half), APU_FIELD(frame_irq), APU_FIELD(frame_irq_clear),
    APU_FIELD(frame_irq_out), APU_FIELD(len), APU_FIELD(reg), APU_FIELD(dmc_irq_enable), APU_FIELD(dmc_loop),
    APU_FIELD(dmc_irq), APU_FIELD(dmc_rate), APU_FIELD(dmc_timer), APU_FIELD(dmc_level),
    APU_FIELD(dmc_sample_addr), APU_FIELD(dmc_sample_len), APU_FIELD(dmc_bytes), APU_FIELD(dmc_addr),
    APU_FIELD(dmc_buffer), APU_FIELD(dmc_shifter), APU_FIELD(dmc_have_buffer), APU_FIELD(dmc_out_silent),
    APU_FIELD(dmc_bits), APU_FIELD(dmc_silent), APU_FIELD(dmc_playing), APU_FIELD(dmc_enable),
    APU_FIELD(dmc_enable_delay), APU_FIELD(dmc_start_delay), APU_FIELD(dmc_dma_cooldown), APU_FIELD(implicit_abort),
    APU_FIELD(implicit_abort_armed), APU_FIELD(dmc_dma), APU_FIELD(dmc_dma_halt), APU_FIELD(oam_dma),
    APU_FIELD(oam_dma_first), APU_FIELD(oam_dma_halt), APU_FIELD(oam_dma_aligned), APU_FIELD(oam_dma_page),
    APU_FIELD(oam_dma_index), APU_FIELD(oam_dma_value), APU_FIELD(strobe), APU_FIELD(strobed), APU_FIELD(shift),
    APU_FIELD(shift_delay), APU_FIELD(buttons),
};
#undef APU_FIELD
const int apu_state_field_count = int(sizeof apu_state_fields / sizeof apu_state_fields[0]);
static_assert(sizeof apu_state_fields / sizeof apu_state_fields[0] == 49, "the APU table has 49 rows");

// Both the dump and the hash call apu_sync before reading apu, so a dump and a hash taken at the
// same moment read the fields after the same synchronisation.
void apu_dump_state(FILE* file) {
    apu_sync();
    state_fields_dump(file, "apu.", &apu, apu_state_fields, apu_state_field_count);
}

uint64_t apu_hash_state(uint64_t seed) {
    apu_sync();
    // The table is folded from 0 and only then joined to the seed by hash_combine, so the APU's
    // own value does not depend on what was hashed before it.
    return hash_combine(seed, state_fields_fold(0, &apu, apu_state_fields, apu_state_field_count));
}

// No ppu_catch_up here: machine_hash_state calls it first, but a caller using this function on its
// own hashes ppu.st as it stands.
uint64_t ppu_hash_state(uint64_t seed) {
    return hash_combine(seed, state_fields_fold(0, &ppu.st, ppu_state_fields, ppu_state_field_count));
}

//-----------------------------------------------------------------------------
// [SECTION] Cartridge part
//-----------------------------------------------------------------------------

namespace {

// A linear search over a short literal list; an empty list matches nothing.
bool mapper_in(uint16_t mapper, std::initializer_list<uint16_t> set) {
    for (uint16_t m : set)
        if (m == mapper) return true;
    return false;
}

// Every field of a block, low byte first: the fold of its bytes without padding.
struct folder {
    // value is a multiply-add: from 0, value(5) gives 5, then value(2) gives 5 * 131 + 2 = 657. It
    // wraps modulo 2^64, and the order of calls decides the result.
    uint64_t acc;
    void value(uint64_t v) { acc = acc * 131 + v; }
    // bytes and field continue the same accumulator through diag_fold over raw memory. field on an
    // array, such as an EEPROM's data, folds the whole array by its sizeof.
    void bytes(const void* data, size_t n) { acc = diag_fold(acc, static_cast<const uint8_t*>(data), n); }
    template <class T>
    void field(const T& f) { bytes(&f, sizeof f); }
};

// The whole data array is folded, whatever size says. machine_hash_memory also folds EEPROM bytes,
// but only up to size, so the contents count in both fingerprints.
void fold_eeprom(folder& f, const eeprom_24cxx& e) {
    f.field(e.data);
    f.field(e.size);
    f.field(e.scl), f.field(e.sda), f.field(e.out), f.field(e.state), f.field(e.next_state);
    f.field(e.bit_count), f.field(e.shift_in), f.field(e.address);
    f.field(e.pending), f.field(e.pending_mask), f.field(e.page_base), f.field(e.ack_phase);
    f.field(e.commit_cycle);
}

void fold_datach(folder& f, const datach_reader& d) {
    f.field(d.bits), f.field(d.length), f.field(d.module_cycles), f.field(d.start_cycle);
}

void fold_ss88006(folder& f, const ss88006_regs& s) {
    f.field(s.prg), f.field(s.chr), f.field(s.ram_ctrl), f.field(s.irq_reload), f.field(s.irq_ctrl);
    f.field(s.irq_counter);
}

void fold_n163(folder& f, const n163_regs& n) {
    f.field(n.regs), f.field(n.ram_ctrl), f.field(n.sound_addr), f.field(n.auto_inc), f.field(n.tick);
    f.field(n.channel), f.field(n.reserved), f.field(n.irq_counter), f.field(n.output);
}

void fold_rambo1(folder& f, const rambo1_regs& r) {
    f.field(r.regs), f.field(r.cycle_mode), f.field(r.prescaler), f.field(r.irq_delay), f.field(r.ciram_bits);
}

void fold_fme7(folder& f, const fme7_regs& r) {
    f.field(r.command), f.field(r.chr), f.field(r.prg), f.field(r.mirror), f.field(r.irq_ctrl);
    f.field(r.reserved), f.field(r.counter);
}

void fold_s5b(folder& f, const sunsoft5b_regs& r) {
    f.field(r.reg), f.field(r.address), f.field(r.prescaler), f.field(r.tone_counter), f.field(r.tone_out);
    f.field(r.noise_half), f.field(r.noise_counter), f.field(r.env_counter), f.field(r.env), f.field(r.up);
    f.field(r.hold), f.field(r.reserved), f.field(r.lfsr);
}

}  // namespace

// The mapper picks the blocks, and several can apply to one board. Mapper 85 prints the VRC7 block
// and the VRC CHR/IRQ block, 24 and 26 print VRC6 and the same IRQ block, and 69 prints FME-7 and
// 5B. The lines after the board blocks are printed for every mapper. cart_hash_state folds the
// CHR/IRQ block for a longer mapper list and adds cycle_mark, so the two lists differ when a board
// is added.
void cart_dump_state(FILE* file) {
    const board_regs& r = cart.regs;
    const uint16_t mapper = cart.mapper;
    if (mapper == CART_MAPPER_FDS) fds_dump_state(file);   // the sound unit's lines come with the drive's
    if (mapper == 69) {
        std::fprintf(file, "cart.fme7.command %X\n", r.fme7.command);
        std::fprintf(file, "cart.fme7.prg %02X %02X %02X %02X\n", r.fme7.prg[0], r.fme7.prg[1], r.fme7.prg[2],
                     r.fme7.prg[3]);
        std::fprintf(file, "cart.fme7.mirror %u\n", r.fme7.mirror);
        std::fprintf(file, "cart.fme7.irq_ctrl %02X\n", r.fme7.irq_ctrl);
        std::fprintf(file, "cart.fme7.counter %04X\n", r.fme7.counter);
        for (unsigned i = 0; i < 8; ++i) std::fprintf(file, "cart.fme7.chr[%u] %02X\n", i, r.fme7.chr[i]);
        std::fprintf(file, "cart.5b.address %02X\n", r.s5b.address);
        std::fprintf(file, "cart.5b.env %u up=%u hold=%u count=%u\n", r.s5b.env, r.s5b.up, r.s5b.hold,
                     r.s5b.env_counter);
        std::fprintf(file, "cart.5b.lfsr %05X\n", r.s5b.lfsr);
        for (unsigned i = 0; i < 16; ++i) std::fprintf(file, "cart.5b.reg%X %02X\n", i, r.s5b.reg[i]);
    }
    if (mapper == CART_MAPPER_MMC5) {
        const mmc5_regs& m = r.mmc5;
        std::fprintf(file, "cart.mmc5.prg %X %02X %02X %02X %02X %02X\n", m.prg_mode, m.prg_regs[0], m.prg_regs[1],
                     m.prg_regs[2], m.prg_regs[3], m.prg_regs[4]);
        std::fprintf(file, "cart.mmc5.chr mode=%u upper=%u set_b=%u", m.chr_mode, m.chr_upper, m.last_set_b);
        // All CHR bank registers go on this one line, three hex digits each.
        for (uint16_t c : m.chr_regs) std::fprintf(file, " %03X", c);
        std::fprintf(file, "\n");
        std::fprintf(file, "cart.mmc5.ram_protect %u %u\n", m.ram_protect[0], m.ram_protect[1]);
        std::fprintf(file, "cart.mmc5.exram_mode %u nt_map=%02X fill=%02X/%u\n", m.exram_mode, m.nt_map, m.fill_tile,
                     m.fill_attr);
        std::fprintf(file, "cart.mmc5.ppu ctrl=%02X mask=%02X\n", m.ppuctrl, m.ppumask);
        std::fprintf(file, "cart.mmc5.split ctrl=%02X scroll=%02X bank=%02X y=%u tile=%02X split=%u nt=%03X\n",
                     m.split_ctrl, m.split_scroll, m.split_bank, m.y, m.split_tile, m.split, m.nt);
        std::fprintf(file, "cart.mmc5.mul %02X %02X\n", m.mul[0], m.mul[1]);
        std::fprintf(file, "cart.mmc5.irq line=%u enable=%u pending=%u\n", m.irq_line, m.irq_enable, m.irq_pending);
        std::fprintf(file,
                     "cart.mmc5.tracker frame=%u line=%u fetch=%u repeats=%u last_nt=%04X tracked=%u idle=%u "
                     "bg=%u ext=%02X\n",
                     m.frame, m.line, m.fetch, m.repeats, m.last_nt, m.tracked, m.idle, m.bg_active, m.ext_byte);
        std::fprintf(file, "cart.mmc5.pins dir=%02X data=%02X\n", m.pin_dir, m.pin_data);
        std::fprintf(file, "cart.mmc5.timer %04X running=%u flag=%u mark=%llu\n", m.timer, m.timer_running,
                     m.timer_flag, static_cast<unsigned long long>(m.timer_mark));
        // Four registers per channel: channel 0 uses pulse_regs[0..3] and is printed as pulse1,
        // channel 1 uses [4..7] as pulse2.
        for (unsigned ch = 0; ch < 2; ++ch)
            std::fprintf(file, "cart.mmc5.pulse%u %02X %02X %02X %02X length=%u step=%u env=%u/%u/%u timer=%u\n", ch + 1,
                         m.pulse_regs[ch * 4], m.pulse_regs[ch * 4 + 1], m.pulse_regs[ch * 4 + 2],
                         m.pulse_regs[ch * 4 + 3], m.pulse_length[ch], m.pulse_step[ch], m.pulse_env_vol[ch],
                         m.pulse_env_div[ch], m.pulse_env_start[ch], m.pulse_timer[ch]);
        std::fprintf(file, "cart.mmc5.sound frame_step=%u enables=%u pcm_ctrl=%02X pcm_irq=%u pcm=%02X\n",
                     m.frame_step, m.enables, m.pcm_ctrl, m.pcm_irq, m.pcm_level);
    }
    if (mapper == 85) {
        std::fprintf(file, "cart.vrc7.address %02X\n", r.vrc7.address);
        std::fprintf(file, "cart.vrc7.phase %llu\n", static_cast<unsigned long long>(r.vrc7.phase));
        std::fprintf(file, "cart.vrc7.output %d\n", r.vrc7.output);
        for (unsigned i = 0; i < 64; ++i) std::fprintf(file, "cart.vrc7.reg%02X %02X\n", i, r.vrc7.reg[i]);
    }
    if (mapper == 24 || mapper == 26) {
        std::fprintf(file, "cart.vrc6.control %u\n", r.vrc6.control);
        std::fprintf(file, "cart.vrc6.accumulator %u\n", r.vrc6.accumulator);
        // Three registers per channel: ch2 reads chan[6], chan[7] and chan[8].
        for (unsigned ch = 0; ch < 3; ++ch)
            std::fprintf(file, "cart.vrc6.ch%u %02X %02X %02X timer=%u step=%u\n", ch, r.vrc6.chan[ch * 3],
                         r.vrc6.chan[ch * 3 + 1], r.vrc6.chan[ch * 3 + 2], r.vrc6.timer[ch], r.vrc6.step[ch]);
    }
    if (mapper_in(mapper, {16, 21, 22, 23, 24, 25, 26, 40, 65, 67, 73, 85, 153, 157, 159})) {
        for (unsigned i = 0; i < 8; ++i) std::fprintf(file, "cart.vrc_chr[%u] %03X\n", i, r.vrc_chr[i]);
        std::fprintf(file, "cart.irq_latch16 %04X\n", r.irq_latch16);
        std::fprintf(file, "cart.irq_counter16 %04X\n", r.irq_counter16);
        std::fprintf(file, "cart.irq_prescaler %d\n", r.irq_prescaler);
        std::fprintf(file, "cart.irq_mode %u\n", r.irq_mode);
    }
    if (mapper == 18) {
        const ss88006_regs& j = r.ss88006;
        std::fprintf(file, "cart.ss88006.prg %02X %02X %02X\n", j.prg[0], j.prg[1], j.prg[2]);
        for (unsigned i = 0; i < 8; ++i) std::fprintf(file, "cart.ss88006.chr[%u] %02X\n", i, j.chr[i]);
        std::fprintf(file, "cart.ss88006.ram_ctrl %X\n", j.ram_ctrl);
        std::fprintf(file, "cart.ss88006.irq_reload %X %X %X %X\n", j.irq_reload[0], j.irq_reload[1], j.irq_reload[2],
                     j.irq_reload[3]);
        std::fprintf(file, "cart.ss88006.irq_ctrl %X\n", j.irq_ctrl);
        std::fprintf(file, "cart.ss88006.irq_counter %04X\n", j.irq_counter);
    }
    if (mapper_in(mapper, {9, 10, 96})) {
        std::fprintf(file, "cart.pattern_pending %u\n", r.pattern_pending);
        std::fprintf(file, "cart.pattern_addr %04X\n", r.pattern_addr);
    }
    if (mapper == 185) std::fprintf(file, "cart.ppudata_reads %u\n", r.ppudata_reads);
    // From here every mapper prints the same lines, even where the board leaves the fields unused.
    for (int i = 0; i < 8; ++i) std::fprintf(file, "cart.prg_off[%d] %06X\n", i, cart.prg_off[i]);
    for (int i = 0; i < 8; ++i) std::fprintf(file, "cart.chr_off[%d] %06X\n", i, cart.chr_off[i]);
    std::fprintf(file, "cart.mirroring %02X\n", cart.mirroring);
    std::fprintf(file, "cart.wram_readable %02X\n", cart.wram_readable);
    std::fprintf(file, "cart.wram_writable %02X\n", cart.wram_writable);
    std::fprintf(file, "cart.shift %02X\n", r.shift);
    std::fprintf(file, "cart.shift_count %02X\n", r.shift_count);
    std::fprintf(file, "cart.ctrl %02X\n", r.ctrl);
    std::fprintf(file, "cart.chr0 %02X\n", r.chr0);
    std::fprintf(file, "cart.chr1 %02X\n", r.chr1);
    std::fprintf(file, "cart.prg %02X\n", r.prg);
    std::fprintf(file, "cart.bank_select %02X\n", r.bank_select);
    for (int i = 0; i < 8; ++i) std::fprintf(file, "cart.reg[%d] %02X\n", i, r.reg[i]);
    std::fprintf(file, "cart.mirror_reg %02X\n", r.mirror_reg);
    std::fprintf(file, "cart.ram_protect %02X\n", r.ram_protect);
    std::fprintf(file, "cart.irq_latch %02X\n", r.irq_latch);
    std::fprintf(file, "cart.irq_counter %02X\n", r.irq_counter);
    std::fprintf(file, "cart.irq_reload %02X\n", r.irq_reload);
    std::fprintf(file, "cart.irq_enable %02X\n", r.irq_enable);
    std::fprintf(file, "cart.irq_out %02X\n", r.irq_out);
    std::fprintf(file, "cart.a12 %02X\n", r.a12);
    std::fprintf(file, "cart.latch %02X\n", r.latch);
}

// This has the same form as the APU hash: a local fold from 0 is joined to the seed at the end.
// The common fields come first in a fixed order, then board blocks chosen by mapper number.
uint64_t cart_hash_state(uint64_t seed) {
    const board_regs& r = cart.regs;
    const uint16_t mapper = cart.mapper;
    folder f{0};
    for (uint32_t e : cart.prg_off) f.value(e);
    for (uint32_t e : cart.chr_off) f.value(e);
    // Each listed value is widened from uint8_t and folded as one value(), not as raw bytes.
    for (uint8_t b : {cart.mirroring, cart.wram_readable, cart.wram_writable, r.shift, r.shift_count, r.ctrl, r.chr0,
                      r.chr1, r.prg, r.bank_select})
        f.value(b);
    for (uint8_t b : r.reg) f.value(b);
    for (uint8_t b : {r.mirror_reg, r.ram_protect, r.irq_latch, r.irq_counter, r.irq_reload, r.irq_enable, r.irq_out,
                      r.a12, r.latch})
        f.value(b);
    if (mapper_in(mapper, {9, 10, 96})) {
        f.value(r.pattern_pending);
        f.value(r.pattern_addr);
    }
    if (mapper == 185) f.value(r.ppudata_reads);  // decides whether CHR answers at all
    // This list is longer than the dump's and also folds cycle_mark, which the dump never prints.
    if (mapper_in(mapper, {16, 21, 22, 23, 24, 25, 26, 40, 65, 67, 73, 80, 82, 85, 153, 157, 159, 207, 552})) {
        for (uint16_t c : r.vrc_chr) f.value(c);
        f.value(r.irq_latch16);
        f.value(r.irq_counter16);
        // The signed prescaler is folded as its 64-bit two's complement, so -1 enters as 2^64 - 1
        // and wraps in the multiply-add.
        f.value(uint64_t(int64_t(r.irq_prescaler)));
        f.value(r.irq_mode);
        f.value(r.cycle_mark);
    }
    if (mapper == 24 || mapper == 26) {
        for (int ch = 0; ch < 3; ++ch) {
            for (int k = 0; k < 3; ++k) f.value(r.vrc6.chan[ch * 3 + k]);
            f.value(r.vrc6.timer[ch]);
            f.value(r.vrc6.step[ch]);
        }
        f.value(r.vrc6.control);
        f.value(r.vrc6.accumulator);
    }
    // The else chain makes mappers 5 and 85 exclusive: neither reaches the FDS, N163, RAMBO-1,
    // SS88006, FME-7, EEPROM or Datach checks. The MMC5 block is folded as the whole struct's
    // bytes in one call, so a new mmc5_regs member is covered without editing this function.
    if (mapper == 5) {
        f.bytes(&r.mmc5, sizeof r.mmc5);
    } else if (mapper == 85) {
        // The VRC7's shadow registers, then the FM core's own state when it exists.
        f.value(r.vrc7.address);
        f.value(r.vrc7.phase);
        f.value(uint64_t(int64_t(r.vrc7.output)));
        for (uint8_t b : r.vrc7.reg) f.value(b);
        // The FM core's fold takes the accumulator and returns it, continuing the same chain
        // rather than combining a separate hash.
        f.acc = vrc7_fold_core(f.acc);
    } else {
        // fds_hash_state, like vrc7_fold_core, continues the running accumulator.
        if (mapper == CART_MAPPER_FDS) f.acc = fds_hash_state(f.acc);
        if (mapper == 19 || mapper == 210) {
            fold_n163(f, r.n163);
            // For mappers 19 and 210, cart.ciram_slots is folded with the N163 registers.
            f.value(cart.ciram_slots);
        }
        if (mapper == 64 || mapper == 158) fold_rambo1(f, r.rambo1);
        if (mapper == 18) fold_ss88006(f, r.ss88006);
        if (mapper == 69) {
            fold_fme7(f, r.fme7);
            fold_s5b(f, r.s5b);
        }
        // These boards fold both EEPROM slots, used or not.
        if (mapper_in(mapper, {16, 153, 157, 159})) {
            fold_eeprom(f, cart.eeprom[0]);
            fold_eeprom(f, cart.eeprom[1]);
        }
        if (mapper == 157) fold_datach(f, cart.datach);
    }
    return hash_combine(seed, f.acc);
}

//-----------------------------------------------------------------------------
// [SECTION] Whole machine
//-----------------------------------------------------------------------------

void machine_dump_state(FILE* file) {
    // ppu_catch_up runs before anything is printed, so the PPU lines at the end read the same
    // state that machine_hash_state hashes after its own catch-up.
    ppu_catch_up();
    std::fprintf(file, "hw.tick %02X\n", hw.tick);
    std::fprintf(file, "hw.align %02X\n", hw.align);
    // hw.cycles is printed here but not folded into machine_hash_state; it reaches the memory side
    // through diag_memories.
    std::fprintf(file, "hw.cycles %llu\n", static_cast<unsigned long long>(hw.cycles));
    std::fprintf(file, "hw.cpu_addr %04X\n", hw.cpu_addr);
    std::fprintf(file, "hw.cpu_reading %02X\n", hw.cpu_reading);
    std::fprintf(file, "hw.data_bus %02X\n", hw.data_bus);
    std::fprintf(file, "hw.internal_bus %02X\n", hw.internal_bus);
    std::fprintf(file, "hw.data_driven %02X\n", hw.data_driven);
    std::fprintf(file, "hw.irq_line %02X\n", hw.irq_line);
    // The region lines appear only when region.pal is nonzero, while the hash tests region.pal ==
    // 1.
    if (region.pal) {
        std::fprintf(file, "region.pal 1\n");
        std::fprintf(file, "region.phase %u\n", region.phase);
    }
    cart_dump_state(file);
    std::fprintf(file, "extra.scanlines %u\n", extra_lines.scanlines);
    std::fprintf(file, "extra.line %u\n", extra_lines.line);
    std::fprintf(file, "extra.active %u\n", extra_lines.active);
    ppu_dump_state(file);
    apu_dump_state(file);
}

uint64_t machine_hash_state() {
    ppu_catch_up();
    // The seed packs four values: align at bit 40, tick at bit 32, dot at bit 16 and scanline in
    // the low 16 bits. With align 1, tick 2, dot 340 and scanline 261 it is 0x0102_0154_0105. A
    // dot or scanline of 65536 or more would overlap the field above it.
    const uint64_t seed = uint64_t(hw.align) << 40 | uint64_t(hw.tick) << 32 | uint64_t(ppu.st.dot) << 16 |
                          ppu.st.scanline;
    folder bus{0};
    bus.value(hw.cpu_addr);
    bus.value(hw.cpu_reading);
    bus.value(hw.data_bus);
    bus.value(hw.internal_bus);
    bus.value(hw.data_driven);
    bus.value(hw.irq_line);
    uint64_t h = hash_combine(seed, bus.acc);
    // The block is skipped when scanlines and active are both zero; line is then not hashed at
    // all.
    if (extra_lines.scanlines || extra_lines.active)
        h = hash_combine(h, uint64_t(extra_lines.active) << 32 | uint64_t(extra_lines.line) << 16 |
                                extra_lines.scanlines);
    // The aim coordinates are cut to uint16_t before shifting, so an aim_x of -1 becomes 0xFFFF
    // and stays in its 16 bits instead of sign-extending into the port and trigger bits.
    if (zapper.port) {
        h = hash_combine(h, zapper.dot_counter);
        h = hash_combine(h, zapper.light_until);
        h = hash_combine(h, uint64_t(zapper.trigger) << 40 | uint64_t(zapper.port) << 32 |
                                uint64_t(uint16_t(zapper.aim_y)) << 16 | uint16_t(zapper.aim_x));
    }
    // Cart, PPU and APU each continue from h in this order, so reordering these calls changes
    // every fingerprint.
    if (region.pal == 1) h = hash_combine(h, uint64_t(region.phase) << 8 | 1);
    h = cart_hash_state(h);
    h = ppu_hash_state(h);
    return apu_hash_state(h);
}

namespace {

// Only pointers and sizes are gathered here; the memories are read in place. The nametable size is
// 4096 with a four-screen header, otherwise 2048.
diag_memories machine_memories() {
    diag_memories m{};
    m.cycles = hw.cycles;
    m.cpu_ram = hw.ram;
    m.nametable_ram = ppu.nametable_ram;
    m.nametable_size = cart.header.four_screen ? 4096 : 2048;
    m.oam = ppu.oam;
    m.palette_ram = ppu.palette_ram;
    uint32_t size = 0;
    m.chr_ram = machine_chr_ram(&size);
    m.chr_ram_size = size;
    // size is reset between the two calls so the PRG query does not start from the CHR size.
    size = 0;
    m.prg_ram = machine_prg_ram(&size);
    m.prg_ram_size = size;
    m.picture = ppu_picture.pixels;
    return m;
}

// The board's internal RAM that the generic dump does not cover.
size_t board_exram_size() {
    // Mapper 5 has 1024 bytes of internal RAM here and mapper 19 has 128; every other mapper has
    // none, so the exram loops below do nothing.
    if (cart.mapper == 5) return 1024;
    if (cart.mapper == 19) return 128;  // the Namco 163's internal RAM
    return 0;
}

}  // namespace

void machine_dump_memory(FILE* file) {
    ppu_catch_up();
    diag_dump_memory(file, machine_memories());
    const size_t exram = board_exram_size();
    // One line per 32 bytes: 1024 bytes give 32 lines and 128 give 4. The inner bound i < exram
    // would cut a last partial row short.
    for (size_t offset = 0; offset < exram; offset += 32) {
        std::fprintf(file, "exram");
        for (size_t i = offset; i < offset + 32 && i < exram; ++i) std::fprintf(file, " %02X", cart.exram[i]);
        std::fputc('\n', file);
    }
}

uint64_t machine_hash_memory() {
    ppu_catch_up();
    uint64_t h = diag_hash_machine(machine_memories());
    // Every EEPROM slot is folded byte by byte whatever the mapper, bounded by both size and the
    // array's length. A slot with size 0 adds nothing.
    for (const eeprom_24cxx& e : cart.eeprom)
        for (int i = 0; i < e.size && i < int(sizeof e.data); ++i) h = hash_combine(h, e.data[i]);
    const size_t exram = board_exram_size();
    for (size_t i = 0; i < exram; ++i) h = hash_combine(h, cart.exram[i]);
    // For the disk system, the disk image is folded last, after the exram.
    if (cart.mapper == CART_MAPPER_FDS) h = fds_hash_disk(h);
    return h;
}
