// fds.cpp - the Disk System's RAM adapter as the CPU sees it: the IRQ timer,
// the disk I/O registers and a drive that walks the inserted side's stream
// one byte every 150 CPU cycles, with write tracking, save-state blobs, the
// text dump and the fingerprints.
//
// Index
//   [SECTION] Drive profiles
//   [SECTION] Interrupts and write tracking
//   [SECTION] Per-cycle step
//   [SECTION] Registers
//   [SECTION] Reset, eject and insert
//   [SECTION] Snapshots and save-state blobs
//   [SECTION] Dump and fingerprints
//   [SECTION] Board framework entry points
#include "runner/cyc/machine/fds.h"

#include <cstdlib>
#include <cstring>

#include "runner/cyc/machine/apu.h"
#include "runner/cyc/machine/event_ring.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/rom_image.h"
#include "runner/cyc/machine/trace.h"

//-----------------------------------------------------------------------------
// [SECTION] Drive profiles
//-----------------------------------------------------------------------------

namespace {

// One row per drive profile, picked by fds_drv.profile. byte_reload of 149 gives the 150-cycle
// byte time: fds_step counts the delay down over 149 steps and calls byte_time on the 150th.
struct fds_profile_row {
    uint32_t byte_reload;   // delay after each byte time: one byte every 150 cycles
    uint32_t rewind_delay;  // delay after the head returns to the start
    uint8_t end_irq;        // disk IRQ at the end of the side
    uint8_t open_bus_mask;  // open-bus bits that pass through $4030
    uint8_t mirroring_bit;  // $4030 bit 3 shows $4025 bit 3
    uint8_t end_bit;        // $4030 bit 6 shows the end of the side
    uint8_t direct_crc;     // byte-wise CRC step (else the bit-serial form)
    uint8_t bit7_4033;      // $4033 bit 7 reads 1 while $4025 bit 1 is clear
    uint8_t reserved[2];
};
// reserved pads each row to 16 bytes so the table keeps a fixed row size.
static_assert(sizeof(fds_profile_row) == 16, "profile rows are 16 bytes");

// Rows 1 and 2 differ from row 0 in that they raise a disk IRQ at the end of the side and use the
// byte-wise CRC. They also take $4030 bit 3 from mirroring rather than open bus: the mask drops
// 0x08 from 0x2C to 0x24. Only row 2 shows the end-of-side bit and the $4033 bit 7 rule.
const fds_profile_row k_profiles[3] = {
    {149, 50000, 0, 0x2C, 0, 0, 0, 0, {0, 0}},  // "mesen"
    {149, 50000, 1, 0x24, 1, 0, 1, 0, {0, 0}},  // "mesen2"
    {149, 50000, 1, 0x24, 1, 1, 1, 1, {0, 0}},  // "hardware"
};

// Any value outside the table, negative ones included, selects row 0.
uint32_t profile_index() {
    // The unsigned cast turns -1 into 0xFFFFFFFF, which fails the bound, so one comparison covers
    // both ends.
    const uint32_t i = uint32_t(fds_drv.profile);
    return i < 3 ? i : 0;
}
const fds_profile_row& profile() { return k_profiles[profile_index()]; }

// All FDS register state lives in cart.regs.fds, so snapshots of the cart carry it. fds_drive
// holds only drive and write-tracking data.
fds_regs& regs() { return cart.regs.fds; }

// No disk (-1) is reported as 255 in EV_FDS_SIDE events, the same code fds_eject_tagged records.
uint8_t side_code(int32_t side) { return side < 0 ? 255 : uint8_t(side); }

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Interrupts and write tracking
//-----------------------------------------------------------------------------

static void raise_timer_irq() {
    // The event is logged only on the rising edge, so raising an already pending IRQ records
    // nothing. Code 1 is the timer and 2 the disk, the same bits used in the acknowledge masks.
    if (!regs().timer_irq) event_record(EV_FDS_IRQ, 0, 1);
    regs().timer_irq = 1;
}

static void raise_disk_irq() {
    if (!regs().disk_irq) event_record(EV_FDS_IRQ, 0, 2);
    regs().disk_irq = 1;
}

// Logs an acknowledge only when a pending disk IRQ is actually cleared.
static void ack_disk_irq(uint16_t address) {
    if (!regs().disk_irq) return;
    regs().disk_irq = 0;
    event_record(EV_FDS_ACK, address, 2);
}

// Zeroes every field from run_open through block_type as one byte range. This needs the run and
// block fields to sit together in fds_drive, in the order the blob's run block also uses.
static void clear_run_fields() {
    std::memset(&fds_drv.run_open, 0,
                offsetof(fds_drive, block_type) + sizeof fds_drv.block_type - offsetof(fds_drive, run_open));
}

// The changed count saturates at 65535 because the event's first field is 16 bits. The side sits
// in the top 8 bits and the start position in the low 24: side 1 at 0x1234 gives 0x01001234.
void fds_flush_write_run() {
    if (!fds_drv.run_open) return;
    const uint32_t changed = fds_drv.run_changed < 65535 ? fds_drv.run_changed : 65535;
    event_record_ex(EV_FDS_WRUN, uint16_t(changed), (uint32_t(fds_drv.run_side) << 24) | (fds_drv.run_start & 0xFFFFFF),
                    fds_drv.run_bytes);
    clear_run_fields();
}

// Both forms shift right and xor 0x8408 when a 1 falls out of bit 0. They differ in where the data
// bits enter: at the bottom in one step for the byte-wise form, at bit 15 one bit per shift for
// the bit-serial form.
static void crc_feed(uint8_t byte) {
    uint16_t crc = regs().crc;
    if (profile().direct_crc) {
        crc ^= byte;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0x8408) : uint16_t(crc >> 1);
    } else {
        // Bit-serial: data enters at the top, so two zero bytes flush the CRC out.
        for (int i = 0; i < 8; ++i) {
            const bool out = crc & 1;
            crc = uint16_t(crc >> 1);
            if (out) crc ^= 0x8408;
            if ((byte >> i) & 1) crc ^= 0x8000;
        }
    }
    regs().crc = crc;
}

