// Hook sites: the bytes the CPU consults at declared sites.
#include "runner/cyc/hooks.h"

uint8_t hooks_armed;
int32_t hook_site_handled = -1;
uint8_t hook_exit;
