// ram_views.h - the machine-side globals of the RAM views: the code byte map
// that the bus write paths consult on every RAM store.
#pragma once

#include <cstdint>

constexpr uint32_t RAM_SLOT_COUNT = 34816;  // 2 KB CPU RAM + 32 KB Disk System RAM

using ram_store_hook_fn = void (*)(uint32_t slot, uint8_t value);

extern uint8_t code_byte_map[RAM_SLOT_COUNT];  // nonzero: some view depends on the slot
extern ram_store_hook_fn ram_store_hook;       // called before a store changes a mapped byte
extern uint8_t code_store_flag;                // a store invalidated a view while a view ran
