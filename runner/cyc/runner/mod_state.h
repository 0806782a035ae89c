// mod_state.h - named states of code outside the machine (the game plugin's
// caches and object lists) that travel in save states as "MOD " sections.
//
// The table is constant-initialised storage, so plugins may register from
// static initialisers before main in any translation-unit order. Entries are
// never removed; registration order is the section order in a state file.
#pragma once

#include <cstddef>
#include <cstdint>

using mod_state_save_cb = int32_t (*)(void* destination, size_t capacity);  // blob length
using mod_state_load_cb = bool (*)(const void* data, size_t length);          // (null, 0): reset
using mod_state_check_cb = bool (*)(const void* data, size_t length);         // changes nothing

constexpr int MOD_STATE_SLOTS = 32;
constexpr size_t MOD_STATE_NAME_SIZE = 64;

struct mod_state_entry {
    char name[MOD_STATE_NAME_SIZE];  // 1..63 characters, NUL-terminated
    mod_state_save_cb save;
    mod_state_load_cb load;
    mod_state_check_cb check;        // null until mod_state_set_check
};

// 1, or 0 for a null/empty/64+ character name, a null function, or a full
// table. A known name gets the new save and load and keeps its check.
int mod_state_register(const char* name, mod_state_save_cb save, mod_state_load_cb load);
int mod_state_set_check(const char* name, mod_state_check_cb check);  // 0: no such name, or nulls
int mod_state_count();
const char* mod_state_name(int index);  // null outside 0..count-1
mod_state_save_cb mod_state_save_fn(int index);
mod_state_check_cb mod_state_check_fn(int index);
mod_state_load_cb mod_state_load_fn(const char* name);  // null when unknown
