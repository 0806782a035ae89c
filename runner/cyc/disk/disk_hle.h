// disk_hle.h - the disk automation's two switches (auto-swap and fast-load):
// switch words from each source, the strongest source that sets a switch,
// refusals when a switch cannot work with the loaded disk and BIOS, and the
// disk-ID check anchor in the BIOS. The decision goes to the automation
// (fds_auto_configure) and is published as hle_state and a short status text.
#pragma once

#include <cstddef>
#include <cstdint>

enum : int { HLE_SWITCH_AUTO_SWAP = 0, HLE_SWITCH_FAST_LOAD = 1, HLE_SWITCH_COUNT = 2 };
enum : int { HLE_LEVEL_GAME = 0, HLE_LEVEL_SETTINGS, HLE_LEVEL_ENV, HLE_LEVEL_CLI, HLE_LEVEL_TOGGLE, HLE_LEVEL_COUNT };

// Per level, weakest first: (auto-swap, fast-load), each -1 unset, 0 off, 1 on.
struct hle_sources {
    int8_t level[HLE_LEVEL_COUNT][HLE_SWITCH_COUNT];
};

struct hle_axis_info {
    const char* key;          // "auto-swap", "fast-load"
    const char* config_name;  // config.ini [FDS] key
    const char* label;
    const char* description;
};
extern const hle_axis_info hle_axes[HLE_SWITCH_COUNT];

struct hle_state {
    uint8_t swap_on, fast_on;
    uint8_t swap_refused, fast_refused;
    const char* swap_reason;  // null unless refused
    const char* fast_reason;
    const char* swap_source;  // "default", "game.toml", "settings", "env", "cli", "toggle"
    const char* fast_source;
    uint8_t anchor_usable;    // a disk system with a known disk-ID check anchor
    const char* swap_unavailable;   // why the switch cannot be on, whatever it is set to; null when it can
    const char* fast_unavailable;
};

// Where the BIOS calls its disk-ID check; address 0 when none is known.
struct hle_anchor {
    uint16_t address;
    uint8_t pointer;        // zero-page address of the request pointer
    uint8_t expected_len;   // code bytes that must be at the address
    uint8_t expected[3];
};

// A null or empty text sets nothing. An unknown word fails; *unknown then
// points at it (the rest of the text from there).
bool hle_parse_words(const char* text, int8_t out[HLE_SWITCH_COUNT], const char** unknown);
bool hle_word_match(const char* word, size_t length, const char* name);
int8_t hle_resolve_source(int8_t l1, int8_t l2, int8_t l3, int8_t l4, int8_t l5, const char** source);
// The anchor of the loaded BIOS, checked against the machine's memory.
hle_anchor hle_read_anchor(const char* bios_path, uint32_t bios_crc32);

// The start-up's part for a disk image, after the BIOS and the disk save are
// loaded: parses the build's, the environment's and the command line's words
// (an unknown word prints its message and returns false), takes the settings
// bytes, reads the anchor, counts the readable sides and decides with printing.
bool hle_startup(const char* cli_words, const int8_t settings[HLE_SWITCH_COUNT], const char* bios_path,
                 uint32_t bios_crc32);

void hle_update(bool print);
const hle_state* hle_status();
const char* hle_status_text();  // empty on a cartridge run
hle_sources* hle_levels();
void hle_toggle(int which, int value);  // the "settings" level: negative clears it
bool hle_fast_load_active();
