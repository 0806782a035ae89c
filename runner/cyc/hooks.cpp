// Hook sites. No callback can be registered yet, so no site is ever armed and
// the frame runner's hook check costs one byte test.
#include "runner/cyc/hooks.h"

uint8_t hooks_armed;
int32_t hook_site_handled = -1;
uint8_t hook_exit;

bool hooks_setup() {
    hooks_armed = 0;
    hook_site_handled = -1;
    return true;
}

bool hooks_site_due(uint16_t) { return false; }
void hooks_fire(uint16_t) {}
void hooks_stats_flush() {}
hooks_totals hooks_stats() { return {}; }
