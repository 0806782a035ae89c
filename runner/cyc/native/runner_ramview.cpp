// RAM views: the per-slot entry and coverage indexes, lazy validation, store
// invalidation and the view run loop.
//
// Index
//   [SECTION] Slots
//   [SECTION] Reset and the index
//   [SECTION] Lookup, validation and the run loop
//   [SECTION] Stores, interpreted RAM code, frame events, snapshots
#include "runner/cyc/native/runner_ramview.h"

#include <cstdlib>
#include <cstring>

#include "generated/native_tables.h"
#include "runner/cyc/machine/event_ring.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/ram_views.h"
#include "runner/cyc/native/frame_runner.h"
#include "runner/cyc/native/hooks.h"
#include "runner/cyc/native/seed_logs.h"

// Built by ramview_reset and read by lookup and the store hook; its arrays are null whenever the
// index could not be allocated.
ram_view_index ramview_index;
uint8_t ramview_entry_pages[256];

namespace {

// Slots 0 to 2047 are CPU RAM $0000-$07FF, so the mirrors at $0800-$1FFF get no slot. For the Disk
// System, $6000-$DFFF map through the bias to slots 2048 to 34815.
constexpr uint32_t CPU_RAM_SLOTS = 2048;
constexpr uint16_t FDS_RAM_FIRST = 0x6000;
constexpr uint16_t FDS_RAM_LAST = 0xDFFF;
constexpr uint32_t FDS_SLOT_BIAS = 0x5800;  // slot = address - $5800 for $6000-$DFFF
constexpr uint32_t MAPPER_DISK_SYSTEM = 20;

ram_view_index& X = ramview_index;

inline uint8_t slot_memory(uint32_t slot) {
    // Slots from 2048 upward read cart.prg_ram, so slot 2048 ($6000) reads prg_ram[0].
    return slot < CPU_RAM_SLOTS ? hw.ram[slot] : cart.prg_ram[slot - CPU_RAM_SLOTS];
}

inline bool in_stack_page(uint32_t address) { return address >= 0x100 && address <= 0x1FF; }

const ram_view* view_at(uint32_t index) { return ram_view_table[index]; }

bool runs_match(const ram_view* view) {
    // view->expected is consumed in run order across all the runs. A single differing byte rejects
    // the view.
    const uint8_t* expected = view->expected;
    for (uint32_t r = 0; r < view->run_count; r++) {
        const uint32_t first = ramview_slot(view->runs[r].address);
        for (uint32_t k = 0; k < view->runs[r].length; k++)
            if (slot_memory(first + k) != *expected++) return false;
    }
    return true;
}

void free_index() {
    // The pointers are nulled so that later frees are harmless and so the null checks in lookup,
    // the store hook and the state copies see that there is no index.
    std::memset(ramview_entry_pages, 0, sizeof ramview_entry_pages);
    std::free(X.states);
    std::free(X.entry_offsets);
    std::free(X.entry_ids);
    std::free(X.cover_offsets);
    std::free(X.cover_ids);
    std::free(X.cover_expected);
    X.states = nullptr;
    X.entry_offsets = X.entry_ids = X.cover_offsets = X.cover_ids = nullptr;
    X.cover_expected = nullptr;
}

// Without memory for the index no view can run: every view counts as unusable.
void index_without_views() {
    // code_byte_map is also cleared, because the builder marks it for every covered slot.
    free_index();
    X.usable_count = 0;
    std::memset(code_byte_map, 0, sizeof code_byte_map);
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Slots
//-----------------------------------------------------------------------------

uint32_t ramview_slot(uint16_t address) {
    if (address < CPU_RAM_SLOTS) return address;
    if (X.fds_slots && address >= FDS_RAM_FIRST && address <= FDS_RAM_LAST) return address - FDS_SLOT_BIAS;
    return RAM_VIEW_NO_SLOT;
}

// This is the inverse of ramview_slot for valid slots; for example, slot 2048 gives $6000.
uint16_t ramview_slot_address(uint32_t slot) {
    return uint16_t(slot < CPU_RAM_SLOTS ? slot : slot + FDS_SLOT_BIAS);
}

//-----------------------------------------------------------------------------
// [SECTION] Reset and the index
//-----------------------------------------------------------------------------

bool ramview_usable(const ram_view* view) {
    // Every entry and every byte of every run must have a slot.
    for (uint32_t e = 0; e < view->entry_count; e++)
        if (ramview_slot(view->entries[e]) == RAM_VIEW_NO_SLOT) return false;
    for (uint32_t r = 0; r < view->run_count; r++) {
        const ram_view_run& run = view->runs[r];
        if (run.length == 0) return false;
        const uint16_t last = uint16_t(run.address + run.length - 1);
        const uint32_t first_slot = ramview_slot(run.address), last_slot = ramview_slot(last);
        if (first_slot == RAM_VIEW_NO_SLOT || last_slot == RAM_VIEW_NO_SLOT) return false;
        // The run must be contiguous in slots. A run that crosses $07FF into the mirrors, or wraps
        // past $FFFF, is rejected.
        if (last_slot < first_slot || last_slot - first_slot != uint32_t(run.length) - 1) return false;
        // A run over the stack page would be invalidated by every push.
        if (run.address < 0x200 && (in_stack_page(run.address) || uint32_t(run.address) + run.length > 0x100))
            return false;
    }
    return true;
}

void ramview_reset() {
    native_stats.view_cycles = 0;
    native_stats.view_entries = native_stats.views_validated = native_stats.views_rejected = 0;
    native_stats.views_invalidated = native_stats.view_block_exits = native_stats.ram_insns_interpreted = 0;
    X.frame_view_entries = X.frame_validations = 0;
    code_store_flag = 0;
    // The slot layout is fixed by the mapper loaded at this reset.
    X.fds_slots = cart.mapper == MAPPER_DISK_SYSTEM;
    X.view_count = ram_view_table_count;
    free_index();
    X.usable_count = 0;
    std::memset(code_byte_map, 0, sizeof code_byte_map);
    // The hook is installed before any allocation; when the index is missing, ramview_on_store
    // returns early.
    ram_store_hook = ramview_on_store;

    // The offsets are allocated even when there are no views, so lookups see empty ranges. States
    // stays null in that case.
    X.entry_offsets = static_cast<uint32_t*>(std::calloc(RAM_SLOT_COUNT + 1, sizeof(uint32_t)));
    X.cover_offsets = static_cast<uint32_t*>(std::calloc(RAM_SLOT_COUNT + 1, sizeof(uint32_t)));
    if (!X.entry_offsets || !X.cover_offsets) return index_without_views();
    if (X.view_count == 0) return;
    X.states = static_cast<uint8_t*>(std::calloc(X.view_count, 1));
    if (!X.states) return index_without_views();

    size_t entry_total = 0, cover_total = 0;
    for (uint32_t v = 0; v < X.view_count; v++) {
        const ram_view* view = view_at(v);
        if (!ramview_usable(view)) {
            X.states[v] = VIEW_UNUSABLE;
            continue;
        }
        X.usable_count += 1;
        // The counting pass tallies each slot's entries and covered bytes into the cell after that
        // slot. For example, if views 0 and 2 both have an entry at slot 5, entry_offsets[6]
        // becomes 2.
        for (uint32_t e = 0; e < view->entry_count; e++) X.entry_offsets[ramview_slot(view->entries[e]) + 1] += 1;
        for (uint32_t r = 0; r < view->run_count; r++)
            for (uint32_t k = 0; k < view->runs[r].length; k++)
                X.cover_offsets[ramview_slot(uint16_t(view->runs[r].address + k)) + 1] += 1;
        entry_total += view->entry_count;
        for (uint32_t r = 0; r < view->run_count; r++) cover_total += view->runs[r].length;
    }
    // The running sums turn the counts into ranges: the ids for slot s occupy offsets[s] up to
    // offsets[s+1].
    for (uint32_t s = 1; s <= RAM_SLOT_COUNT; s++) {
        X.entry_offsets[s] += X.entry_offsets[s - 1];
        X.cover_offsets[s] += X.cover_offsets[s - 1];
    }
    // At least one element is requested, so malloc is never asked for zero bytes.
    X.entry_ids = static_cast<uint32_t*>(std::malloc((entry_total ? entry_total : 1) * sizeof(uint32_t)));
    X.cover_ids = static_cast<uint32_t*>(std::malloc((cover_total ? cover_total : 1) * sizeof(uint32_t)));
    X.cover_expected = static_cast<uint8_t*>(std::malloc(cover_total ? cover_total : 1));
    uint32_t* entry_cursor = static_cast<uint32_t*>(std::malloc(RAM_SLOT_COUNT * sizeof(uint32_t)));
    uint32_t* cover_cursor = static_cast<uint32_t*>(std::malloc(RAM_SLOT_COUNT * sizeof(uint32_t)));
    if (!X.entry_ids || !X.cover_ids || !X.cover_expected || !entry_cursor || !cover_cursor) {
        std::free(entry_cursor);
        std::free(cover_cursor);
        return index_without_views();
    }
    // The cursors start at each slot's range start and advance as the fill pass writes. The fill
    // pass visits views in the same order as the counting pass, so each slot lists its views in
    // ascending index.
    std::memcpy(entry_cursor, X.entry_offsets, RAM_SLOT_COUNT * sizeof(uint32_t));
    std::memcpy(cover_cursor, X.cover_offsets, RAM_SLOT_COUNT * sizeof(uint32_t));
    for (uint32_t v = 0; v < X.view_count; v++) {
        if (X.states[v] == VIEW_UNUSABLE) continue;
        const ram_view* view = view_at(v);
        for (uint32_t e = 0; e < view->entry_count; e++) {
            X.entry_ids[entry_cursor[ramview_slot(view->entries[e])]++] = v;
            // This marks the entry's CPU page so the dispatcher can skip ramview_find on pages
            // that have no entry.
            ramview_entry_pages[view->entries[e] >> 8] = 1;
        }
        const uint8_t* expected = view->expected;
        for (uint32_t r = 0; r < view->run_count; r++) {
            for (uint32_t k = 0; k < view->runs[r].length; k++) {
                const uint32_t slot = ramview_slot(uint16_t(view->runs[r].address + k));
                const uint32_t at = cover_cursor[slot]++;
                X.cover_ids[at] = v;
                // The expected byte is stored next to its view id, so the store hook can compare a
                // stored value without reading the view.
                X.cover_expected[at] = *expected++;
                code_byte_map[slot] = 1;
            }
        }
    }
    std::free(entry_cursor);
    std::free(cover_cursor);
}

uint32_t ramview_usable_count() { return X.usable_count; }

//-----------------------------------------------------------------------------
// [SECTION] Lookup, validation and the run loop
//-----------------------------------------------------------------------------

int32_t ramview_find(uint16_t pc) {
    const uint32_t slot = ramview_slot(pc);
    if (slot == RAM_VIEW_NO_SLOT || !X.entry_offsets) return -1;
    // Already-valid views win first, lowest index first. Only then are unknown views validated in
    // index order, and the first one that matches becomes valid.
    const uint32_t begin = X.entry_offsets[slot], end = X.entry_offsets[slot + 1];
    for (uint32_t at = begin; at < end; at++)
        if (X.states[X.entry_ids[at]] == VIEW_VALID) return int32_t(X.entry_ids[at]);
    for (uint32_t at = begin; at < end; at++) {
        const uint32_t v = X.entry_ids[at];
        if (X.states[v] != VIEW_UNKNOWN) continue;
        if (runs_match(view_at(v))) {
            X.states[v] = VIEW_VALID;
            X.frame_validations += 1;
            native_stats.views_validated += 1;
            event_record(EV_VIEW_VALID, pc, v);
            return int32_t(v);
        }
        // A mismatch is not rechecked until a store to one of the view's covered bytes returns it
        // to unknown.
        X.states[v] = VIEW_INVALID;
        native_stats.views_rejected += 1;
        event_record(EV_VIEW_REJECT, pc, v);
    }
    return -1;
}

void ramview_exec(int32_t view) {
    while (view >= 0) {
        native_stats.view_entries += 1;
        X.frame_view_entries += 1;
        // The store hook sets code_store_flag when a store invalidates a valid view, so a set flag
        // after the routine marks an early block exit.
        code_store_flag = 0;
        view_at(uint32_t(view))->routine();
        if (code_store_flag) {
            native_stats.view_block_exits += 1;
            event_record(EV_VIEW_EXIT, cpu.pc, uint32_t(view));
        }
        if (run_ctl.cpu_stop || hook_exit || cpu.jammed) return;
        // Runs chain while the new pc has a valid view. The loop ends on -1, on a stop request, on
        // hook_exit or on a jam.
        view = ramview_find(cpu.pc);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Stores, interpreted RAM code, frame events, snapshots
//-----------------------------------------------------------------------------

void ramview_on_store(uint32_t slot, uint8_t value) {
    if (!X.cover_offsets || slot >= RAM_SLOT_COUNT) return;
    const uint32_t begin = X.cover_offsets[slot], end = X.cover_offsets[slot + 1];
    bool matched = false;
    for (uint32_t at = begin; at < end; at++) {
        const uint32_t v = X.cover_ids[at];
        // matched records whether the stored value equals the expected byte of any view that
        // covers this slot.
        if (value == X.cover_expected[at]) matched = true;
        if (X.states[v] == VIEW_VALID) {
            // A valid view must be revalidated. An invalid view also returns to unknown, because
            // the store may have made it match again.
            X.states[v] = VIEW_UNKNOWN;
            native_stats.views_invalidated += 1;
            code_store_flag = 1;
            event_record(EV_VIEW_INVALID, ramview_slot_address(slot), v);
        } else if (X.states[v] == VIEW_INVALID) {
            X.states[v] = VIEW_UNKNOWN;
        }
    }
    // The store is captured only if the value differs from every covering view's expected byte; it
    // is tagged with the image of the first covering view.
    if (capture_on && begin != end && !matched)
        ramview_capture_volatile(ramview_slot_address(slot), value, view_at(X.cover_ids[begin])->image_id, 1);
}

void ramview_interp_note(uint16_t pc) {
    native_stats.ram_insns_interpreted += 1;
    // The extra value is the 1 KB block of the pc; for example, $6A10 gives $6800.
    event_record(EV_RAM_INTERP, pc, pc & 0xFC00u);
    if (capture_on) capture_record_insn(pc);
}

void ramview_frame_stats() {
    // Validations are clamped to fit a 16-bit field, and the frame counters are zeroed on every
    // call.
    if (X.frame_view_entries || X.frame_validations)
        event_record(EV_VIEW_FRAME, uint16_t(X.frame_validations > 65535 ? 65535 : X.frame_validations),
                     X.frame_view_entries);
    X.frame_view_entries = X.frame_validations = 0;
}

void ramview_states_clear() {
    code_store_flag = 0;
    if (!X.states) return;
    for (uint32_t v = 0; v < X.view_count; v++)
        if (X.states[v] != VIEW_UNUSABLE) X.states[v] = VIEW_UNKNOWN;
}

uint32_t ramview_states_size() { return X.states ? X.view_count : 0; }

void ramview_states_copy_out(uint8_t* destination) {
    // The buffer must hold ramview_states_size bytes; both copies do nothing when there are no
    // states.
    if (X.states) std::memcpy(destination, X.states, X.view_count);
}

void ramview_states_copy_in(const uint8_t* source) {
    if (X.states) std::memcpy(X.states, source, X.view_count);
}
