// Mod-state registry.
#include "runner/cyc/runner/mod_state.h"

#include <cstring>

namespace {

// Zero-initialised, no constructor: usable from any static initialiser.
mod_state_entry mod_states[MOD_STATE_SLOTS];
// This is the number of filled slots. Slots 0 to used-1 are filled in order and never removed.
int mod_states_used;

// This is a linear scan. Names are compared over at most MOD_STATE_NAME_SIZE bytes.
mod_state_entry* find(const char* name) {
    for (int i = 0; i < mod_states_used; ++i)
        if (std::strncmp(mod_states[i].name, name, MOD_STATE_NAME_SIZE) == 0) return &mod_states[i];
    return nullptr;
}

bool in_range(int index) { return index >= 0 && index < mod_states_used; }

}  // namespace

int mod_state_register(const char* name, mod_state_save_cb save, mod_state_load_cb load) {
    if (!name || !name[0] || !save || !load) return 0;
    // Names of 64 or more characters are refused. That leaves room for a NUL: a 63-character name
    // fills 64 bytes.
    if (strnlen(name, MOD_STATE_NAME_SIZE) >= MOD_STATE_NAME_SIZE) return 0;
    // Registering a name again replaces its callbacks but keeps its slot, and so its section
    // order, and its check.
    if (mod_state_entry* e = find(name)) {
        e->save = save;
        e->load = load;
        return 1;
    }
    if (mod_states_used == MOD_STATE_SLOTS) return 0;
    mod_state_entry& e = mod_states[mod_states_used];
    // The name is zeroed first, so the copy without a NUL still ends terminated.
    std::memset(e.name, 0, sizeof e.name);
    std::memcpy(e.name, name, std::strlen(name));
    e.save = save;
    e.load = load;
    e.check = nullptr;
    mod_states_used += 1;
    return 1;
}

int mod_state_set_check(const char* name, mod_state_check_cb check) {
    if (!name || !check) return 0;
    mod_state_entry* e = find(name);
    if (!e) return 0;
    e->check = check;
    return 1;
}

int mod_state_count() { return mod_states_used; }
const char* mod_state_name(int index) { return in_range(index) ? mod_states[index].name : nullptr; }
mod_state_save_cb mod_state_save_fn(int index) { return in_range(index) ? mod_states[index].save : nullptr; }
mod_state_check_cb mod_state_check_fn(int index) { return in_range(index) ? mod_states[index].check : nullptr; }
mod_state_load_cb mod_state_load_fn(const char* name) {
    if (!name) return nullptr;
    const mod_state_entry* e = find(name);
    return e ? e->load : nullptr;
}
