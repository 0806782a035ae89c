// A generated set for the hook tests: no routines or views, three hook sites
// on the state_calls cartridge. The CRC-32 values are filled in by the test
// from the cartridge's bytes (a generator emits them as constants).
#include "generated/native_tables.h"

const rom_native_page rom_native_pages[ROM_NATIVE_PAGE_COUNT] = {};
const uint32_t rom_native_page_count = ROM_NATIVE_PAGE_COUNT;
const ram_view* const* ram_view_table = nullptr;
const uint32_t ram_view_table_count = 0;

hook_site hook_test_sites[3] = {
    {"test.bump", 0x8012, 8, 0, 0},      // bump in ROM
    {"test.ram-bump", 0x0400, 8, 0, 0},  // the copy in CPU RAM
    {nullptr, 0x8000, 8, 0, 0},          // unnamed: matched by address
};
const hook_site* const hook_site_table = hook_test_sites;
const uint32_t hook_site_table_count = 3;
