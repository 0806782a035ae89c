// A generated set for the widescreen tests: no routines or views, and the ten
// hook sites the enhancement registers at, each of length 0 (no code bytes to
// check), since the test game's routines are ours and not the game's.
#include "generated/native_tables.h"

const rom_native_page rom_native_pages[ROM_NATIVE_PAGE_COUNT] = {};
const uint32_t rom_native_page_count = ROM_NATIVE_PAGE_COUNT;
const ram_view* const* ram_view_table = nullptr;
const uint32_t ram_view_table_count = 0;

namespace {
const hook_site sites[10] = {
    {"kelvo.widescreen.column", 0x678B, 0, 0, 0},
    {"kelvo.widescreen.area", 0x6E39, 0, 0, 0},
    {"kelvo.widescreen.collision-column", 0x720D, 0, 0, 0},
    {"kelvo.widescreen.enemy-init", 0x8E50, 0, 0, 0},
    {"kelvo.widescreen.plant-init", 0x9398, 0, 0, 0},
    {"kelvo.widescreen.enemy-cull", 0xA2B4, 0, 0, 0},
    {"kelvo.widescreen.flag-gfx", 0xB1F1, 0, 0, 0},
    {"kelvo.widescreen.large-platform-gfx", 0xB26E, 0, 0, 0},
    {"kelvo.widescreen.enemy-gfx", 0xB52C, 0, 0, 0},
    {"kelvo.widescreen.small-platform-gfx", 0xBA41, 0, 0, 0},
};
}  // namespace

const hook_site* const hook_site_table = sites;
const uint32_t hook_site_table_count = 10;
