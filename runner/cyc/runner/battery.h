// battery.h - a cartridge's save memory as numbered regions (region 0 the
// cartridge's own battery RAM or EEPROM, region 1 the Datach unit's EEPROM),
// each one flat byte string with no header, and the battery-save files that
// hold them: loaded at start-up, replaced atomically at exit.
#pragma once

#include <cstddef>
#include <cstdint>

// Up to three pieces of the cartridge block, in save order.
struct battery_region {
    uint8_t* data[3];
    uint64_t size[3];
};

battery_region cart_battery_region(int region);   // empty for any other region number
uint64_t machine_battery_size(int region);        // 0: no non-volatile storage
bool machine_battery_read(int region, uint8_t* buffer, uint64_t size);         // size must match exactly
bool machine_battery_write(int region, const uint8_t* buffer, uint64_t size);  // size must match exactly

bool battery_save_load(const char* path, int region);   // no path: true; prints the reason on failure
bool battery_save_store(const char* path, int region);  // no path: true; the previous file survives a failure
// Regions 0 and 1 at exit, each whatever became of the other; true when both were stored.
bool battery_saves_store(const char* const paths[2]);
