// A bit-banging I2C master for the serial EEPROM tests: it moves SCL and SDA
// as a game does through the board register, one line change per CPU cycle,
// and hands every change to a line callback (one chip, or the Datach pair).
#pragma once

#include <cstdint>
#include <functional>

#include "runner/cyc/machine/bandai_eeprom.h"

struct i2c_master {
    // Called with the new line levels and the cycle of the change; returns
    // whether SDA reads low (some chip pulls it).
    std::function<bool(uint8_t scl, uint8_t sda, uint64_t now)> lines;
    uint64_t now = 1;
    uint8_t scl = 1, sda = 1;

    bool set(uint8_t new_scl, uint8_t new_sda) {
        scl = new_scl;
        sda = new_sda;
        return lines(scl, sda, now++);
    }
    void wait(uint64_t cycles) { now += cycles; }

    // SDA falls while SCL is high.
    void start() {
        set(0, 1);
        set(1, 1);
        set(1, 0);
        set(0, 0);
    }
    // SDA rises while SCL is high.
    void stop() {
        set(0, 0);
        set(1, 0);
        set(1, 1);
    }
    // Eight bits, most significant first, then one clock for the chip's
    // acknowledge; true when the chip pulled SDA low for it.
    bool write_byte(uint8_t value) {
        for (int bit = 7; bit >= 0; --bit) {
            const uint8_t b = (value >> bit) & 1;
            set(0, b);
            set(1, b);
            set(0, b);
        }
        set(0, 1);
        const bool acked = set(1, 1);
        set(0, 1);
        return acked;
    }
    // Eight bits from the chip, then the master's acknowledge (SDA low) or
    // not (SDA high, which ends a sequential read).
    uint8_t read_byte(bool ack) {
        uint8_t value = 0;
        for (int bit = 7; bit >= 0; --bit) {
            set(0, 1);
            const bool low = set(1, 1);
            value = uint8_t(value << 1 | (low ? 0 : 1));
            set(0, 1);
        }
        const uint8_t a = ack ? 0 : 1;
        set(0, a);
        set(1, a);
        set(0, a);
        set(0, 1);
        return value;
    }
};

// The Datach pair through its board registers: `unit` moves the unit's clock
// (ctrl bit 5), otherwise the cartridge's (bit 3 of the CHR register at
// bank_select); SDA comes from ctrl bit 6 and reads low when either chip
// pulls it.
inline i2c_master datach_master(bool unit) {
    i2c_master m;
    m.lines = [unit](uint8_t scl, uint8_t sda, uint64_t now) {
        hw.cycles = now;
        board_regs& r = cart.regs;
        r.ctrl = uint8_t(sda << 6 | (unit ? scl << 5 : 0));
        r.reg[r.bank_select & 7] = uint8_t(unit ? 0 : scl << 3);
        datach_update_eeproms();
        return cart.eeprom[0].out || cart.eeprom[1].out;
    };
    return m;
}
