// disk_hle.cpp - the disk automation settings: switch words, source levels,
// refusals, the disk-ID check anchor and the published decision.
#include "runner/cyc/disk/disk_hle.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "generated/build_values.h"
#include "platform/file_read.h"
#include "runner/cyc/disk/disk_bios.h"
#include "runner/cyc/machine/fds.h"
#include "runner/cyc/machine/machine.h"

// One row per switch, in HLE_SWITCH_* order, so a switch index selects its row; hle_update prints
// the key as the switch's name in its summary line.
const hle_axis_info hle_axes[HLE_SWITCH_COUNT] = {
    {"auto-swap", "AutoSwap", "Auto disk swap", "Put in the side the game asks for."},
    {"fast-load", "FastLoad", "Fast disk loading", "Run disk loads at full speed."},
};

namespace {

// Level names in HLE_LEVEL_* order, weakest first. hle_resolve_source reports the name of the
// strongest level that set the switch.
const char* const k_level_names[HLE_LEVEL_COUNT] = {"game.toml", "settings", "env", "cli", "toggle"};

// The standard BIOS calls its disk-ID check with JSR $E6E3 at $E445, the
// request pointer in zero page $00/$01.
constexpr hle_anchor k_standard_anchor = {0xE445, 0x00, 3, {0x20, 0xE3, 0xE6}};
// An anchor read from a side file is checked only for this first byte (a JSR) at its address. The
// standard anchor checks all three bytes of its call.
constexpr uint8_t JSR_OPCODE = 0x20;

// The module's only state. It holds the switch words from every level, the last decision, the BIOS
// anchor and the disk facts taken at start-up. The text field is the short status line, bounded at
// 48 bytes.
struct hle_context {
    hle_sources levels;
    hle_state state;
    hle_anchor anchor;
    bool is_disk;
    uint32_t sides, readable_sides;
    char text[48];
};

// Every level starts unset (-1), so a decision taken before hle_startup resolves both switches to
// "default" off, on a machine that is not a disk system.
hle_context g_hle = {{{{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}}}, {}, {}, false, 0, 0, {}};

// One switch word and its effect on (auto-swap, fast-load); -2 leaves a switch alone.
struct hle_word {
    const char* name;
    int8_t swap, fast;
};
// Later words override earlier ones in the same text. "auto-swap" sets only the swap switch, while
// "on" and "all" set both, so "off fast-load" gives (0, 1).
const hle_word k_words[] = {
    {"off", 0, 0},        {"none", 0, 0},          {"on", 1, 1},         {"all", 1, 1},
    {"auto-swap", 1, -2}, {"no-auto-swap", 0, -2}, {"fast-load", -2, 1}, {"no-fast-load", -2, 0},
};

// Runs of separators are skipped, so "auto-swap, fast-load" and "auto-swap+fast-load" parse alike.
bool separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '+'; }

// Counts sides whose stream carries a disk header. hle_update refuses auto-swap when this count is
// below the side count.
uint32_t count_readable_sides() {
    uint32_t n = 0;
    for (uint32_t side = 0; side < fds_side_count(); ++side) {
        uint32_t len = 0;
        const uint8_t* s = fds_side_data(side, &len);
        if (fds_stream_has_disk_header(s, len, nullptr)) ++n;
    }
    return n;
}

// The message is a printf format with one %s, which receives the rest of the text from the unknown
// word. A false return makes hle_startup stop before anything is decided.
bool parse_level(const char* text, int level, const char* message) {
    const char* unknown = nullptr;
    if (hle_parse_words(text, g_hle.levels.level[level], &unknown)) return true;
    std::fprintf(stderr, message, unknown);
    return false;
}

}  // namespace

// Compares case-insensitively and treats '_' as '-', and the length must match exactly.
// "No_Fast_Load" matches "no-fast-load", but "fast" does not match "fast-load". The name must be
// written in lowercase with hyphens.
bool hle_word_match(const char* word, size_t length, const char* name) {
    if (std::strlen(name) != length) return false;
    for (size_t i = 0; i < length; ++i) {
        char c = word[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c == '_') c = '-';
        if (c != name[i]) return false;
    }
    return true;
}

// Parses into a copy seeded from out, and out changes only when every word is known. A failing
// text therefore leaves the level as it was, and a word that touches one switch keeps the other
// switch's previous value.
bool hle_parse_words(const char* text, int8_t out[HLE_SWITCH_COUNT], const char** unknown) {
    if (!text) return true;
    int8_t value[HLE_SWITCH_COUNT] = {out[0], out[1]};
    const char* p = text;
    for (;;) {
        while (*p && separator(*p)) ++p;
        if (!*p) break;
        const char* start = p;
        while (*p && !separator(*p)) ++p;
        const hle_word* found = nullptr;
        for (const hle_word& w : k_words)
            if (hle_word_match(start, size_t(p - start), w.name)) found = &w;
        if (!found) {
            if (unknown) *unknown = start;
            return false;
        }
        if (found->swap != -2) value[HLE_SWITCH_AUTO_SWAP] = found->swap;
        if (found->fast != -2) value[HLE_SWITCH_FAST_LOAD] = found->fast;
    }
    out[0] = value[0];
    out[1] = value[1];
    return true;
}

