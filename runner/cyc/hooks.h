// hooks.h - the hook-site bytes the CPU consults at declared hook sites.
#pragma once

#include <cstdint>

extern uint8_t hooks_armed;        // hook sites are active
extern int32_t hook_site_handled;  // PC of the site whose hooks just ran, or -1
extern uint8_t hook_exit;          // native code left for a hook site
