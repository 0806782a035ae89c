// The VRC7's FM core travels beside cart_state: a machine snapshot carries
// the whole core object, and the cartridge fingerprint reads it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runner/cyc/machine/cart.h"
#include "runner/cyc/machine/expansion_audio.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/native/cyc_mod.h"
#include "runner/cyc/runner/state_dump.h"

namespace {

class Vrc7State : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&cart, 0, sizeof cart);
        cart.mapper = 85;
        expansion_audio_reset();
        // A ringing note: instrument 3, F-number $122, block 4, keyed.
        for (auto [reg, value] : {std::pair{0x30, 0x30}, {0x10, 0x22}, {0x20, 0x19}}) {
            vrc7_write_register(0x9010, uint8_t(reg));
            vrc7_write_register(0x9030, uint8_t(value));
        }
    }
    void TearDown() override {
        std::memset(&cart, 0, sizeof cart);
        expansion_audio_reset();  // frees the core
    }
};

std::vector<double> run(int cycles) {
    std::vector<double> levels;
    for (int i = 0; i < cycles; ++i) {
        cart_m2_clock();
        levels.push_back(cart_audio_sample());
    }
    return levels;
}

TEST_F(Vrc7State, SnapshotRestoreContinuesTheSoundIdentically) {
    run(20000);
    machine_snapshot* snap = machine_snapshot_new();
    ASSERT_NE(snap, nullptr);
    machine_snapshot_take(snap);
    const uint64_t fingerprint = cart_hash_state(0);
    const std::vector<double> first = run(50000);
    EXPECT_NE(cart_hash_state(0), fingerprint);
    machine_snapshot_restore(snap);
    EXPECT_EQ(cart_hash_state(0), fingerprint);
    EXPECT_EQ(run(50000), first);
    machine_snapshot_free(snap);
}

// The shadow registers alone do not tell the core's state apart: the
// fingerprint must see the envelopes and phases move.
TEST_F(Vrc7State, FingerprintFollowsTheCoreNotOnlyItsRegisters) {
    run(1000);
    const uint64_t before = cart_hash_state(0);
    const board_regs regs = cart.regs;
    run(36 * 10);
    cart.regs.vrc7 = regs.vrc7;
    EXPECT_NE(cart_hash_state(0), before);
}

}  // namespace
