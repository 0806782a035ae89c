// A plugin translation unit that nothing refers to by symbol: its static
// initialiser registers a hook callback and a mod state, and that is all.
#include <cstddef>
#include <cstdint>

#include "runner/cyc/native/hooks.h"
#include "runner/cyc/runner/mod_state.h"

namespace {

int32_t on_site(uint16_t) { return 0; }
int32_t save_nothing(void*, size_t) { return 0; }
bool load_nothing(const void*, size_t) { return true; }

[[maybe_unused]] const int registered =
    hook_register("test.linked.hook", 0x8123, on_site) +
    mod_state_register("test.linked.state", save_nothing, load_nothing);

}  // namespace
