// RAM views: the machine-side globals consulted by every RAM store.
#include "runner/cyc/machine/ram_views.h"

static void ram_store_ignore(uint32_t, uint8_t) {}

uint8_t code_byte_map[RAM_SLOT_COUNT];
ram_store_hook_fn ram_store_hook = ram_store_ignore;
uint8_t code_store_flag;
