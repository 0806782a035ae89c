// The CPU's inline accesses (bus_cycle.h) against the bus's out-of-line
// decode, address by address on the Disk System machine after power-on: the
// same value, bus latches, memory, store-hook calls and disk-ID watch.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runner/cyc/machine/bus.h"
#include "runner/cyc/machine/bus_cycle.h"
#include "runner/cyc/machine/fds.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/ram_views.h"
#include "runner/cyc/machine/trace.h"
#include "tests/machine/fds_harness.h"

namespace {

// Address of the BIOS disk-ID check; a read of it and then of ANCHOR + 1 on the next cycle is the
// pair the watch reacts to.
constexpr uint16_t ANCHOR = 0xE445;  // the stand-in BIOS's disk-ID check

// One call to the store hook. Comparing before with value shows whether the hook ran ahead of the
// store or after it.
struct store_call {
    uint32_t slot;
    uint8_t value;
    uint8_t before;  // the byte when the hook ran
    bool operator==(const store_call&) const = default;
};

// Filled by record_store and cleared by run before each access, so an outcome holds only that
// access's hook calls.
std::vector<store_call> stores;

// Gives the backing byte for an address so run can read it before and after, then put it back.
// Addresses below $2000 are masked to the 2 KiB RAM, so $1810 lands on $010. The disk RAM range is
// offset from CART_FDS_RAM_FIRST. Anything else gives null, which run records as 0.
uint8_t* byte_at(uint16_t address) {
    if (address < 0x2000) return &hw.ram[address & 0x7FF];
    if (address >= CART_FDS_RAM_FIRST && address <= CART_FDS_RAM_LAST)
        return &cart.prg_ram[address - CART_FDS_RAM_FIRST];
    return nullptr;
}

// Hook slots below 0x800 index internal RAM; higher slots index prg_ram at slot - 0x800. The byte
// is read inside the hook, so it still shows the value from before the store.
void record_store(uint32_t slot, uint8_t value) {
    const uint8_t* byte = slot < 0x800 ? &hw.ram[slot] : &cart.prg_ram[slot - 0x800];
    stores.push_back({slot, value, *byte});
}

// What one access leaves behind.
struct outcome {
    // value stays 0 for writes because outcome is zero-initialised.
    uint8_t value, data_bus, internal_bus, data_driven, byte;
    // The anchor and id fields are copied from fds_auto, so they show any watch state the access
    // changed.
    uint8_t anchor_seen;
    uint64_t anchor_cycle;
    uint32_t id_requests;
    std::vector<store_call> stores;
    bool operator==(const outcome&) const = default;
};

// KNOWN_READ hands the read a value the caller already has, as the bus's known-read entry points
// take one.
enum access_kind { READ, KNOWN_READ, WRITE };

struct access_case {
    const char* name;
    access_kind kind;
    uint16_t address;
    uint8_t value;      // written, or known
    bool second_fetch;  // the anchor's first byte was fetched the cycle before
};

class BusCycleAccess : public ::testing::Test {
protected:
    // Loads the disk image through the harness and swaps in record_store, saving the old hook for
    // TearDown. It then marks three code_byte_map slots ($0010 with its mirrors, $6010 and $DFFF)
    // and seeds their bytes with 0x11, 0x22 and 0x33. The "same value" cases write those exact
    // bytes back.
    void SetUp() override {
        fds_load_options o;
        fds_options_init(&o);
        ASSERT_TRUE(fds_harness_start("fds_game.fds", &o));
        fds_harness_auto(false, false);
        saved_hook_ = ram_store_hook;
        ram_store_hook = record_store;
        code_byte_map[0x010] = 1;                                  // $0010 and its mirrors
        code_byte_map[0x6010 - CART_FDS_RAM_SLOT_BASE] = 1;        // $6010
        code_byte_map[CART_FDS_RAM_LAST - CART_FDS_RAM_SLOT_BASE] = 1;  // $DFFF
        hw.ram[0x010] = 0x11;
        cart.prg_ram[0x10] = 0x22;
        cart.prg_ram[CART_FDS_RAM_LAST - CART_FDS_RAM_FIRST] = 0x33;
        trace_on = 0;
    }
    // Restores the hook and unmarks the three slots, so later tests see no hook calls from these
    // marks.
    void TearDown() override {
        ram_store_hook = saved_hook_;
        code_byte_map[0x010] = 0;
        code_byte_map[0x6010 - CART_FDS_RAM_SLOT_BASE] = 0;
        code_byte_map[CART_FDS_RAM_LAST - CART_FDS_RAM_SLOT_BASE] = 0;
    }