// The last level that is not negative wins, and any nonzero value counts as on. For example, (1,
// -1, 0, -1, -1) gives 0 from "env". When all five are -1 the result is 0 from "default".
int8_t hle_resolve_source(int8_t l1, int8_t l2, int8_t l3, int8_t l4, int8_t l5, const char** source) {
    const int8_t levels[HLE_LEVEL_COUNT] = {l1, l2, l3, l4, l5};
    int8_t value = 0;
    const char* name = "default";
    for (int i = 0; i < HLE_LEVEL_COUNT; ++i) {
        if (levels[i] < 0) continue;
        value = levels[i] ? 1 : 0;
        name = k_level_names[i];
    }
    if (source) *source = name;
    return value;
}

// The BIOS with the build's CRC gets the built-in anchor. Any other BIOS may name one in its side
// file, as quoted or bare hex, and a later line overrides an earlier one. Whatever is found is
// then checked against the loaded memory, and any failure gives the empty anchor (address 0).
hle_anchor hle_read_anchor(const char* bios_path, uint32_t bios_crc32) {
    hle_anchor a{};
    if (bios_crc32 == build_values.bios_crc32) {
        a = k_standard_anchor;
    } else {
        char side[1024];
        file_read_result read;
        FILE* f = bios_side_file_path(bios_path, side, sizeof side) ? file_open_regular(side, "r", FILE_CAP_CONFIG, &read)
                                                                    : nullptr;
        if (f) {
            char line[256];
            while (std::fgets(line, sizeof line, f)) {
                unsigned v = 0;
                if (std::sscanf(line, " hle_id_check = \"0x%x\"", &v) == 1 ||
                    std::sscanf(line, " hle_id_check = 0x%x", &v) == 1) {
                    a.address = uint16_t(v);
                    a.expected_len = 1;
                    a.expected[0] = JSR_OPCODE;
                } else if (std::sscanf(line, " hle_id_pointer = \"0x%x\"", &v) == 1 ||
                           std::sscanf(line, " hle_id_pointer = 0x%x", &v) == 1) {
                    a.pointer = uint8_t(v);
                }
            }
            std::fclose(f);
        }
    }
    if (a.address != 0 && a.address < 0xE000) return hle_anchor{};  // must lie in the BIOS ROM
    // Reads the BIOS through machine_peek, so the BIOS must already be in memory. An unreadable
    // byte or a different byte drops the anchor.
    for (uint8_t i = 0; i < a.expected_len && a.address; ++i) {
        uint8_t b = 0;
        if (!machine_peek(uint16_t(a.address + i), &b) || b != a.expected[i]) return hle_anchor{};
    }
    return a;
}

