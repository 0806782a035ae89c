// The bytes the CPU and generated code consult at hook sites. Kept apart
// from the registry (hook_sites.cpp) so the CPU links without it.
#include "runner/cyc/hooks.h"

uint8_t hooks_armed;
int32_t hook_site_handled = -1;
uint8_t hook_exit;
