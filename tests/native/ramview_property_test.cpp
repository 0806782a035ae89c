// RAM views against a brute-force model: random views over a small stretch of
// RAM, random stores through the store-hook contract and random lookups; the
// index must agree with a model that scans every view on every question.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "generated/native_tables.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/ram_views.h"
#include "runner/cyc/native/frame_runner.h"
#include "runner/cyc/native/runner_ramview.h"

// This test brings its own generated set: views built at start-up.
namespace {
constexpr uint32_t VIEWS = 40;
ram_view view_records[VIEWS];
const ram_view* view_storage[VIEWS];
std::vector<uint16_t> view_entries[VIEWS];
std::vector<ram_view_run> view_runs[VIEWS];
std::vector<uint8_t> view_expected[VIEWS];
void routine_unused() {}
}  // namespace

const rom_native_page rom_native_pages[ROM_NATIVE_PAGE_COUNT] = {};
const uint32_t rom_native_page_count = ROM_NATIVE_PAGE_COUNT;
const ram_view* const* ram_view_table = view_storage;
const uint32_t ram_view_table_count = VIEWS;
const hook_site* const hook_site_table = nullptr;
const uint32_t hook_site_table_count = 0;

namespace {

struct model_view {
    bool usable;
    uint8_t state;
};

// Where a CPU address keeps its byte, as the model sees it (no slot: null).
uint8_t* memory_at(uint16_t address, bool disk) {
    if (address < 0x800) return &hw.ram[address];
    if (disk && address >= 0x6000 && address <= 0xDFFF) return &cart.prg_ram[address - 0x6000];
    return nullptr;
}

bool model_usable(uint32_t v, bool disk) {
    for (uint16_t e : view_entries[v])
        if (!memory_at(e, disk)) return false;
    for (const ram_view_run& r : view_runs[v]) {
        for (uint32_t k = 0; k < r.length; k++) {
            const uint32_t a = r.address + k;
            if (!memory_at(uint16_t(a), disk) || (a >= 0x100 && a <= 0x1FF)) return false;
            if (k > 0 && memory_at(uint16_t(a), disk) != memory_at(uint16_t(a - 1), disk) + 1) return false;
        }
    }
    return true;
}

bool model_matches(uint32_t v, bool disk) {
    size_t at = 0;
    for (const ram_view_run& r : view_runs[v])
        for (uint32_t k = 0; k < r.length; k++)
            if (*memory_at(uint16_t(r.address + k), disk) != view_expected[v][at++]) return false;
    return true;
}

bool covers(uint32_t v, uint16_t address) {
    for (const ram_view_run& r : view_runs[v])
        if (address >= r.address && address < r.address + r.length) return true;
    return false;
}

bool has_entry(uint32_t v, uint16_t pc) {
    for (uint16_t e : view_entries[v])
        if (e == pc) return true;
    return false;
}

// Addresses the views use: a stretch of CPU RAM, one of disk RAM, and a few
// that break a rule (the stack page, a mirror, disk RAM on a cartridge).
uint16_t pick_address(std::mt19937& rng, bool allow_odd) {
    const uint32_t roll = rng() % 100;
    if (allow_odd && roll < 4) return uint16_t(0x1F8 + rng() % 8);  // stack page
    if (allow_odd && roll < 7) return uint16_t(0x0800 + rng() % 16);  // mirror
    if (roll < 55) return uint16_t(0x0200 + rng() % 48);
    return uint16_t(0x6000 + rng() % 48);
}

void build_views(std::mt19937& rng) {
    for (uint32_t v = 0; v < VIEWS; v++) {
        std::vector<uint16_t> addresses;
        const int runs = int(rng() % 3);  // 0 runs is allowed: valid without comparison
        uint16_t next = pick_address(rng, true);
        for (int r = 0; r < runs; r++) {
            const uint16_t length = uint16_t(1 + rng() % 4);
            view_runs[v].push_back({next, length});
            for (uint16_t k = 0; k < length; k++) {
                addresses.push_back(uint16_t(next + k));
                view_expected[v].push_back(uint8_t(rng() % 3));  // few values: matches happen
            }
            next = uint16_t(next + length + 1 + rng() % 6);
        }
        std::vector<uint16_t> entries = addresses;
        if (entries.empty() || rng() % 4 == 0) entries.push_back(pick_address(rng, true));
        std::sort(entries.begin(), entries.end());
        entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
        if (entries.size() > 3) entries.resize(3);
        view_entries[v] = entries;
        view_records[v] = ram_view{routine_unused,
                                   view_entries[v].data(),
                                   view_runs[v].data(),
                                   view_expected[v].data(),
                                   uint16_t(view_entries[v].size()),
                                   uint16_t(view_runs[v].size()),
                                   v,
                                   1,
                                   0};
        view_storage[v] = &view_records[v];
    }
}

// The views are built once per process, whichever test runs first.
void ensure_views() {
    static bool built = false;
    if (built) return;
    std::mt19937 rng(7);
    build_views(rng);
    built = true;
}

void fill_memory(std::mt19937& rng) {
    for (uint32_t a = 0; a < 0x800; a++) hw.ram[a] = uint8_t(rng() % 3);
    for (uint32_t a = 0; a < 0x8000; a++) cart.prg_ram[a] = uint8_t(rng() % 3);
}

void run_property(bool disk, uint32_t seed) {
    std::mt19937 rng(seed);
    fill_memory(rng);
    cart.mapper = disk ? 20 : 0;
    ramview_reset();
    std::vector<model_view> model(VIEWS);
    uint32_t usable = 0;
    for (uint32_t v = 0; v < VIEWS; v++) {
        model[v] = {model_usable(v, disk), uint8_t(model_usable(v, disk) ? VIEW_UNKNOWN : VIEW_UNUSABLE)};
        usable += model[v].usable;
        ASSERT_EQ(ramview_index.states[v], model[v].state) << "view " << v;
    }
    ASSERT_EQ(ramview_usable_count(), usable);
    ASSERT_GT(usable, 0u);
    // The dispatcher asks for a view only on pages where a usable one has an entry.
    bool entry_page[256] = {};
    for (uint32_t v = 0; v < VIEWS; v++)
        if (model[v].usable)
            for (uint16_t e : view_entries[v]) entry_page[e >> 8] = true;
    for (unsigned page = 0; page < 256; page++)
        ASSERT_EQ(ramview_entry_pages[page] != 0, entry_page[page]) << "page " << std::hex << page;
    ASSERT_LT(usable, VIEWS);

    uint64_t validated = 0, rejected = 0, invalidated = 0;
    for (int step = 0; step < 20000; step++) {
        if (rng() % 2) {
            // A store, through the contract every write path keeps.
            const uint16_t address = pick_address(rng, false);
            uint8_t* byte = memory_at(address, disk);
            if (!byte) continue;
            const uint8_t value = uint8_t(rng() % 3);
            const uint32_t slot = ramview_slot(address);
            code_store_flag = 0;
            bool expect_flag = false;
            if (*byte != value) {
                for (uint32_t v = 0; v < VIEWS; v++) {
                    if (!model[v].usable || !covers(v, address)) continue;
                    if (model[v].state == VIEW_VALID) {
                        expect_flag = true;
                        invalidated++;
                    }
                    if (model[v].state != VIEW_UNKNOWN) model[v].state = VIEW_UNKNOWN;
                }
            }
            if (slot != RAM_VIEW_NO_SLOT && code_byte_map[slot] && *byte != value) ram_store_hook(slot, value);
            *byte = value;
            ASSERT_EQ(code_store_flag != 0, expect_flag) << "store at " << std::hex << address;
        } else {
            const uint16_t pc = pick_address(rng, true);
            int32_t expect = -1;
            for (uint32_t v = 0; v < VIEWS && expect < 0; v++)
                if (model[v].usable && model[v].state == VIEW_VALID && has_entry(v, pc)) expect = int32_t(v);
            for (uint32_t v = 0; v < VIEWS && expect < 0; v++) {
                if (!model[v].usable || model[v].state != VIEW_UNKNOWN || !has_entry(v, pc)) continue;
                if (model_matches(v, disk)) {
                    model[v].state = VIEW_VALID;
                    validated++;
                    expect = int32_t(v);
                } else {
                    model[v].state = VIEW_INVALID;
                    rejected++;
                }
            }
            ASSERT_EQ(ramview_find(pc), expect) << "pc " << std::hex << pc;
        }
        for (uint32_t v = 0; v < VIEWS; v++) ASSERT_EQ(ramview_index.states[v], model[v].state) << "view " << v;
    }
    EXPECT_EQ(native_stats.views_validated, validated);
    EXPECT_EQ(native_stats.views_rejected, rejected);
    EXPECT_EQ(native_stats.views_invalidated, invalidated);
    EXPECT_GT(validated, 0u);
    EXPECT_GT(rejected, 0u);
    EXPECT_GT(invalidated, 0u);

    // A loaded save state: usable views forget what they knew.
    ramview_states_clear();
    for (uint32_t v = 0; v < VIEWS; v++)
        EXPECT_EQ(ramview_index.states[v], model[v].usable ? VIEW_UNKNOWN : VIEW_UNUSABLE);
}

TEST(RamViewProperty, IndexAgreesWithBruteForceModel) {
    ensure_views();
    const struct {
        const char* machine;
        bool disk;
        uint32_t seed;
    } cases[] = {{"cartridge", false, 11}, {"disk", true, 12}, {"disk", true, 13}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine);
        run_property(c.disk, c.seed);
    }
}

// On a cartridge no view in disk RAM can run, and nothing outside the slots
// ever finds a view.
TEST(RamViewProperty, NoSlotNoView) {
    ensure_views();
    cart.mapper = 0;
    ramview_reset();
    for (uint32_t pc : {0x0800u, 0x1FFFu, 0x2000u, 0x5FFFu, 0x6000u, 0xDFFFu, 0xE000u, 0xFFFFu})
        EXPECT_EQ(ramview_find(uint16_t(pc)), -1) << std::hex << pc;
}

}  // namespace
