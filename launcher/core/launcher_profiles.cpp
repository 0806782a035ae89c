// The console profiles, the descriptor presets and the console-key matchers.
#include <SDL2/SDL.h>

#include <cctype>
#include <cstring>
#include <initializer_list>

#include "launcher/core/launcher_model.h"

namespace {

// Compares case-insensitively through tolower on unsigned char. A null on either side gives false,
// so two nulls are not equal. The final check requires both strings to end together, so "snes" vs
// "snesx" is false.
bool equal_nocase(const char* a, const char* b) {
    if (!a || !b) return false;
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}

// A null key matches none of the names.
bool key_in(const char* key, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (equal_nocase(key, n)) return true;
    return false;
}

// Each row pairs a label with its index, and the indices run 0..n-1 in order. CONSOLE_PROFILES
// reuses these tables: gb and gbc take NES_ROWS, while nds, smsgg and vb take SNES_ROWS.
const ButtonRow SNES_ROWS[] = {{"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4}, {"B", 5},
                               {"X", 6}, {"Y", 7}, {"L", 8}, {"R", 9}, {"Start", 10}, {"Select", 11}};
const ButtonRow PSX_ROWS[] = {{"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"Triangle", 4}, {"Circle", 5},
                              {"Cross", 6}, {"Square", 7}, {"L1", 8}, {"L2", 9}, {"R1", 10}, {"R2", 11},
                              {"L3", 12}, {"R3", 13}, {"Start", 14}, {"Select", 15}, {"L-Stick Up", 16},
                              {"L-Stick Down", 17}, {"L-Stick Left", 18}, {"L-Stick Right", 19}, {"R-Stick Up", 20},
                              {"R-Stick Down", 21}, {"R-Stick Left", 22}, {"R-Stick Right", 23}};
const ButtonRow GBA_ROWS[] = {{"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},
                              {"B", 5}, {"L", 6}, {"R", 7}, {"Start", 8}, {"Select", 9}};
const ButtonRow N64_ROWS[] = {{"A", 0}, {"B", 1}, {"Z", 2}, {"Start", 3}, {"D-Pad Up", 4}, {"D-Pad Down", 5},
                              {"D-Pad Left", 6}, {"D-Pad Right", 7}, {"L", 8}, {"R", 9}, {"C-Up", 10},
                              {"C-Down", 11}, {"C-Left", 12}, {"C-Right", 13}, {"Stick Up", 14},
                              {"Stick Down", 15}, {"Stick Left", 16}, {"Stick Right", 17}};
const ButtonRow NES_ROWS[] = {{"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3},
                              {"A", 4}, {"B", 5}, {"Start", 6}, {"Select", 7}};
const ButtonRow GENESIS_ROWS[] = {{"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4}, {"B", 5},
                                  {"C", 6}, {"Start", 7}, {"X", 8}, {"Y", 9}, {"Z", 10}, {"Mode", 11}};
// The third values match row counts in GENESIS_ROWS: its first 8 rows run through Start, and all
// 12 add X, Y, Z and Mode.
const PadTypeInfo GENESIS_PADS[] = {{0, "3-Button", 8}, {1, "6-Button", 12}};

// These lists end in nullptr, unlike the PAT_ and MODELS_ arrays, whose lengths are passed beside
// them by LIST.
const char* const CARDS_GC[] = {"game", "controller", nullptr};
const char* const CARDS_PSX[] = {"game", "controller", "save", nullptr};
const char* const CARDS_N64[] = {"game", "controller", "tpak", nullptr};
const char* const CARDS_NDS[] = {"game", "controller", "identity", nullptr};
const char* const SEC_VAH[] = {"video", "audio", "hotkeys", nullptr};
const char* const SEC_PSX[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
const char* const SEC_GBA[] = {"video", "audio", "system", "solar", "hotkeys", nullptr};
const char* const SEC_VA[] = {"video", "audio", nullptr};
const char* const SEC_NES[] = {"video", "audio", "system", nullptr};
const char* const SEC_NDS[] = {"video", "audio", "input", nullptr};
const char* const PAGES[] = {"controller_config", nullptr};

// "*.bin" appears for PSX, GBA and Genesis, so an extension alone doesn't pick a console.
const char* const PAT_SNES[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};
const char* const PAT_PSX[] = {"*.cue", "*.bin", "*.car", "*.sbi", "*.chd"};
const char* const PAT_GBA[] = {"*.gba", "*.agb", "*.bin"};
const char* const PAT_N64[] = {"*.z64", "*.n64", "*.v64"};
const char* const PAT_NES[] = {"*.nes"};
const char* const PAT_GENESIS[] = {"*.bin", "*.md", "*.gen", "*.smd"};
const char* const PAT_GB[] = {"*.gb", "*.gbc", "*.sgb"};
const char* const PAT_NDS[] = {"*.nds", "*.srl"};

const char* const MODELS_GBA[] = {"Raw", "Unlit", "Frontlit", "Backlit", "Classic"};
const char* const MODELS_GB[] = {"DMG", "Game Boy Pocket", "Game Boy Light", "Black & White", "Amber (Phosphor)",
                                 "Super Game Boy", "Super Game Boy (No Border)"};
const char* const RENDERERS_NES[] = {"Accelerated", "Software"};

// Both expand to the array and its element count via sizeof, so they work only on real arrays, not
// pointers. Being macros, they stay defined past the namespace.
#define ROWS(r) r, int32_t(sizeof r / sizeof r[0])
#define LIST(l) l, int32_t(sizeof l / sizeof l[0])

}  // namespace

// Order matters only for lookups by index; lookups go by name.
const ConsoleProfile CONSOLE_PROFILES[11] = {
    {"snes", "SUPER NINTENDO", "", "ROM", ROWS(SNES_ROWS), "pad.tga", nullptr, nullptr, 2, 0, 1, nullptr, 0, 0, {0, 0},
     nullptr, 0, 0, nullptr, 51199, CARDS_GC, SEC_VAH, PAGES, nullptr, 0, LIST(PAT_SNES),
     "SNES ROM (.sfc .smc .fig .swc)", nullptr, 0, nullptr, nullptr},
    {"psx", "PLAYSTATION", "psx", "Disc", ROWS(PSX_ROWS), "pad.tga", "pad_analog.tga", "pad_digital.tga", 8, 1, 2,
     nullptr, 0, 0, {2, 2}, nullptr, 0, 1, nullptr, 181137, CARDS_PSX, SEC_PSX, PAGES, nullptr, 0, LIST(PAT_PSX),
     "PlayStation disc (.cue .bin .car .sbi .chd)", nullptr, 0, "brand_psx.tga", nullptr},
    {"gba", "GAME BOY ADVANCE", "gba", "ROM", ROWS(GBA_ROWS), "pad_gba.tga", nullptr, nullptr, 1, 0, 1, nullptr, 0, 0,
     {0, 0}, nullptr, 0, 0, nullptr, 1013, CARDS_GC, SEC_GBA, PAGES, LIST(MODELS_GBA), LIST(PAT_GBA),
     "Game Boy Advance ROM (.gba)", nullptr, 0, nullptr, nullptr},
    {"n64", "NINTENDO 64", "n64", "ROM", ROWS(N64_ROWS), "pad_n64.tga", nullptr, nullptr, 4, 0, 1, nullptr, 0, 1,
     {0, 0}, nullptr, 0, 0, nullptr, 0, CARDS_N64, SEC_VA, PAGES, nullptr, 0, LIST(PAT_N64),
     "Nintendo 64 ROM (.z64 .n64 .v64)", nullptr, 0, "", "wordmark_n64.tga"},
    {"nes", "NINTENDO ENTERTAINMENT SYSTEM", "nes", "ROM", ROWS(NES_ROWS), "pad_nes.tga", nullptr, nullptr, 4, 0, 1,
     nullptr, 0, 0, {0, 0}, nullptr, 0, 0, nullptr, 0, CARDS_GC, SEC_NES, PAGES, nullptr, 0, LIST(PAT_NES),
     "NES ROM (.nes)", RENDERERS_NES, 1, "brand_nes.tga", nullptr},
    {"genesis", "SEGA GENESIS", "genesis", "ROM", ROWS(GENESIS_ROWS), "pad_genesis.tga", nullptr, nullptr, 4, 1, 1,
     LIST(GENESIS_PADS), 0, {0, 0}, nullptr, 1, 0, nullptr, 0, CARDS_GC, SEC_VA, PAGES, nullptr, 0, LIST(PAT_GENESIS),
     "Genesis ROM (.bin .md .gen .smd)", nullptr, 0, "brand_genesis.tga", nullptr},
    {"gb", "GAME BOY", "gb", "ROM", ROWS(NES_ROWS), "pad_gb.tga", nullptr, nullptr, 1, 0, 2, nullptr, 0, 0, {0, 0},
     nullptr, 0, 0, nullptr, 0, CARDS_GC, SEC_VA, PAGES, LIST(MODELS_GB), LIST(PAT_GB), "Game Boy ROM (.gb .gbc .sgb)",
     nullptr, 0, "brand_gb.tga", nullptr},
    {"gbc", "GAME BOY COLOR", "gbc", "ROM", ROWS(NES_ROWS), "pad_gbc.tga", nullptr, nullptr, 1, 0, 2, nullptr, 0, 0,
     {0, 0}, nullptr, 0, 0, nullptr, 0, CARDS_GC, SEC_VA, PAGES, LIST(MODELS_GB), LIST(PAT_GB),
     "Game Boy Color ROM (.gb .gbc .sgb)", nullptr, 0, "brand_gbc.tga", nullptr},
    {"nds", "NINTENDO DS", "nds", "ROM", ROWS(SNES_ROWS), "pad_nds.tga", nullptr, nullptr, 1, 0, 1, nullptr, 0, 0,
     {0, 0}, nullptr, 0, 0, nullptr, 0, CARDS_NDS, SEC_NDS, PAGES, nullptr, 0, LIST(PAT_NDS), "Nintendo DS ROM (.nds)",
     nullptr, 1, "brand_nds.tga", nullptr},
    {"smsgg", "MASTER SYSTEM", "", "ROM", ROWS(SNES_ROWS), "pad.tga", nullptr, nullptr, 2, 0, 1, nullptr, 0, 0, {0, 0},
     nullptr, 0, 0, nullptr, 2047, CARDS_GC, SEC_VAH, PAGES, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, nullptr,
     nullptr},
    {"vb", "VIRTUAL BOY", "", "ROM", ROWS(SNES_ROWS), "pad.tga", nullptr, nullptr, 2, 0, 1, nullptr, 0, 0, {0, 0},
     nullptr, 0, 0, nullptr, 2047, CARDS_GC, SEC_VAH, PAGES, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, nullptr,
     nullptr},
};

namespace {

// Linear strcmp over the table, so id must not be null. An unknown id falls back to the first
// profile, "snes".
const ConsoleProfile& profile_by_id(const char* id) {
    for (const ConsoleProfile& p : CONSOLE_PROFILES)
        if (!std::strcmp(p.id, id)) return p;
    return CONSOLE_PROFILES[0];
}

}  // namespace

// A null descriptor gives the snes profile. Display names must match a table entry in full,
// ignoring case, so "GAME BOY" doesn't match "GAME BOY COLOR". Several names share one id, such as
// "FAMICOM" for nes.
const ConsoleProfile* launcher_console_profile(const GameDescriptor* d) {
    if (!d) return &profile_by_id("snes");
    static const struct {
        const char* name;
        const char* id;
    } names[] = {
        {"PLAYSTATION", "psx"}, {"SUPER NINTENDO", "snes"}, {"NINTENDO 64", "n64"}, {"SEGA GENESIS", "genesis"},
        {"GENESIS", "genesis"}, {"GAME BOY ADVANCE", "gba"}, {"NINTENDO ENTERTAINMENT SYSTEM", "nes"},
        {"NINTENDO", "nes"}, {"FAMICOM", "nes"}, {"FAMICOM DISK SYSTEM", "nes"}, {"GAME BOY COLOR", "gbc"},
        {"GAME BOY", "gb"}, {"NINTENDO DS", "nds"}, {"MASTER SYSTEM", "smsgg"}, {"VIRTUAL BOY", "vb"},
    };
    for (const auto& n : names)
        if (equal_nocase(d->console_display_name, n.name)) return &profile_by_id(n.id);
    // With no name match, including a null display name, any of these rows being set selects the
    // psx profile; otherwise snes is used.
    const bool psx_like = d->pad_types_offered || d->window_size_row || d->renderer_row || d->bios_required ||
                          d->supersampling_row;
    return &profile_by_id(psx_like ? "psx" : "snes");
}

// Each matcher needs a full case-insensitive match and returns 1 or 0, so "GBA" is not a gb key.
int console_key_is_gb(const char* k) { return key_in(k, {"gb", "gameboy", "dmg"}); }
int console_key_is_gbc(const char* k) { return key_in(k, {"gbc", "gameboycolor", "cgb"}); }
int console_key_is_genesis(const char* k) { return key_in(k, {"md", "genesis", "megadrive", "segagenesis"}); }
int console_key_is_nds(const char* k) { return key_in(k, {"nds", "nintendods", "ds"}); }
int console_key_is_nes(const char* k) { return key_in(k, {"nes", "famicom", "nintendoentertainmentsystem"}); }
int console_key_is_psx(const char* k) { return key_in(k, {"psx", "playstation", "ps1"}); }
int console_key_is_snes(const char* k) { return key_in(k, {"snes", "supernintendo", "sfc"}); }

namespace {

// Only two of the eight slots in each default array are filled, and the rest are zero. Pad values
// are stored one above SDL's controller button numbers.
const char* const NDS_HOTKEYS[] = {"Virtual Stylus", "Virtual Stylus Tap"};
const int32_t NDS_HOTKEY_KEYS[8] = {SDL_SCANCODE_V, SDL_SCANCODE_B};
const int32_t NDS_HOTKEY_PADS[8] = {1 + SDL_CONTROLLER_BUTTON_LEFTSTICK, 1 + SDL_CONTROLLER_BUTTON_RIGHTSTICK};

// Sets only the three identity fields; every other field keeps its value.
void preset(GameDescriptor* d, const char* id, const char* name, const char* noun) {
    d->console_id = id;
    d->console_display_name = name;
    d->media_noun = noun;
}

}  // namespace

// Each branch sets only the fields it names, so the caller's starting descriptor shows through for
// the rest. Only the psx branch also clears some fields explicitly. The snes, smsgg and vb presets
// leave console_id null. A null descriptor returns 0 untouched. A null or unknown key still sets
// media_noun to "ROM" but returns 0.
int launcher_descriptor_preset(const char* key, GameDescriptor* d) {
    if (!d) return 0;
    if (console_key_is_psx(key)) {
        preset(d, "psx", "PLAYSTATION", "Disc");
        d->pad_types_offered = d->pad_types_from_profile = d->window_size_row = d->renderer_row = 1;
        d->supersampling_row = d->antialiasing_row = d->texture_filter_row = d->screen_model_row = 1;
        d->fmv_filter_row = d->hq_spu_row = d->scanlines_offered = d->playstation_flag = d->bios_required = 1;
        d->deadzone_steps = d->rewind_row = d->vsync_row = 1;
        d->console_flag_a = d->allowed_aspect_mask = d->frame_interpolation_row = d->skip_fmvs_row = 0;
    } else if (console_key_is_snes(key)) {
        preset(d, nullptr, "SUPER NINTENDO", "ROM");
        d->console_flag_a = 1;
    } else if (key_in(key, {"gba", "gameboyadvance"})) {
        preset(d, "gba", "GAME BOY ADVANCE", "ROM");
        d->bios_required = d->screen_model_row = 1;
        d->players = 1;
    } else if (key_in(key, {"n64", "nintendo64"})) {
        preset(d, "n64", "NINTENDO 64", "ROM");
        d->renderer_row = d->supersampling_row = d->antialiasing_row = 1;
    } else if (console_key_is_nes(key)) {
        preset(d, "nes", "NINTENDO ENTERTAINMENT SYSTEM", "ROM");
        d->integer_scaling_row = d->hd_texture_row = d->renderer_row = 1;
    } else if (console_key_is_genesis(key)) {
        preset(d, "genesis", "SEGA GENESIS", "ROM");
        d->pad_types_offered = d->pad_types_from_profile = d->console_flag_a = 1;
    } else if (console_key_is_gbc(key)) {
        preset(d, "gbc", "GAME BOY COLOR", "ROM");
        d->screen_model_row = 1;
        d->players = 1;
    } else if (console_key_is_gb(key)) {
        preset(d, "gb", "GAME BOY", "ROM");
        d->screen_model_row = 1;
        d->players = 1;
    } else if (console_key_is_nds(key)) {
        preset(d, "nds", "NINTENDO DS", "ROM");
        d->players = 1;
        d->supersampling_row = d->antialiasing_row = d->bios_required = d->virtual_stylus_offered = 1;
        d->host_managed_bindings = 1;
        d->hotkey_names = NDS_HOTKEYS;
        // The count of 2 matches the two names; the default key and pad arrays are read alongside
        // them.
        d->hotkey_count = 2;
        d->hotkey_default_keys = NDS_HOTKEY_KEYS;
        d->hotkey_default_pads = NDS_HOTKEY_PADS;
    } else if (key_in(key, {"smsgg", "sms", "gg"})) {
        preset(d, nullptr, "MASTER SYSTEM", "ROM");
    } else if (key_in(key, {"vb", "virtualboy"})) {
        preset(d, nullptr, "VIRTUAL BOY", "ROM");
    } else {
        d->media_noun = "ROM";
        return 0;
    }
    return 1;
}
