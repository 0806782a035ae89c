// runner_ramview.h - RAM views: generated routines compiled from RAM code,
// each allowed to run only while memory still holds the bytes it was
// compiled from. Views are validated lazily when the program counter reaches
// one of their entries and invalidated by stores that change a byte they
// depend on (through ram_store_hook). The dispatcher asks here for a view at
// every step the ROM routines do not take.
#pragma once

#include <cstdint>

struct ram_view;

enum : uint8_t { VIEW_UNKNOWN = 0, VIEW_VALID = 1, VIEW_INVALID = 2, VIEW_UNUSABLE = 3 };

constexpr uint32_t RAM_VIEW_NO_SLOT = 0xFFFFFFFFu;
constexpr uint32_t RAM_VIEW_CHUNK_SLOTS = 1024;
constexpr uint32_t RAM_VIEW_CHUNKS = 34;

// The index built by ramview_reset from ram_view_table.
struct ram_view_index {
    uint8_t fds_slots;          // $6000-$DFFF have slots (Disk System at the last reset)
    uint32_t view_count;
    uint32_t usable_count;
    uint8_t* states;            // one VIEW_* per view; null without views
    uint32_t* entry_offsets;    // RAM_SLOT_COUNT + 1 running sums into entry_ids
    uint32_t* entry_ids;
    uint32_t* cover_offsets;    // RAM_SLOT_COUNT + 1 running sums into cover_ids/cover_expected
    uint32_t* cover_ids;
    uint8_t* cover_expected;
    uint32_t frame_view_entries;
    uint32_t frame_validations;
};
extern ram_view_index ramview_index;

// Per CPU page, whether a usable view has an entry there: the dispatcher asks
// ramview_find only where one can answer. Built and cleared with the index.
extern uint8_t ramview_entry_pages[256];

uint32_t ramview_slot(uint16_t address);        // RAM_VIEW_NO_SLOT when no view can depend on it
uint16_t ramview_slot_address(uint32_t slot);   // the CPU address of a slot

void ramview_reset();                   // rebuild the index for the loaded machine; zero the counters
int32_t ramview_find(uint16_t pc);      // a valid (or now validated) view with an entry at pc, or -1
void ramview_exec(int32_t view);        // run views back to back from that view
void ramview_on_store(uint32_t slot, uint8_t value);  // the store hook: invalidate the covering views
void ramview_interp_note(uint16_t pc);  // an interpreted instruction started in RAM code
void ramview_frame_stats();             // per-frame "view.frame" event
bool ramview_usable(const ram_view* view);  // the view can run on this machine
uint32_t ramview_usable_count();
void ramview_states_clear();            // after a save-state load: usable views become unknown
uint32_t ramview_states_size();         // bytes of states, 0 when there are none
void ramview_states_copy_out(uint8_t* destination);
void ramview_states_copy_in(const uint8_t* source);
