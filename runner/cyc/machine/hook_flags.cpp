// The bytes the CPU and generated code consult at hook sites.
#include "runner/cyc/machine/hook_flags.h"

uint8_t hooks_armed;
int32_t hook_site_handled = -1;
uint8_t hook_exit;
