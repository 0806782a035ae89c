// hooks.h - hook sites and the hook registry.
//
// A hook site is a declared address in the game's code (generated with the
// native code, hook_site_table) where plugins may run their own function
// instead of, or before, the game's routine. Plugins register named callbacks,
// normally from static initialisers before main: the registry is
// constant-initialised storage and depends on no other translation unit.
// hooks_setup matches the callbacks to the sites by name (or, for an unnamed
// site, by address); a callback runs only while it is enabled and while the
// site's code bytes still have the declared CRC-32. A callback that returns
// nonzero ("handled") makes the runner perform the routine's RTS itself.
#pragma once

#include <cstdint>

#include "runner/cyc/machine/hook_flags.h"

// A declared hook site (generated, read-only).
struct hook_site {
    const char* name;  // callbacks match by name when present
    uint16_t pc;
    uint8_t length;    // code bytes covered by crc32; above 16 never matches
    uint8_t reserved;
    uint32_t crc32;    // CRC-32 of the code bytes at pc as generated
};

using hook_callback_fn = int32_t (*)(uint16_t pc);  // nonzero: handled
using hook_notifier_fn = void (*)();

// One registered callback.
struct hook_entry {
    const char* name;  // kept as given: must live as long as the program
    uint16_t pc;
    uint32_t enabled;  // 0 or 1; 0 at registration
    hook_callback_fn callback;
};
constexpr int HOOK_ENTRY_MAX = 128;
constexpr int HOOK_SITE_CALLBACKS = 8;

// Run-time record of one declared site.
struct hook_slot {
    int32_t callbacks[HOOK_SITE_CALLBACKS];  // registry indices, in registration order
    int32_t count;
    uint32_t runs_frame, handled_frame;
    uint64_t runs, handled, mismatches;
};

struct hooks_totals {
    uint64_t runs, handled, mismatches;
};


// Registry (callable before main).
int hook_register(const char* name, uint16_t pc, hook_callback_fn callback);  // 1, or 0 refused
int hook_enable(const char* name, int on);                                    // 0: no such name
// Disables and forgets a registration (tests undo theirs; plugins never leave).
// Later entries move down one index, so the sites see it at the next hooks_setup.
int hook_unregister(const char* name);                                        // 0: no such name
int hook_get(int index, const char** name, uint16_t* pc, uint32_t* enabled, hook_callback_fn* callback);
int hook_count();
int hook_enabled_count();
void hook_set_notifier(hook_notifier_fn notifier);

// Sites.
bool hooks_setup();                 // match callbacks to the declared sites; false (after printing why) on a stray one
bool hooks_site_due(uint16_t pc);   // a site at pc, not just handled, no interrupt about to be taken
void hooks_fire(uint16_t pc);       // run the site's callbacks
bool hook_site_check(const hook_site* site);  // the code bytes at the site match
void hooks_stats_flush();           // per-frame "mod.hook" events
void hooks_stats(int index, hooks_totals* out);  // index < 0: totals; a site's counters; else zeros
void hooks_suspend(uint8_t flag);   // isolated scopes suspend the hooks
void hooks_rearm();                 // re-evaluate the arming (the registry's notifier)
