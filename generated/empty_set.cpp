// The empty generated set: no ROM routine, no RAM view, no hook site. A build
// with it runs every instruction on the interpreter, with the same machine
// state as a build with native code.
#include "generated/native_tables.h"

const rom_native_page rom_native_pages[ROM_NATIVE_PAGE_COUNT] = {};
const uint32_t rom_native_page_count = ROM_NATIVE_PAGE_COUNT;

const ram_view* const* ram_view_table = nullptr;
const uint32_t ram_view_table_count = 0;

const hook_site* const hook_site_table = nullptr;
const uint32_t hook_site_table_count = 0;