    // One access from the same starting state, inline or out of line.
    static outcome run(const access_case& c, bool inline_form) {
        uint8_t* byte = byte_at(c.address);
        const uint8_t byte_before = byte ? *byte : 0;
        // The whole watch state is saved here and put back at the end, so the inline and
        // out-of-line calls start from the same state.
        const fds_auto_state auto_before = fds_auto;
        // Pretends the anchor's first byte was fetched one cycle earlier. A read of ANCHOR + 1
        // then counts as the second of the two fetches.
        if (c.second_fetch) {
            fds_auto.anchor_seen = 1;
            fds_auto.anchor_cycle = hw.cycles - 1;
        }
        // The two latches get different values, so a form that leaves a latch alone gives a
        // different outcome from one that replaces it.
        hw.cpu_addr = c.address;
        hw.data_bus = 0xA7;
        hw.internal_bus = 0x3C;
        hw.data_driven = 0;
        stores.clear();
        outcome o{};
        switch (c.kind) {
            case READ: o.value = inline_form ? bus_cycle_read(c.address) : bus_read(c.address); break;
            case KNOWN_READ:
                o.value = inline_form ? bus_cycle_known_read(c.address, c.value) : bus_known_read(c.address, c.value);
                break;
            case WRITE:
                if (inline_form)
                    bus_cycle_write(c.address, c.value);
                else
                    bus_write(c.address, c.value);
                break;
        }
        o.data_bus = hw.data_bus;
        o.internal_bus = hw.internal_bus;
        o.data_driven = hw.data_driven;
        o.byte = byte ? *byte : 0;
        o.anchor_seen = fds_auto.anchor_seen;
        o.anchor_cycle = fds_auto.anchor_cycle;
        o.id_requests = fds_auto.id_requests;
        o.stores = stores;
        // Undoing the byte and the watch state lets the second form of the same case see the same
        // start. The case table can then be run in any order.
        if (byte) *byte = byte_before;
        fds_auto = auto_before;
        return o;
    }

private:
    ram_store_hook_fn saved_hook_ = nullptr;
};

TEST_F(BusCycleAccess, InlineFormsMatchTheBusDecode) {
    const access_case cases[] = {
        {"RAM", READ, 0x0010, 0, false},
        {"RAM mirror", READ, 0x1810, 0, false},
        {"open bus", READ, 0x5000, 0, false},
        {"disk RAM first byte", READ, 0x6000, 0, false},
        {"disk RAM below $8000", READ, 0x7FFF, 0, false},
        {"disk RAM through prg_off", READ, 0x8000, 0, false},
        {"disk RAM last byte", READ, 0xDFFF, 0, false},
        {"BIOS", READ, 0xE000, 0, false},
        {"anchor", READ, ANCHOR, 0, false},
        {"anchor's second byte", READ, ANCHOR + 1, 0, true},
        {"second byte alone", READ, ANCHOR + 1, 0, false},
        {"byte before the anchor", READ, ANCHOR - 1, 0, false},
        {"known RAM", KNOWN_READ, 0x0010, 0x5A, false},
        {"known disk RAM", KNOWN_READ, 0x6010, 0x5A, false},
        {"known BIOS", KNOWN_READ, 0xFFFF, 0x5A, false},
        {"known anchor", KNOWN_READ, ANCHOR, 0xA9, false},
        {"known anchor's second byte", KNOWN_READ, ANCHOR + 1, 0x00, true},
        {"store to watched RAM", WRITE, 0x0010, 0x99, false},
        {"same value to watched RAM", WRITE, 0x0010, 0x11, false},
        {"store through a mirror", WRITE, 0x0810, 0x98, false},
        {"store to plain RAM", WRITE, 0x0123, 0x44, false},
        {"store to watched disk RAM", WRITE, 0x6010, 0x97, false},
        {"same value to watched disk RAM", WRITE, 0x6010, 0x22, false},
        {"store below $8000", WRITE, 0x7FFF, 0x45, false},
        {"store to the last disk RAM byte", WRITE, 0xDFFF, 0x96, false},
        {"store to the BIOS", WRITE, 0xE000, 0x46, false},
        {"store to nothing", WRITE, 0x5000, 0x47, false},
    };
    // Each case runs out of line first as the reference, then inline, and every field of the two
    // outcomes must match.
    for (const access_case& c : cases) {
        SCOPED_TRACE(c.name);
        const outcome reference = run(c, false);
        const outcome fast = run(c, true);
        EXPECT_EQ(fast.value, reference.value);
        EXPECT_EQ(fast.data_bus, reference.data_bus);
        EXPECT_EQ(fast.internal_bus, reference.internal_bus);
        EXPECT_EQ(fast.data_driven, reference.data_driven);
        EXPECT_EQ(fast.byte, reference.byte);
        // Compared as a whole vector; the sizes are printed on a mismatch.
        EXPECT_TRUE(fast.stores == reference.stores) << fast.stores.size() << " vs " << reference.stores.size();
        EXPECT_EQ(fast.anchor_seen, reference.anchor_seen);
        EXPECT_EQ(fast.anchor_cycle, reference.anchor_cycle);
        EXPECT_EQ(fast.id_requests, reference.id_requests);
    }
    // The table reaches what it means to: the hook before a changing store,
    // and the watch at the anchor's two fetches.
    const outcome hooked = run(cases[17], true);
    // cases[17] writes 0x99 to watched $0010, which holds 0x11, so exactly one call with before =
    // 0x11 proves the hook runs before the store.
    ASSERT_EQ(hooked.stores.size(), 1u);
    EXPECT_EQ(hooked.stores[0], (store_call{0x010, 0x99, 0x11}));
    EXPECT_EQ(run(cases[8], true).anchor_seen, 1);
    // run restores fds_auto, so fds_auto.id_requests here is the untouched baseline whichever side
    // is evaluated first. cases[9] must add exactly one request.
    EXPECT_EQ(run(cases[9], true).id_requests, fds_auto.id_requests + 1);
}

}  // namespace
