// bandai_eeprom.cpp - 24C01/24C02 protocol engine, the Datach line sharing
// and the Datach barcode stream.
//
// Index
//   [SECTION] EEPROM protocol
//   [SECTION] Datach line sharing
//   [SECTION] Barcode stream
#include "runner/cyc/machine/bandai_eeprom.h"

#include <cstring>

//-----------------------------------------------------------------------------
// [SECTION] EEPROM protocol
//-----------------------------------------------------------------------------

namespace {

enum : uint8_t {
    EE_IDLE = 0,
    EE_DEVICE = 1,    // receiving the first byte
    EE_WORD = 2,      // receiving the word address (24C02)
    EE_WRITE = 3,     // receiving data to write
    EE_ACK = 4,       // the chip acknowledges
    EE_SEND = 5,      // the chip sends data
    EE_MASTER_ACK = 6 // waiting for the master's acknowledge
};

// The 24C02's device code 1010 with all three chip-select pins tied low.
constexpr uint8_t DEVICE_CODE_24C02 = 0x50;

uint8_t data_bit(const eeprom_24cxx* e, int bit) { return (e->data[e->address] >> bit) & 1; }

void byte_received(eeprom_24cxx* e) {
    const uint8_t b = e->shift_in;
    switch (e->state) {
    case EE_DEVICE:
        if (e->size == 128) {
            // The 24C01 has no device code: seven address bits and R/W.
            e->address = b >> 1;
            e->next_state = (b & 1) ? EE_SEND : EE_WRITE;
        } else if ((b >> 1) == DEVICE_CODE_24C02) {
            e->next_state = (b & 1) ? EE_SEND : EE_WORD;
        } else {
            e->next_state = EE_IDLE;  // not addressed: no acknowledge
        }
        break;
    case EE_WORD:
        e->address = b;
        e->next_state = EE_WRITE;
        break;
    default:  // EE_WRITE: bytes wait in a 4-byte page; the address wraps inside it
        e->page_base = e->address & 0xFC;
        e->pending[e->address & 3] = b;
        e->pending_mask |= uint8_t(1u << (e->address & 3));
        e->address = uint8_t((e->address & 0xFC) | ((e->address + 1) & 3));
        e->next_state = EE_WRITE;
        break;
    }
    e->state = EE_ACK;
    e->ack_phase = 0;
    e->bit_count = 0;
}

void rising_edge(eeprom_24cxx* e, uint8_t sda) {
    switch (e->state) {
    case EE_DEVICE:
    case EE_WORD:
    case EE_WRITE:
        e->shift_in = uint8_t((e->shift_in << 1) | sda);
        if (++e->bit_count == 8) byte_received(e);
        break;
    case EE_SEND: e->bit_count += 1; break;
    case EE_MASTER_ACK:
        e->ack_phase = 1;
        e->next_state = sda ? EE_IDLE : EE_SEND;
        break;
    case EE_ACK:
        if (e->ack_phase == 1) e->ack_phase = 2;
        break;
    default: break;
    }
}

void falling_edge(eeprom_24cxx* e) {
    switch (e->state) {
    case EE_ACK:
        if (e->ack_phase == 0) {
            e->ack_phase = 1;
            e->out = e->next_state != EE_IDLE;
        } else if (e->ack_phase == 2) {
            e->out = 0;
            e->state = e->next_state;
            e->bit_count = 0;
            if (e->state == EE_SEND) e->out = !data_bit(e, 7);
        }
        break;
    case EE_SEND:
        if (e->bit_count == 8) {
            e->state = EE_MASTER_ACK;
            e->ack_phase = 0;
            e->address = uint8_t((e->address + 1) & (e->size - 1));
            e->out = 0;
        } else {
            e->out = !data_bit(e, 7 - e->bit_count);
        }
        break;
    case EE_MASTER_ACK:
        if (e->ack_phase) {
            e->state = e->next_state;
            e->bit_count = 0;
            e->out = e->state == EE_SEND && !data_bit(e, 7);
        }
        break;
    default: break;
    }
}

}  // namespace

void eeprom_commit_write(eeprom_24cxx* e, uint64_t now) {
    if (!e->commit_cycle || now < e->commit_cycle) return;
    for (int k = 0; k < 4; ++k)
        if (e->pending_mask & (1u << k)) e->data[uint8_t(e->page_base + k)] = e->pending[k];
    e->commit_cycle = 0;
    e->pending_mask = 0;
}

void eeprom_clock(eeprom_24cxx* e, uint8_t scl, uint8_t sda, uint64_t now) {
    if (e->size == 0) return;
    scl = scl ? 1 : 0;
    sda = sda ? 1 : 0;
    eeprom_commit_write(e, now);
    if (!e->commit_cycle) {
        if (scl && e->scl && sda != e->sda && !e->out) {
            if (sda) {  // stop
                e->state = EE_IDLE;
                if (e->pending_mask) e->commit_cycle = now + EEPROM_WRITE_CYCLES;
            } else {    // start
                e->state = EE_DEVICE;
                e->pending_mask = 0;
                e->bit_count = 0;
                e->shift_in = 0;
            }
        } else if (scl && !e->scl) {
            rising_edge(e, sda);
        } else if (!scl && e->scl) {
            falling_edge(e);
        }
    }
    e->scl = scl;
    e->sda = sda;
}

