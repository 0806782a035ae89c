// hooks.h - hook sites: the bytes the CPU and native code consult at declared
// sites, the site record the generator emits, and the entry points the frame
// runner calls. The callback registry arrives with the plugins; until then no
// callback is registered, so set-up never arms a site.
#pragma once

#include <cstdint>

// A declared hook site (generated, read-only).
struct hook_site {
    const char* name;  // callbacks match by name when present
    uint16_t pc;
    uint8_t length;    // code bytes covered by crc32; above 16 never matches
    uint8_t reserved;
    uint32_t crc32;    // CRC-32 of the code bytes at pc as generated
};

extern uint8_t hooks_armed;        // hook sites are active
extern int32_t hook_site_handled;  // PC of the site whose hooks just ran, or -1
extern uint8_t hook_exit;          // native code left for a hook site

struct hooks_totals {
    uint64_t runs, handled, mismatches;
};

bool hooks_setup();                 // match registered callbacks to the declared sites; false on a stray one
bool hooks_site_due(uint16_t pc);   // a site at pc has enabled callbacks whose code bytes match
void hooks_fire(uint16_t pc);       // run the site's callbacks
void hooks_stats_flush();           // per-frame counters into the event ring
hooks_totals hooks_stats();         // totals since set-up