// Rebuilds the whole decision from the current levels and the start-up facts. Callers that change
// levels through hle_levels must call this before the change has any effect.
void hle_update(bool print) {
    const hle_sources& l = g_hle.levels;
    hle_state s{};
    int8_t on[HLE_SWITCH_COUNT];
    const char* source[HLE_SWITCH_COUNT];
    for (int i = 0; i < HLE_SWITCH_COUNT; ++i)
        on[i] = hle_resolve_source(l.level[0][i], l.level[1][i], l.level[2][i], l.level[3][i], l.level[4][i], &source[i]);
    s.swap_source = source[HLE_SWITCH_AUTO_SWAP];
    s.fast_source = source[HLE_SWITCH_FAST_LOAD];

    const bool anchor_known = g_hle.anchor.address != 0;
    // Known whether or not the switch is asked for, so a menu can say it before it is tried.
    s.swap_unavailable = !g_hle.is_disk                       ? "not a Famicom Disk System program"
                         : !anchor_known                      ? "no disk-ID check anchor is known for this BIOS"
                         : g_hle.sides < 2                    ? "the image has one side"
                         : g_hle.readable_sides < g_hle.sides ? "a side has no readable disk header"
                                                              : nullptr;
    // Fast-load needs only a disk system, not the anchor or several sides.
    s.fast_unavailable = g_hle.is_disk ? nullptr : "not a Famicom Disk System program";
    // A refusal is recorded only when the switch is asked for. A refused switch stays off, and its
    // reason is the unavailability text.
    if (on[HLE_SWITCH_AUTO_SWAP]) {
        s.swap_on = s.swap_unavailable == nullptr;
        s.swap_refused = s.swap_unavailable != nullptr;
        s.swap_reason = s.swap_unavailable;
    }
    if (on[HLE_SWITCH_FAST_LOAD]) {
        s.fast_on = s.fast_unavailable == nullptr;
        s.fast_refused = s.fast_unavailable != nullptr;
        s.fast_reason = s.fast_unavailable;
    }
    s.anchor_usable = g_hle.is_disk && anchor_known;
    g_hle.state = s;

    if (g_hle.is_disk) {
        fds_auto_settings settings{};
        settings.auto_swap = s.swap_on;
        settings.fast_load = s.fast_on;
        settings.id_check = g_hle.anchor.address;
        // The pointer is passed only together with a known address. A side file that names a
        // pointer but no check therefore contributes nothing.
        settings.id_pointer = g_hle.anchor.address ? g_hle.anchor.pointer : 0;
        fds_auto_configure(&settings);
    }

    // For example, with fast-load on and auto-swap refused the text is "HLE FAST (NO SWAP)". With
    // both off and nothing refused it is "HLE OFF".
    std::snprintf(g_hle.text, sizeof g_hle.text, "HLE%s%s%s%s", s.swap_on ? " SWAP" : "", s.fast_on ? " FAST" : "",
                  !s.swap_on && !s.fast_on ? " OFF" : "", s.swap_refused ? " (NO SWAP)" : "");

    bool any_set = false;
    // The summary prints only when some level set a switch, so runs left at the defaults stay
    // quiet.
    for (const auto& level : l.level) any_set = any_set || level[0] >= 0 || level[1] >= 0;
    if (!print || !any_set) return;
    const uint8_t ons[HLE_SWITCH_COUNT] = {s.swap_on, s.fast_on};
    const uint8_t refused[HLE_SWITCH_COUNT] = {s.swap_refused, s.fast_refused};
    const char* reasons[HLE_SWITCH_COUNT] = {s.swap_reason, s.fast_reason};
    std::printf("fds hle:");
    // For example: "fds hle: auto-swap REFUSED (cli): the image has one side, fast-load on (env)".
    for (int i = 0; i < HLE_SWITCH_COUNT; ++i)
        std::printf("%s %s %s (%s)%s%s", i ? "," : "", hle_axes[i].key,
                    refused[i] ? "REFUSED" : ons[i] ? "on" : "off", source[i], refused[i] ? ": " : "",
                    refused[i] ? reasons[i] : "");
    std::printf("\n");
}

bool hle_startup(const char* cli_words, const int8_t settings[HLE_SWITCH_COUNT], const char* bios_path,
                 uint32_t bios_crc32) {
    // Clears every level, the toggle level included, so a second start-up does not inherit earlier
    // words.
    for (auto& level : g_hle.levels.level) level[0] = level[1] = -1;
    if (!parse_level(build_values.hle_words, HLE_LEVEL_GAME, "game.toml [fds] hle: unknown word at '%s'\n")) return false;
    if (!parse_level(std::getenv("TARVOLINE_FDS_HLE"), HLE_LEVEL_ENV,
                     "TARVOLINE_FDS_HLE: unknown word at '%s' (auto-swap, fast-load, all, off)\n"))
        return false;
    if (!parse_level(cli_words, HLE_LEVEL_CLI, "--fds-hle: unknown word at '%s' (auto-swap, fast-load, all, off)\n"))
        return false;
    if (settings) {
        g_hle.levels.level[HLE_LEVEL_SETTINGS][0] = settings[0];
        g_hle.levels.level[HLE_LEVEL_SETTINGS][1] = settings[1];
    }
    // These facts are taken once, here. Later calls to hle_update reuse them even if the disk or
    // the BIOS changes.
    g_hle.is_disk = machine_is_fds();
    g_hle.anchor = hle_read_anchor(bios_path, bios_crc32);
    g_hle.sides = fds_side_count();
    g_hle.readable_sides = count_readable_sides();
    hle_update(true);
    return true;
}

const hle_state* hle_status() { return &g_hle.state; }
const char* hle_status_text() { return g_hle.text; }
hle_sources* hle_levels() { return &g_hle.levels; }

// Writes the settings level, not the toggle level. A negative value clears it, and any other value
// becomes 0 or 1. Output is flushed so the printed summary appears at once.
void hle_toggle(int which, int value) {
    if (which < 0 || which >= HLE_SWITCH_COUNT) return;
    g_hle.levels.level[HLE_LEVEL_SETTINGS][which] = int8_t(value < 0 ? -1 : value != 0);
    hle_update(true);
    std::fflush(stdout);
}

// True only while fast-load is decided on and the automation reports a disk operation in progress.
bool hle_fast_load_active() { return g_hle.state.fast_on && fds_auto_disk_busy(); }