//-----------------------------------------------------------------------------
// [SECTION] Datach line sharing
//-----------------------------------------------------------------------------

void datach_update_eeproms() {
    const board_regs& r = cart.regs;
    const uint8_t scl0 = (r.ctrl >> 5) & 1;
    const uint8_t scl1 = (r.reg[r.bank_select & 7] >> 3) & 1;
    const uint8_t master_sda = (r.ctrl & 0xC0) ? 1 : 0;
    // A chip's acknowledge must reach the other chip's view of the line
    // within the same register write: three passes settle it.
    for (int pass = 0; pass < 3; ++pass) {
        const uint8_t sda = master_sda && !cart.eeprom[0].out && !cart.eeprom[1].out;
        eeprom_clock(&cart.eeprom[0], scl0, sda, hw.cycles);
        eeprom_clock(&cart.eeprom[1], scl1, sda, hw.cycles);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Barcode stream
//-----------------------------------------------------------------------------

namespace {

// EAN/UPC symbol sets, seven modules per digit, 1 = bar. The right-hand set
// is the complement of the left-hand odd set, the even set its mirror image.
const uint8_t k_odd[10] = {0x0D, 0x19, 0x13, 0x3D, 0x23, 0x31, 0x2F, 0x3B, 0x37, 0x0B};
// Parity of the left six digits by the first EAN-13 digit: bit 5 is the
// leftmost, 1 = even set.
const uint8_t k_first_digit_parity[10] = {0x00, 0x0B, 0x0D, 0x0E, 0x13, 0x19, 0x1C, 0x15, 0x16, 0x1A};

constexpr uint32_t QUIET_BEFORE = 33, QUIET_AFTER = 32;
constexpr uint32_t MAX_MODULE_CYCLES = 1000000;

uint8_t reverse7(uint8_t v) {
    uint8_t r = 0;
    for (int i = 0; i < 7; ++i) r = uint8_t(r | (((v >> i) & 1) << (6 - i)));
    return r;
}

uint8_t right_code(int digit) { return uint8_t(~k_odd[digit] & 0x7F); }
uint8_t even_code(int digit) { return reverse7(right_code(digit)); }

struct stream_writer {
    datach_reader* d;
    // Modules are stored as the reader sees them: 1 for a space, 0 for a bar.
    void modules(uint32_t bars, int count) {
        for (int i = count - 1; i >= 0; --i) d->bits[d->length++] = ((bars >> i) & 1) ? 0 : 1;
    }
    void spaces(uint32_t count) {
        while (count--) d->bits[d->length++] = 1;
    }
};

bool check_digit_holds(const char* digits, size_t n) {
    unsigned sum = 0;
    for (size_t i = 0; i < n; ++i) sum += unsigned(digits[n - 1 - i] - '0') * ((i & 1) ? 3 : 1);
    return sum % 10 == 0;
}

}  // namespace

bool datach_load_barcode(const char* digits, uint32_t module_cycles, uint64_t start_cycle) {
    if (!digits || module_cycles < 1 || module_cycles > MAX_MODULE_CYCLES) return false;
    const size_t n = std::strlen(digits);
    if (n != 8 && n != 12 && n != 13) return false;
    for (size_t i = 0; i < n; ++i)
        if (digits[i] < '0' || digits[i] > '9') return false;
    if (!check_digit_holds(digits, n)) return false;

    int d[13];
    const size_t lead = n == 12 ? 1 : 0;  // UPC-A is EAN-13 with a leading 0
    d[0] = 0;
    for (size_t i = 0; i < n; ++i) d[lead + i] = digits[i] - '0';
    const size_t count = n + lead;

    datach_reader& r = cart.datach;
    std::memset(r.bits, 0, sizeof r.bits);
    r.length = 0;
    r.module_cycles = module_cycles;
    r.start_cycle = start_cycle;

    stream_writer w{&r};
    w.spaces(QUIET_BEFORE);
    w.modules(0x5, 3);  // start guard
    if (count == 8) {
        for (int i = 0; i < 4; ++i) w.modules(k_odd[d[i]], 7);
        w.modules(0x0A, 5);  // centre guard
        for (int i = 4; i < 8; ++i) w.modules(right_code(d[i]), 7);
    } else {
        const uint8_t parity = k_first_digit_parity[d[0]];
        for (int i = 0; i < 6; ++i) {
            const bool even = (parity >> (5 - i)) & 1;
            w.modules(even ? even_code(d[1 + i]) : k_odd[d[1 + i]], 7);
        }
        w.modules(0x0A, 5);
        for (int i = 7; i < 13; ++i) w.modules(right_code(d[i]), 7);
    }
    w.modules(0x5, 3);  // end guard
    w.spaces(QUIET_AFTER);
    return true;
}

uint8_t datach_barcode_bit(uint64_t now) {
    const datach_reader& r = cart.datach;
    if (!r.module_cycles || now < r.start_cycle) return 0;
    const uint64_t index = (now - r.start_cycle) / r.module_cycles;
    return index < r.length ? r.bits[index] : 0;
}
