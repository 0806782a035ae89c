// A plugin's registrations survive static-library linking: the registering
// translation unit sits in a plugin library that nothing references by
// symbol, linked the way the program links plugins, and its hook callback
// and mod state are in the registries when the tests run.
#include <gtest/gtest.h>

#include <cstring>

#include "runner/cyc/native/hooks.h"
#include "runner/cyc/runner/mod_state.h"

namespace {

TEST(PluginLink, RegistrationsOfAnUnreferencedPluginMemberAreSeen) {
    bool hook_seen = false;
    for (int i = 0; i < hook_count(); ++i) {
        const char* name = nullptr;
        uint16_t pc = 0;
        ASSERT_EQ(hook_get(i, &name, &pc, nullptr, nullptr), 1);
        if (std::strcmp(name, "test.linked.hook") == 0) hook_seen = pc == 0x8123;
    }
    EXPECT_TRUE(hook_seen);
    bool state_seen = false;
    for (int i = 0; i < mod_state_count(); ++i) state_seen |= std::strcmp(mod_state_name(i), "test.linked.state") == 0;
    EXPECT_TRUE(state_seen);
}

}  // namespace