// Bits ORed into the flags of each EV_FDS_BYTE event, telling which paths a byte time took.
enum : uint8_t {
    BYTE_WRITE = 1,
    BYTE_GAP_END = 2,
    BYTE_TRANSFER = 4,
    BYTE_IRQ = 8,
    BYTE_CRC = 16,
    BYTE_STORED = 32,
};

// Stores one byte at a stream position of the inserted side and tracks the
// write run and the written block.
static void disk_write_byte(uint32_t position, uint8_t byte, uint8_t* flags) {
    fds_side& s = fds_drv.sides[fds_drv.inserted];
    // A protected disk or a position past the side stores nothing, sets no flag and opens no run.
    if (fds_drv.write_protect || position >= s.len) return;
    // Rewriting the same value still counts in run_bytes and sets BYTE_STORED. Only a real change
    // bumps disk_writes and generation and folds the write hash.
    const bool changed = s.data[position] != byte;
    if (changed) {
        s.data[position] = byte;
        fds_drv.disk_writes += 1;
        fds_drv.generation += 1;
        fds_write_hash_fold((uint64_t(uint32_t(fds_drv.inserted)) << 32) | (uint64_t(position) << 8) | byte);
    }
    *flags |= BYTE_STORED;
    // A run opens at the first stored byte after a flush. Clearing first also resets the block
    // tracker, so every run starts at block_state 0.
    if (!fds_drv.run_open) {
        clear_run_fields();
        fds_drv.run_open = 1;
        fds_drv.run_side = fds_drv.inserted;
        fds_drv.run_start = position;
    }
    fds_drv.run_bytes += 1;
    if (changed) fds_drv.run_changed += 1;

    const fds_regs& r = regs();
    // Block tracking runs only while $4025 bit 6 is set; dropping it restarts the tracker.
    if (!r.rw_start) {
        fds_drv.block_state = 0;
        return;
    }
    // State 0 waits for the first nonzero byte written with CRC control off, the start mark. State
    // 1 takes the next byte as the block type. State 2 counts bytes written with CRC control on,
    // and the second closes the block: a start at 100 and a second CRC byte at 120 give a length
    // of 21.
    switch (fds_drv.block_state) {
    case 0:
        if (byte != 0 && !r.crc_control) {
            fds_drv.block_state = 1;
            fds_drv.block_start = position;
            fds_drv.block_crc_bytes = 0;
        }
        break;
    case 1:
        fds_drv.block_type = byte;
        fds_drv.block_state = 2;
        break;
    default:
        if (r.crc_control && ++fds_drv.block_crc_bytes == 2) {
            event_record_ex(EV_FDS_WBLOCK, uint16_t((uint32_t(fds_drv.run_side) << 8) | (fds_drv.block_type & 0xFF)),
                            fds_drv.block_start, position - fds_drv.block_start + 1);
            fds_drv.block_state = 0;
        }
        break;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Per-cycle step
//-----------------------------------------------------------------------------

static void byte_time() {
    fds_regs& r = regs();
    const fds_profile_row& p = profile();
    fds_side& s = fds_drv.sides[fds_drv.inserted];

    // The first byte time after the drive stopped or parked reports it ready.
    if (!r.scanning) {
        event_record(EV_FDS_READY, 0, r.position);
        fds_auto_note_scan();
    }
    r.scanning = 1;
    // While transfer reset ($4025 bit 1) is clear, each byte time is noted as a transfer.
    if (!r.transfer_reset) fds_auto_note_transfer();

    uint8_t flags = 0;
    uint8_t byte = 0;
    if (r.read_mode) {
        // Reading ends any open write run, so the run event covers only consecutive written bytes.
        fds_flush_write_run();
        // Positions past the working length read as 0.
        byte = r.position < s.len ? s.data[r.position] : 0;
        // The CRC takes each byte up to and including the one at which CRC control is first seen
        // set. At that byte the check below tests the result, and a nonzero remainder marks
        // bad_crc.
        if (!r.prev_crc_control) crc_feed(byte);
        // With $4025 bit 6 clear the drive is in the gap. gap_ended and the CRC restart, but only
        // byte-wise profiles also clear bad_crc, so the others keep the last result visible.
        if (!r.rw_start) {
            r.gap_ended = 0;
            r.crc = 0;
            if (p.direct_crc) r.bad_crc = 0;
        } else if (byte != 0 && !r.gap_ended) {
            // The start mark ends the gap: it is transferred but raises no IRQ.
            r.gap_ended = 1;
            r.transfer = 1;
            r.read_data = byte;
            flags = BYTE_GAP_END | BYTE_TRANSFER;
        } else if (r.gap_ended) {
            r.transfer = 1;
            r.read_data = byte;
            flags = BYTE_TRANSFER;
            if (r.disk_irq_enabled) {
                raise_disk_irq();
                flags |= BYTE_IRQ;
            }
        }
        if (!r.prev_crc_control && r.crc_control) {
            r.bad_crc = r.crc != 0;
            event_record(EV_FDS_CRC, r.crc != 0, r.crc);
        }
        if (r.crc_control) flags |= BYTE_CRC;
    } else {
        flags = BYTE_WRITE;
        // With CRC control off, the CPU's byte is sent and transfer is raised to ask for the next
        // one. With it on, the CRC bytes go out and the CPU is not asked.
        if (!r.crc_control) {
            byte = r.write_data;
            r.transfer = 1;
            flags |= BYTE_TRANSFER;
            if (r.disk_irq_enabled) {
                raise_disk_irq();
                flags |= BYTE_IRQ;
            }
        }
        // This runs after the transfer step, so the transfer flag and IRQ still happen but a zero
        // gap byte is written; byte-wise profiles also restart the CRC here.
        if (!r.rw_start) {
            byte = 0;
            if (p.direct_crc) r.crc = 0;
        }
        if (!r.crc_control) {
            crc_feed(byte);
        } else {
            // The bit-serial form first pushes two zero bytes through, once at the rising edge of
            // CRC control. Then each byte time writes the low byte and shifts: 0xABCD goes out as
            // 0xCD, then 0xAB.
            if (!p.direct_crc && !r.prev_crc_control) {
                crc_feed(0);
                crc_feed(0);
            }
            byte = uint8_t(r.crc & 0xFF);
            r.crc = uint16_t(r.crc >> 8);
        }
        // write_at 1 stores two positions behind the head and skips the first two byte times after
        // a rewind; any other value stores at the head.
        if (fds_drv.write_at == 1) {
            if (r.position >= 2) disk_write_byte(r.position - 2, byte, &flags);
        } else {
            disk_write_byte(r.position, byte, &flags);
        }
        // A write always clears gap_ended, so the next read must find a start mark again.
        r.gap_ended = 0;
        if (p.direct_crc) r.bad_crc = 0;
        if (r.crc_control) flags |= BYTE_CRC;
    }

    // The byte is packed into the top 8 bits and the position into the low 24.
    event_record(EV_FDS_BYTE, flags, (uint32_t(byte) << 24) | (r.position & 0xFFFFFF));
    // Saved after the byte is handled, so the next byte time sees the edge of CRC control.
    r.prev_crc_control = r.crc_control;
    r.position += 1;
    if (r.position < s.len) {
        r.delay = p.byte_reload;
        return;
    }
    // End of the side: the drive stops itself; the next cycle parks the head.
    fds_flush_write_run();
    // Clearing the motor makes the next fds_step take its parked branch, which sets end_of_head. A
    // later motor start then rewinds to position 0.
    r.motor_on = 0;
    r.at_end = 1;
    event_record(EV_FDS_END, 0, s.len);
    event_record(EV_FDS_MOTOR, 1, 0);
    // Only profiles whose row has end_irq set raise an IRQ here, and only with $4025 bit 7 set.
    if (p.end_irq && r.disk_irq_enabled) raise_disk_irq();
}

void fds_step() {
    fds_regs& r = regs();
    // The IRQ fires on the step that finds the counter at 0, and the counter reloads there, so the
    // period is irq_reload + 1 steps: a reload of 2 fires on every third step. Without repeat the
    // timer stops after the first IRQ.
    if (r.irq_enabled) {
        if (r.irq_counter == 0) {
            raise_timer_irq();
            r.irq_counter = r.irq_reload;
            if (!r.irq_repeat) r.irq_enabled = 0;
        } else {
            r.irq_counter -= 1;
        }
    }
    // Sound advances every step, even with no disk or the motor off.
    fds_sound_clock();

    // No disk, an out-of-range side or the motor off parks the head, so the next running step
    // rewinds first.
    if (fds_drv.inserted < 0 || uint32_t(fds_drv.inserted) >= fds_side_count() || !r.motor_on) {
        fds_flush_write_run();
        r.end_of_head = 1;
        r.scanning = 0;
        return;
    }
    // With transfer reset held, a drive that is not yet scanning stays where it is and its delay
    // does not count.
    if (r.transfer_reset && !r.scanning) return;
    // A rewind costs one step, then rewind_delay countdown steps, before the first byte time at
    // position 0.
    if (r.end_of_head) {
        fds_flush_write_run();
        r.end_of_head = 0;
        r.gap_ended = 0;
        r.at_end = 0;
        r.position = 0;
        r.delay = profile().rewind_delay;
        event_record(EV_FDS_REWIND, 0, r.delay);
        fds_auto_note_rewind();
        return;
    }
    if (r.delay) {
        r.delay -= 1;
        return;
    }
    byte_time();
}

// owed counts steps not yet run; horizon counts the steps until one that does more than count
// down. The start value {0, 1} makes the next owed step run in full.
fds_lazy_clock fds_lazy = {0, 1};
// When set, the horizon is always 1, so every step runs through fds_step.
uint8_t fds_reference_step;

namespace {

// Steps up to and including the next one that does more than count down.
uint32_t drive_horizon() {
    const fds_regs& r = regs();
    if (fds_drv.inserted < 0 || uint32_t(fds_drv.inserted) >= fds_side_count() || !r.motor_on)
        return (fds_drv.run_open || !r.end_of_head || r.scanning) ? 1 : FDS_HORIZON_FAR;
    if (r.transfer_reset && !r.scanning) return FDS_HORIZON_FAR;
    // A delay at or above FDS_HORIZON_FAR returns 1 rather than a larger count.
    if (r.end_of_head || r.delay >= FDS_HORIZON_FAR) return 1;
    // delay countdown steps, then the byte time: a delay of 149 gives 150.
    return r.delay + 1;
}

uint32_t horizon() {
    if (fds_reference_step) return 1;
    const fds_regs& r = regs();
    uint32_t h = drive_horizon();
    // The timer fires on the step that sees 0, irq_counter + 1 steps away.
    if (r.irq_enabled && r.irq_counter < h) h = r.irq_counter + 1u;
    const uint32_t sound = fds_sound_horizon();
    return sound < h ? sound : h;
}

// n steps short of the horizon: only counters move.
void run_quiet(uint32_t n) {
    if (n == 0) return;
    fds_regs& r = regs();
    if (r.irq_enabled) r.irq_counter = uint16_t(r.irq_counter - n);
    fds_sound_quiet(n);
    const bool parked = fds_drv.inserted < 0 || uint32_t(fds_drv.inserted) >= fds_side_count() || !r.motor_on ||
                        (r.transfer_reset && !r.scanning);
    // The delay moves only on the drive paths where fds_step would count it down.
    if (!parked) r.delay -= n;
}

}  // namespace

void fds_run_owed() {
    // The first owed - 1 steps are quiet and the last is the horizon step, run in full. This
    // expects owed to be at least 1.
    run_quiet(fds_lazy.owed - 1);
    fds_step();
    // The full step may have raised or changed an IRQ.
    apu_irq_dirty = 1;
    fds_lazy.owed = 0;
    // The horizon is recomputed from the new state for the next batch.
    fds_lazy.horizon = horizon();
}

void fds_catch_up() {
    // The caller may read or change the IRQ flags.
    apu_irq_dirty = 1;
    // On other boards the lazy clock is kept at its start value.
    if (!machine_is_fds()) {
        fds_lazy = {0, 1};
        return;
    }
    run_quiet(fds_lazy.owed);
    // The owed steps were all short of the horizon, so it shrinks by the same count.
    fds_lazy.horizon -= fds_lazy.owed;
    fds_lazy.owed = 0;
}

void fds_sync() {
    // A change from outside (a reset, a load) can move the level without a
    // step: the mixer behind the bus takes the levels it still reads first.
    if (apu_lazy.board_history) apu_sync();
    fds_catch_up();
    // A horizon of 1 makes the next owed step run in full and recompute the horizon, since the
    // caller is about to change state behind it.
    fds_lazy.horizon = 1;
}

//-----------------------------------------------------------------------------
// [SECTION] Registers
//-----------------------------------------------------------------------------

bool fds_irq_pending() { return regs().timer_irq || regs().disk_irq; }

// Reads change no counter, motor or envelope state, so the horizon stands.
bool fds_read_register(uint16_t address, uint8_t* value) {
    // Counters are brought up to date before any register value is read.
    fds_catch_up();
    fds_regs& r = regs();
    // Sound reads from $4040 up go to the sound unit only while $4023 bit 1 is set. A false result
    // means the read is not handled here.
    if (r.sound_regs && address >= 0x4040) {
        if (!fds_sound_read(address, value)) return false;
        event_record(EV_FDS_READ, address, *value);
        return true;
    }
    if (!r.disk_regs || address < 0x4030 || address > 0x4033) return false;

    const fds_profile_row& p = profile();
    const bool empty = fds_drv.inserted < 0;
    uint8_t out = 0;
    switch (address) {
    // Bits that are not driven come from the incoming open-bus value through the profile mask.
    // Reading acknowledges both IRQs and the transfer flag at once.
    case 0x4030: {
        const uint32_t prof = profile_index();
        // The bad-CRC bit is reported when CRC checking is enabled, on the hardware profile, or on
        // the second profile with a raw image.
        const bool report_crc = fds_drv.crc_check || prof == FDS_PROFILE_HARDWARE ||
                                (prof == FDS_PROFILE_MESEN2 && fds_drv.raw_image);
        out = uint8_t(*value & p.open_bus_mask);
        if (r.timer_irq) out |= 0x01;
        if (r.transfer) out |= 0x02;
        if (p.mirroring_bit && (r.ctrl & 0x08)) out |= 0x08;
        if (r.bad_crc && report_crc) out |= 0x10;
        if (p.end_bit && r.at_end) out |= 0x40;
        const uint32_t cleared = (r.timer_irq ? 1u : 0u) | (r.disk_irq ? 2u : 0u);
        r.transfer = r.timer_irq = r.disk_irq = 0;
        if (cleared) event_record(EV_FDS_ACK, address, cleared);
        break;
    }
    // Reading the data byte acknowledges the disk IRQ and clears transfer, as writing $4024 does.
    case 0x4031:
        fds_auto_note_transfer();
        ack_disk_irq(address);
        r.transfer = 0;
        out = r.read_data;
        break;
    // An empty drive sets all three low bits: no disk, not ready and protected.
    case 0x4032:
        fds_auto_note_status_read();
        out = uint8_t(*value & 0xF8);
        if (empty) out |= 0x01;
        if (empty || !r.scanning) out |= 0x02;
        if (empty || fds_drv.write_protect) out |= 0x04;
        break;
    default:  // $4033
        // On profiles with bit7_4033, bit 7 reads 1 while transfer reset is clear and the low 7
        // bits come from $4026; other profiles return $4026 as written.
        out = p.bit7_4033 ? uint8_t((r.transfer_reset ? 0 : 0x80) | (r.ext_out & 0x7F)) : r.ext_out;
        break;
    }
    event_record(EV_FDS_READ, address, out);
    *value = out;
    return true;
}

void fds_write_register(uint16_t address, uint8_t value) {
    // Writes outside $4020-$4092 return before the lazy clock is synced.
    if (address < 0x4020 || address > 0x4092) return;
    // Owed steps run under the old register values before the write takes effect.
    fds_sync();
    fds_regs& r = regs();
    event_record(EV_FDS_WRITE, address, value);
    // With disk registers off, $4024-$4026 are ignored, but the timer registers and $4023 still
    // take writes.
    if (!r.disk_regs && address >= 0x4024 && address <= 0x4026) return;
    if (address >= 0x4040) {
        if (r.sound_regs) fds_sound_write(address, value);
        return;
    }
    switch (address) {
    case 0x4020: r.irq_reload = uint16_t((r.irq_reload & 0xFF00) | value); break;
    case 0x4021: r.irq_reload = uint16_t((r.irq_reload & 0x00FF) | (value << 8)); break;
    // Bit 0 is repeat and bit 1 is enable; enabling requires the disk registers and reloads the
    // counter. Any write without that enable stops the timer and acknowledges its IRQ.
    case 0x4022:
        r.irq_repeat = value & 1;
        if ((value & 2) && r.disk_regs) {
            r.irq_counter = r.irq_reload;  // a pending timer IRQ stays pending
            r.irq_enabled = 1;
        } else {
            r.irq_enabled = 0;
            if (r.timer_irq) {
                r.timer_irq = 0;
                event_record(EV_FDS_ACK, address, 1);
            }
        }
        break;
    case 0x4023:
        // Bit 0 turns on the disk registers and bit 1 the sound registers. Turning the disk
        // registers off also stops the timer and drops both IRQs.
        r.disk_regs = value & 1;
        r.sound_regs = (value >> 1) & 1;
        if (!(value & 1)) {
            const uint32_t cleared = (r.timer_irq ? 1u : 0u) | (r.disk_irq ? 2u : 0u);
            r.irq_enabled = 0;
            r.timer_irq = r.disk_irq = 0;
            if (cleared) event_record(EV_FDS_ACK, address, cleared);
        }
        break;
    case 0x4024:
        // Writing the next byte acknowledges the disk IRQ and clears transfer, as reading $4031
        // does.
        fds_auto_note_transfer();
        ack_disk_irq(address);
        r.write_data = value;
        r.transfer = 0;
        break;
    case 0x4025: {
        const uint8_t motor_was = r.motor_on;
        // Bits 0, 1, 2, 4, 6 and 7 drive the disk and bit 3 the nametable mirroring; the whole
        // byte is kept for the $4030 mirroring bit.
        r.ctrl = value;
        r.motor_on = value & 1;
        r.transfer_reset = (value >> 1) & 1;
        r.read_mode = (value >> 2) & 1;
        r.crc_control = (value >> 4) & 1;
        r.rw_start = (value >> 6) & 1;
        r.disk_irq_enabled = (value >> 7) & 1;
        cart.mirroring = (value & 0x08) ? MIRROR_HORIZONTAL : MIRROR_VERTICAL;
        ack_disk_irq(address);
        if (r.motor_on != motor_was) event_record(EV_FDS_MOTOR, 0, r.motor_on);
        break;
    }
    case 0x4026: r.ext_out = value; break;
    default: break;  // $4027-$403F
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Reset, eject and insert
//-----------------------------------------------------------------------------

void fds_reset() {
    // Owed steps run under the old state before everything is zeroed.
    fds_sync();
    std::memset(&cart.regs.fds, 0, sizeof cart.regs.fds);
    // The zeroing turns both register groups off, so they are enabled again as on power-on.
    regs().disk_regs = 1;
    regs().sound_regs = 1;
    clear_run_fields();
    // The profile is handed to the sound unit before its reset.
    fds_sound_set_profile(fds_drv.profile);
    fds_sound_reset();
    cart.mirroring = MIRROR_VERTICAL;
    event_record(EV_FDS_SIDE, 1, side_code(fds_drv.inserted));
    fds_auto_reset();
}

bool fds_eject_tagged(uint16_t cause) {
    if (fds_drv.inserted < 0) return false;
    fds_sync();
    // The run is flushed before the side is removed, so its event still names that side.
    fds_flush_write_run();
    fds_drv.inserted = -1;
    event_record(EV_FDS_SIDE, cause, 255);
    return true;
}

bool fds_insert_tagged(int32_t side, uint16_t cause) {
    // Insertion needs an empty drive and a valid side. Registers are untouched; the head was
    // parked while the drive was empty, so the next motor step rewinds.
    if (fds_drv.inserted >= 0 || side < 0 || uint32_t(side) >= fds_side_count()) return false;
    fds_sync();
    fds_drv.inserted = side;
    event_record(EV_FDS_SIDE, cause, uint32_t(side));
    return true;
}

bool fds_eject() {
    // Checked before fds_auto_cancel, so a call that cannot eject cancels nothing.
    if (fds_drv.inserted < 0) return false;
    fds_auto_cancel();
    return fds_eject_tagged(0);
}

bool fds_insert(int32_t side) {
    // Checked before fds_auto_cancel, so a refused insert leaves the automatic sequence running.
    if (fds_drv.inserted >= 0 || side < 0 || uint32_t(side) >= fds_side_count()) return false;
    fds_auto_cancel();
    return fds_insert_tagged(side, 0);
}

int32_t fds_inserted_side() { return fds_drv.inserted; }
bool machine_is_fds() { return cart.mapper == 20; }
bool fds_motor_running() { return machine_is_fds() && fds_drv.inserted >= 0 && regs().motor_on; }
bool fds_write_pending() { return fds_motor_running() && fds_drv.run_open; }

//-----------------------------------------------------------------------------
// [SECTION] Snapshots and save-state blobs
//-----------------------------------------------------------------------------

size_t fds_drive_size() { return sizeof(fds_drive); }

// A raw copy of the whole drive struct, with counters first brought up to date.
void fds_drive_save(void* out) {
    fds_catch_up();
    std::memcpy(out, &fds_drv, sizeof fds_drv);
}

void fds_drive_restore(const void* block) {
    fds_sync();
    // The live sides pointer and count survive the copy, so restoring never changes which disk
    // buffers are installed or their contents.
    fds_side* sides = fds_drv.sides;
    const uint32_t count = fds_drv.side_count;
    std::memcpy(&fds_drv, block, sizeof fds_drv);
    fds_drv.sides = sides;
    fds_drv.side_count = count;
}

namespace {

// Little-endian helpers that give the blob a fixed byte order.
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t get64(const uint8_t* p) { return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32; }

// Blob offsets of the run and block fields, 4 bytes each after run_open.
constexpr size_t BLOB_RUN = 56;

}  // namespace

// The blob is a header followed by each side as original length, CRC32 of the original, working
// length and working bytes. A null or short buffer returns only the size needed: two 65500-byte
// sides need the header plus 2 x 65512 bytes.
size_t fds_disk_state_save(uint8_t* buffer, size_t capacity) {
    size_t size = FDS_STATE_BLOB_HEADER;
    for (uint32_t i = 0; i < fds_side_count(); ++i) size += 12 + size_t(fds_drv.sides[i].len);
    if (!buffer || capacity < size) return size;
    fds_catch_up();

    std::memset(buffer, 0, FDS_STATE_BLOB_HEADER);
    // The first 16 bytes of fds_drv are copied raw; loading compares them byte for byte.
    std::memcpy(buffer, &fds_drv, 16);
    put32(buffer + 16, uint32_t(fds_drv.boot_side));
    put32(buffer + 20, fds_side_count());
    put32(buffer + 24, uint32_t(fds_drv.inserted));
    buffer[28] = fds_drv.raw_image;
    put64(buffer + 32, fds_drv.write_hash);
    put32(buffer + 40, fds_drv.disk_writes);
    put64(buffer + 48, fds_drv.generation);
    buffer[BLOB_RUN] = fds_drv.run_open;
    // The run and block fields go out as eight 32-bit words after the run_open byte.
    const uint32_t run[8] = {uint32_t(fds_drv.run_side), fds_drv.run_start,   fds_drv.run_bytes,
                             fds_drv.run_changed,        fds_drv.block_state, fds_drv.block_start,
                             fds_drv.block_crc_bytes,    fds_drv.block_type};
    for (int i = 0; i < 8; ++i) put32(buffer + BLOB_RUN + 4 + 4 * i, run[i]);

    uint8_t* p = buffer + FDS_STATE_BLOB_HEADER;
    for (uint32_t i = 0; i < fds_side_count(); ++i) {
        const fds_side& s = fds_drv.sides[i];
        put32(p, s.orig_len);
        put32(p + 4, crc32_chain(0, s.orig, s.orig_len));
        put32(p + 8, s.len);
        std::memcpy(p + 12, s.data, s.len);
        p += 12 + s.len;
    }
    return size;
}

// Every check runs before anything changes, and every buffer a side needs is
// allocated before the first one is installed, so a refused or failed load
// leaves the whole disk as it was.
bool fds_disk_state_load(const uint8_t* blob, size_t size, bool apply) {
    if (!blob || size < FDS_STATE_BLOB_HEADER) return false;
    const uint32_t count = fds_side_count();
    // A blob loads only onto the same image: matching side count, leading bytes, boot side and
    // each side's original length and CRC.
    if (get32(blob + 20) != count || std::memcmp(blob, &fds_drv, 16) != 0) return false;
    if (int32_t(get32(blob + 16)) != fds_drv.boot_side) return false;
    const int32_t inserted = int32_t(get32(blob + 24));
    if (inserted < -1 || inserted >= int32_t(count)) return false;

    size_t off = FDS_STATE_BLOB_HEADER;
    for (uint32_t i = 0; i < count; ++i) {
        const fds_side& s = fds_drv.sides[i];
        // off never passes size, because each side's length was checked to fit.
        if (size - off < 12) return false;
        const uint32_t work_len = get32(blob + off + 8);
        if (get32(blob + off) != s.orig_len || get32(blob + off + 4) != crc32_chain(0, s.orig, s.orig_len)) return false;
        // A zero-length or overlong working side is refused.
        if (work_len == 0 || work_len > size - off - 12) return false;
        off += 12 + size_t(work_len);
    }
    // Trailing bytes after the last side are refused too.
    if (off != size) return false;
    // With apply false the call only validates.
    if (!apply) return true;
    fds_sync();

    // At least one slot is allocated, so an empty disk still gets a buffer.
    uint8_t** fresh = static_cast<uint8_t**>(std::calloc(count ? count : 1, sizeof(uint8_t*)));
    if (!fresh) return false;
    off = FDS_STATE_BLOB_HEADER;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t work_len = get32(blob + off + 8);
        // A new buffer is needed only when the working length differs; same-length sides are
        // overwritten in place.
        if (work_len != fds_drv.sides[i].len && !(fresh[i] = static_cast<uint8_t*>(std::malloc(work_len)))) {
            for (uint32_t k = 0; k < i; ++k) std::free(fresh[k]);
            std::free(fresh);
            return false;
        }
        off += 12 + size_t(work_len);
    }
    off = FDS_STATE_BLOB_HEADER;
    for (uint32_t i = 0; i < count; ++i) {
        fds_side& s = fds_drv.sides[i];
        const uint32_t work_len = get32(blob + off + 8);
        if (fresh[i]) {
            std::free(s.data);
            s.data = fresh[i];
            s.len = work_len;
        }
        std::memcpy(s.data, blob + off + 12, work_len);
        off += 12 + size_t(work_len);
    }
    std::free(fresh);

    fds_drv.inserted = inserted;
    fds_drv.write_hash = get64(blob + 32);
    fds_drv.disk_writes = get32(blob + 40);
    fds_drv.raw_image = blob[28] != 0;
    fds_drv.run_open = blob[BLOB_RUN];
    fds_drv.run_side = int32_t(get32(blob + BLOB_RUN + 4));
    fds_drv.run_start = get32(blob + BLOB_RUN + 8);
    fds_drv.run_bytes = get32(blob + BLOB_RUN + 12);
    fds_drv.run_changed = get32(blob + BLOB_RUN + 16);
    fds_drv.block_state = get32(blob + BLOB_RUN + 20);
    fds_drv.block_start = get32(blob + BLOB_RUN + 24);
    fds_drv.block_crc_bytes = get32(blob + BLOB_RUN + 28);
    fds_drv.block_type = get32(blob + BLOB_RUN + 32);
    fds_drv.generation += 1;  // the saved generation is not taken over
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Dump and fingerprints
//-----------------------------------------------------------------------------

void fds_dump_state(FILE* file) {
    // Counters are brought up to date so the dump shows the state a full step would have.
    fds_catch_up();
    const fds_regs& r = regs();
    std::fprintf(file, "fds.side %d\nfds.profile %d\n", fds_drv.inserted, fds_drv.profile);
    const struct {
        const char* format;
        unsigned value;
    } rows[] = {
        {"fds.irq_reload %04X\n", r.irq_reload},   {"fds.irq_counter %04X\n", r.irq_counter},
        {"fds.irq_enabled %u\n", r.irq_enabled},   {"fds.irq_repeat %u\n", r.irq_repeat},
        {"fds.disk_regs %u\n", r.disk_regs},       {"fds.sound_regs %u\n", r.sound_regs},
        {"fds.write_data %02X\n", r.write_data},   {"fds.ctrl %02X\n", r.ctrl},
        {"fds.ext_out %02X\n", r.ext_out},         {"fds.timer_irq %u\n", r.timer_irq},
        {"fds.disk_irq %u\n", r.disk_irq},         {"fds.transfer %u\n", r.transfer},
        {"fds.read_data %02X\n", r.read_data},     {"fds.bad_crc %u\n", r.bad_crc},
        {"fds.end_of_head %u\n", r.end_of_head},   {"fds.gap_ended %u\n", r.gap_ended},
        {"fds.scanning %u\n", r.scanning},         {"fds.prev_crc_control %u\n", r.prev_crc_control},
        {"fds.at_end %u\n", r.at_end},             {"fds.crc %04X\n", r.crc},
        {"fds.delay %u\n", r.delay},               {"fds.position %u\n", r.position},
        {"fds.disk_writes %u\n", fds_drv.disk_writes},
    };
    for (const auto& row : rows) std::fprintf(file, row.format, row.value);
    fds_sound_dump(file);
}

uint64_t fds_hash_state(uint64_t h) {
    fds_catch_up();
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&cart.regs.fds);
    // Every byte of the register struct, padding included, is folded in.
    for (size_t i = 0; i < sizeof(fds_regs); ++i) h = h * 131 + bytes[i];
    // Adding 1 maps no disk (-1) to 0.
    h = h * 131 + uint64_t(int64_t(fds_drv.inserted) + 1);
    h = h * 131 + uint64_t(int64_t(fds_drv.profile));
    h = h * 131 + uint64_t(int64_t(fds_drv.write_at));
    return fds_auto_hash(h);
}

uint64_t fds_hash_disk(uint64_t h) {
    // The inserted side + 1 sits in the top 8 bits and is xored with the write hash.
    return hash_combine(h, (uint64_t(int64_t(fds_drv.inserted) + 1) << 56) ^ fds_drv.write_hash);
}

//-----------------------------------------------------------------------------
// [SECTION] Board framework entry points
//-----------------------------------------------------------------------------

bool fds_cpu_read(uint16_t address, uint8_t* value) { return fds_read_register(address, value); }
void fds_cpu_write(uint16_t address, uint8_t value) { fds_write_register(address, value); }
void fds_disk_tick() { fds_disk_clock(); }
bool fds_irq_line() { return fds_irq_pending(); }
double fds_audio_sample() {
    fds_catch_up();
    return fds_sound_output();
}
// Counts the owed steps as if already run, so the sound position never lags the machine.
uint32_t fds_audio_clock() { return fds_sound_steps() + fds_lazy.owed; }
void fds_audio_levels(uint32_t first, uint32_t n, double* out) {
    // Sound levels are read only after the owed steps have run.
    fds_catch_up();
    fds_sound_levels(first, n, out);
}
