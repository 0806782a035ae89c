// hook_flags.h - the bytes the CPU, the dispatcher and generated code consult
// at hook sites. The sites and the registry (native/hooks.h) set them; they
// live with the machine so the CPU links without the registry.
#pragma once

#include <cstdint>

extern uint8_t hooks_armed;        // hook sites are active
extern int32_t hook_site_handled;  // PC of the site whose hooks just ran, or -1
extern uint8_t hook_exit;          // native code left for a hook site
