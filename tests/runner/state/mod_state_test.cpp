// The mod-state registry on its own.
#include <gtest/gtest.h>

#include <string>

#include "runner/cyc/runner/mod_state.h"

namespace {

// Separate functions, so pointer comparisons show which callback the registry kept.
int32_t save_a(void*, size_t) { return 0; }
int32_t save_b(void*, size_t) { return 1; }
bool load_a(const void*, size_t) { return true; }
bool check_a(const void*, size_t) { return true; }

// The count must still be 0 after the refusals, so this test assumes an empty registry. A
// 63-character name is accepted and a 64-character one is not.
TEST(ModStateRegistry, RefusesBadArgumentsAndNamesOf64Characters) {
    EXPECT_EQ(mod_state_register(nullptr, save_a, load_a), 0);
    EXPECT_EQ(mod_state_register("", save_a, load_a), 0);
    EXPECT_EQ(mod_state_register("x", nullptr, load_a), 0);
    EXPECT_EQ(mod_state_register("x", save_a, nullptr), 0);
    EXPECT_EQ(mod_state_register(std::string(64, 'n').c_str(), save_a, load_a), 0);
    EXPECT_EQ(mod_state_count(), 0);
    const std::string longest(63, 'm');
    EXPECT_EQ(mod_state_register(longest.c_str(), save_a, load_a), 1);
    EXPECT_EQ(std::string(mod_state_name(0)), longest);
}

// The registry persists across tests in the process, so the index of "later" is taken from the
// count rather than assumed.
TEST(ModStateRegistry, ReRegisteringKeepsTheCheckAndTheThirtyThirdNameFails) {
    EXPECT_EQ(mod_state_set_check("later", check_a), 0);  // register first, then set the check
    ASSERT_EQ(mod_state_register("later", save_a, load_a), 1);
    ASSERT_EQ(mod_state_set_check("later", check_a), 1);
    // Clearing the check with null is refused and leaves check_a in place.
    EXPECT_EQ(mod_state_set_check("later", nullptr), 0);
    // Registering again under the same name replaces the save callback but keeps the check.
    ASSERT_EQ(mod_state_register("later", save_b, load_a), 1);
    const int later = mod_state_count() - 1;
    EXPECT_EQ(mod_state_save_fn(later), save_b);
    EXPECT_EQ(mod_state_check_fn(later), check_a);
    EXPECT_EQ(mod_state_load_fn("later"), load_a);
    EXPECT_EQ(mod_state_load_fn("Later"), nullptr);  // exact, case-sensitive
    EXPECT_EQ(mod_state_load_fn(nullptr), nullptr);

    for (int i = mod_state_count(); i < MOD_STATE_SLOTS; ++i)
        ASSERT_EQ(mod_state_register(("fill." + std::to_string(i)).c_str(), save_a, load_a), 1);
    EXPECT_EQ(mod_state_register("one.too.many", save_a, load_a), 0);
    // Once every slot is full, new names fail but an existing name can still register again.
    EXPECT_EQ(mod_state_register("later", save_a, load_a), 1);
    EXPECT_EQ(mod_state_count(), MOD_STATE_SLOTS);
    // Indices outside 0 to MOD_STATE_SLOTS minus 1 return null.
    EXPECT_EQ(mod_state_name(-1), nullptr);
    EXPECT_EQ(mod_state_name(MOD_STATE_SLOTS), nullptr);
    EXPECT_EQ(mod_state_save_fn(MOD_STATE_SLOTS), nullptr);
}

}  // namespace
