// The model operations that read and write files for the player beyond the
// game file itself: the disc set of multi-disc profiles, the ROM patch and
// MSU-1 choices, controller paks, memory card slots and the game password.
// Every file rewritten here goes through an atomic replace.
//
// Index
//   [SECTION] Disc set
//   [SECTION] ROM patch and MSU-1
//   [SECTION] Controller paks
//   [SECTION] Memory cards and media slots
//   [SECTION] Game password
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_media.h"
#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_patch.h"
#include "platform/file_replace.h"

namespace {

// Clamps v into the inclusive range [lo, hi].
int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Returns a pointer into path just past its last '/' or '\\', or path itself when there is no
// separator. "dir/" gives an empty name. path must not be null.
const char* file_part(const char* path) {
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    return base;
}

// True for a valid index into the current disc set. A null model is never in range.
bool in_set(const LauncherModel* m, int32_t index) { return m && index >= 0 && index < m->disc_count; }

const char* const SBI_REFUSED = "Select a supported disc first, then select its matching SBI file.";

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Disc set
//-----------------------------------------------------------------------------

bool path_is_sbi(const char* path) {
    // The ".sbi" suffix match ignores case and needs at least one character before it. ".sbi"
    // alone and a null path are both false.
    const size_t len = path ? std::strlen(path) : 0;
    return len > 4 && !strcasecmp(path + len - 4, ".sbi");
}

int32_t launcher_disc_count(const LauncherModel* m) { return m ? m->disc_count : 0; }

int32_t launcher_current_disc(const LauncherModel* m) {
    // Returns -1 with no discs. Otherwise the stored index is clamped, so a stale 5 in a two-disc
    // set reads as 1.
    if (!m || m->disc_count <= 0) return -1;
    return clamp(m->disc_index, 0, m->disc_count - 1);
}

const char* launcher_disc_label(const LauncherModel* m, int32_t index) { return in_set(m, index) ? m->disc_labels[index] : ""; }

int32_t launcher_disc_number(const LauncherModel* m, int32_t index) {
    if (!in_set(m, index)) return 0;
    const int32_t n = m->desc.disc_set[index].number;
    // Falls back to index + 1 when the descriptor's number is 0 or below. Index 1 with number 0
    // gives 2.
    return n > 0 ? n : index + 1;
}

const char* launcher_disc_path(const LauncherModel* m, int32_t index) {
    if (!in_set(m, index)) return "";
    // The player's chosen path wins over the descriptor default. An index out of range gives "".
    return m->disc_paths[index][0] ? m->disc_paths[index] : text_or_empty(m->desc.disc_set[index].default_path);
}

const char* launcher_disc_default_name(const LauncherModel* m, int32_t index) {
    return in_set(m, index) ? file_part(text_or_empty(m->desc.disc_set[index].default_path)) : "";
}

bool launcher_disc_present(const LauncherModel* m, int32_t index) {
    const char* p = launcher_disc_path(m, index);
    // Present means a non-empty path that launcher_file_opens can open.
    return p[0] && launcher_file_opens(p);
}

int32_t launcher_discs_present_count(const LauncherModel* m) {
    int32_t n = 0;
    for (int32_t i = 0; m && i < m->disc_count; ++i) n += launcher_disc_present(m, i);
    return n;
}

void launcher_select_disc(LauncherModel* m, int32_t index) {
    if (!in_set(m, index)) return;
    m->disc_index = index;
    // The path is copied first, since launcher_disc_path may return a pointer into the model's own
    // disc_paths.
    const std::string path = launcher_disc_path(m, index);
    launcher_set_game_file(m, path.c_str());
}

void launcher_set_disc_path(LauncherModel* m, int32_t index, const char* path) {
    if (!in_set(m, index) || !path) return;
    if (path_is_sbi(path)) {
        // A subchannel file belongs to the disc image it sits beside: the host
        // pairs them and hands back the path to use for the disc.
        const std::string disc = launcher_disc_path(m, index);
        char out[LAUNCHER_PATH] = "";
        // Without a disc path to pair with, or without the host's add_sbi, the choice is refused
        // with SBI_REFUSED in m->error.
        if (disc.empty() || !m->desc.add_sbi) {
            launcher_copy_text(m->error, sizeof m->error, SBI_REFUSED);
            return;
        }
        // The host writes its own error text into m->error. A returned path that is itself an .sbi
        // is dropped, which keeps the recursive call below from looping.
        if (!m->desc.add_sbi(disc.c_str(), path, out, sizeof out, m->error, sizeof m->error) || path_is_sbi(out)) return;
        // The recursive call stores the paired disc path like any other pick.
        launcher_set_disc_path(m, index, out);
        return;
    }
    launcher_copy_text(m->disc_paths[index], sizeof m->disc_paths[index], path);
    // Only the current disc also becomes the game file. Other slots just record the path.
    if (index == launcher_current_disc(m)) launcher_set_game_file(m, m->disc_paths[index]);
}

void launcher_sync_disc_index(LauncherModel* m) {
    if (!m) return;
    // With no discs, the index becomes -1 and current_disc 0.
    if (m->disc_count <= 0) {
        m->disc_index = -1;
        m->settings.current_disc = 0;
        return;
    }
    // An out-of-range index falls back to 0 before matching. The loop then moves it to whichever
    // disc's path equals game_path.
    if (m->disc_index < 0 || m->disc_index >= m->disc_count) m->disc_index = 0;
    for (int32_t i = 0; m->game_path[0] && i < m->disc_count; ++i)
        if (launcher_same_path(launcher_disc_path(m, i), m->game_path)) {
            m->disc_index = i;
            break;
        }
    // When no disc matches, the slot kept above takes game_path, so the set follows whatever game
    // file is loaded. An empty game_path blanks that slot, which makes it fall back to the default
    // path.
    launcher_copy_text(m->disc_paths[m->disc_index], LAUNCHER_PATH, m->game_path);
    // current_disc stores the disc number, not the index.
    m->settings.current_disc = launcher_disc_number(m, m->disc_index);
}

int32_t launcher_locate_discs(LauncherModel* m) {
    if (!m) return 0;
    int32_t first = -1;
    // The first disc that opens serves as the template for finding its siblings.
    for (int32_t i = 0; i < m->disc_count && first < 0; ++i)
        if (launcher_disc_present(m, i)) first = i;
    if (first < 0) return 0;
    const std::string found_path = launcher_disc_path(m, first);
    // folder keeps its trailing separator, so folder + out forms a full path.
    const std::string folder = found_path.substr(0, size_t(file_part(found_path.c_str()) - found_path.c_str()));
    const char* name = file_part(found_path.c_str());
    int32_t found = 0;
    for (int32_t j = 0; j < m->disc_count; ++j) {
        // The template disc and discs that already open are skipped, so existing choices are never
        // replaced.
        if (j == first || launcher_disc_present(m, j)) continue;
        bool done = false;
        // Tries "disc" and then "cd", each with and then without a space. The first candidate that
        // opens wins, and done stops the remaining tries.
        for (const char* word : {"disc", "cd"})
            for (bool space : {true, false}) {
                char out[LAUNCHER_PATH];
                if (done || !disc_name_substitute(name, word, space, launcher_disc_number(m, first),
                                                  launcher_disc_number(m, j), out, sizeof out))
                    continue;
                const std::string candidate = folder + out;
                // Candidates too long for a path slot are skipped rather than truncated.
                if (candidate.size() < LAUNCHER_PATH && launcher_file_opens(candidate.c_str())) {
                    launcher_copy_text(m->disc_paths[j], LAUNCHER_PATH, candidate.c_str());
                    ++found;
                    done = true;
                }
            }
    }
    // The count covers only newly found discs, not the template or discs already present.
    return found;
}

void launcher_inspect_disc(LauncherModel* m) {
    if (!m || !m->profile || m->profile->media_kind != 1) return;
    // The old result is cleared first, so a failed inspection never leaves a previous disc's data.
    m->disc = {};
    DiscInspection r = {};
    // The descriptor's inspector runs only when a game is selected. The profile's inspector is
    // tried even without a selected game.
    if (m->game_selected && m->desc.disc_inspection && m->desc.disc_inspection(m->game_path, &r)) {
        m->disc = r;
    } else if (m->profile->disc_inspection && (r = {}, m->profile->disc_inspection(m->game_path, &r))) {
        m->disc = r;
    } else if (m->game_selected) {
        // Nothing can look inside the disc: take it on trust as the profile's own.
        launcher_copy_text(m->disc.region, sizeof m->disc.region, m->region[0] ? m->region : "NTSC-U");
        m->disc.toc_valid = 1;
        m->disc.verdict = 1;
    }
    // The host's record may lack terminators.
    m->disc.serial[sizeof m->disc.serial - 1] = 0;
    m->disc.region[sizeof m->disc.region - 1] = 0;
    m->disc.title[sizeof m->disc.title - 1] = 0;
    m->disc.message[sizeof m->disc.message - 1] = 0;
}

//-----------------------------------------------------------------------------
// [SECTION] ROM patch and MSU-1
//-----------------------------------------------------------------------------

void launcher_set_rom_patch_path(LauncherModel* m, const char* path) {
    if (!m || !m->desc.rom_patch_offered) return;
    LauncherSettings& s = m->settings;
    launcher_copy_text(s.rom_patch_path, sizeof s.rom_patch_path, path);
    // The patch is on exactly when the path is non-empty. The cached patched output and status are
    // cleared so they are built again.
    s.rom_patch_on = s.rom_patch_path[0] != 0;
    m->patched_path[0] = 0;
    m->patched_sha1[0] = 0;
    m->patch_status[0] = 0;
}

void launcher_toggle_rom_patch(LauncherModel* m) {
    if (!m || !m->desc.rom_patch_offered) return;
    LauncherSettings& s = m->settings;
    // Without a patch file, the toggle forces the patch off and leaves a message instead of
    // turning it on.
    if (!s.rom_patch_path[0]) {
        s.rom_patch_on = 0;
        launcher_copy_text(m->patch_status, sizeof m->patch_status, "Select a patch file first.");
        return;
    }
    s.rom_patch_on = !s.rom_patch_on;
    // The cached patched output is cleared either way. patch_status is left as it was.
    m->patched_path[0] = 0;
    m->patched_sha1[0] = 0;
}

void launcher_clear_rom_patch(LauncherModel* m) {
    if (!m) return;
    LauncherSettings& s = m->settings;
    // Unlike launcher_set_rom_patch_path, this also clears the saved settings' patched source,
    // SHA-1 and CRC-32.
    s.rom_patch_on = 0;
    s.rom_patch_path[0] = 0;
    s.patched_source_path[0] = 0;
    s.patched_sha1[0] = 0;
    s.patched_crc32[0] = 0;
    m->patched_path[0] = 0;
    m->patched_sha1[0] = 0;
    m->patch_status[0] = 0;
}

void launcher_toggle_msu1_music(LauncherModel* m) {
    if (m && m->desc.msu1_offered) m->settings.msu1_music = !m->settings.msu1_music;
}

void launcher_skip_msu1_patch(LauncherModel* m) {
    if (!m || !m->msu1_offer) return;
    // Skipping sets the same msu1_written flag as a successful write, and closes the offer.
    m->msu1_offer = false;
    m->msu1_written = true;
}

bool launcher_write_msu1_rom(LauncherModel* m) {
    if (!m || !m->msu1_offer || !m->game_selected || !m->desc.msu1_ips_patch) return false;
    uint8_t *game = nullptr, *patch = nullptr, *out = nullptr;
    size_t game_size = 0, patch_size = 0, out_size = 0;
    // The patch is read first. If the game cannot be read, the patch buffer is released before
    // returning, so nothing is leaked.
    if (!read_whole_file(m->desc.msu1_ips_patch, &patch, &patch_size)) return false;
    if (!read_whole_file(m->game_path, &game, &game_size)) {
        std::free(patch);
        return false;
    }
    // Both inputs are released before the result is checked, so every path below frees only out.
    const bool ok = patch_apply_ips(game, game_size, patch, patch_size, &out, &out_size);
    std::free(game);
    std::free(patch);
    if (!ok) {
        std::fprintf(stderr, "launcher: IPS patch failed (%s)\n", m->desc.msu1_ips_patch);
        return false;
    }
    // game.sfc gives game.msu1.sfc; a name without an extension gets ".msu1" appended.
    std::string target = m->game_path;
    const char* base = file_part(m->game_path);
    const char* dot = std::strrchr(base, '.');
    // dot is measured from the start of game_path, since base points inside it. A name whose only
    // dot is its first character, such as ".rom", counts as having no extension and becomes
    // ".rom.msu1".
    if (dot && dot != base) target.insert(size_t(dot - m->game_path), ".msu1");
    else target += ".msu1";
    // launcher_replace_file replaces the target atomically, so an existing patched ROM is never
    // left half-written.
    const bool written = launcher_replace_file(target.c_str(), out, out_size);
    std::free(out);
    if (!written) {
        std::fprintf(stderr, "launcher: cannot write %s\n", target.c_str());
        return false;
    }
    std::fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", target.c_str());
    m->msu1_written = true;
    // The patched ROM becomes the game file only after the write has succeeded.
    launcher_set_game_file(m, target.c_str());
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Controller paks
//-----------------------------------------------------------------------------

int32_t launcher_pak_slot_count(const LauncherModel* m) {
    if (!m) return 0;
    int32_t n = launcher_player_count(m);
    // Limited by the model's pak_slots unless the profile owns its slots. The result is always
    // 0–4.
    if (!(m->profile && m->profile->own_pak_slots)) n = std::min(n, m->pak_slots);
    return clamp(n, 0, 4);
}

void launcher_refresh_pak(LauncherModel* m, int32_t player) {
    if (!m || player < 0 || player > 3) return;
    // The result and the ok flag are cleared first, so a missing cartridge or failed check leaves
    // no stale data.
    std::memset(m->pak_result[player], 0, sizeof m->pak_result[player]);
    m->pak_ok[player] = false;
    const LauncherSettings& s = m->settings;
    if (!m->desc.pak_check || !s.pak_cartridge[player][0]) return;
    uint8_t result[152] = {};
    // An empty save path is passed as null. On success the whole 152-byte result is kept.
    if (m->desc.pak_check(s.pak_cartridge[player], s.pak_save[player][0] ? s.pak_save[player] : nullptr, result)) {
        std::memcpy(m->pak_result[player], result, sizeof result);
        m->pak_ok[player] = true;
    }
}

void launcher_set_pak_cartridge(LauncherModel* m, int32_t player, const char* path) {
    if (!m || player < 0 || player >= launcher_pak_slot_count(m)) return;
    launcher_copy_text(m->settings.pak_cartridge[player], LAUNCHER_PATH, path);
    // A cartridge path turns the slot to kind 1. Clearing the path leaves the kind as it was.
    if (m->settings.pak_cartridge[player][0]) m->settings.pak_kind[player] = 1;
    launcher_refresh_pak(m, player);
}

void launcher_set_pak_save(LauncherModel* m, int32_t player, const char* path) {
    if (!m || player < 0 || player >= launcher_pak_slot_count(m)) return;
    launcher_copy_text(m->settings.pak_save[player], LAUNCHER_PATH, path);
    launcher_refresh_pak(m, player);
}

void launcher_cart_slot_clear(LauncherModel* m, int32_t player) {
    // Unlike the setters, this checks only 0–3, not the current slot count.
    if (!m || player < 0 || player > 3) return;
    m->settings.pak_cartridge[player][0] = 0;
    m->settings.pak_save[player][0] = 0;
    m->settings.pak_kind[player] = 0;
    launcher_refresh_pak(m, player);
}

void launcher_toggle_pak_kind(LauncherModel* m, int32_t player) {
    if (!m || player < 0 || player >= launcher_pak_slot_count(m)) return;
    int32_t& kind = m->settings.pak_kind[player];
    // Kind 0 follows whether a cartridge is set. From -1, or from 0 without a cartridge, the
    // toggle goes to 1. From 1, or from 0 with a cartridge, it goes to -1. Each toggle therefore
    // inverts what launcher_pak_state reports.
    kind = kind <= 0 && (kind < 0 || !m->settings.pak_cartridge[player][0]) ? 1 : -1;
}

bool launcher_pak_state(const LauncherModel* m, int32_t player) {
    if (!m || player < 0 || player > 3) return false;
    const int32_t kind = m->settings.pak_kind[player];
    // Kind 1 is on, -1 is off, and 0 is on only when a cartridge path is set.
    return kind == 1 || (kind == 0 && m->settings.pak_cartridge[player][0]);
}

//-----------------------------------------------------------------------------
// [SECTION] Memory cards and media slots
//-----------------------------------------------------------------------------

void launcher_refresh_media_slot(LauncherModel* m, int32_t slot) {
    if (!m || slot < 0 || slot > 1) return;
    // The slot is marked unknown first. Any early return then leaves launcher_media_slot_status to
    // use its own fallbacks.
    m->media_known[slot] = false;
    m->media_present[slot] = false;
    const char* path = m->settings.memcard_path[slot];
    if (!m->desc.media_slot_status || !path[0]) return;
    file_replace_sweep(path, false);   // the temporary of a card write killed mid-way
    // The host's record: a 32-bit present value, then one byte per status flag.
    uint8_t record[24] = {};
    if (!m->desc.media_slot_status(path, record)) return;
    int32_t present = 0;
    // The value is copied rather than cast, so the record needs no alignment. It is read in host
    // byte order.
    std::memcpy(&present, record, sizeof present);
    m->media_present[slot] = present != 0;
    uint16_t bits = 0;
    // The status bytes at offsets 4–18 become bits 0–14. Any non-zero byte sets its bit, and bytes
    // past offset 18 are not read.
    for (int i = 0; i < 15; ++i)
        if (record[4 + i]) bits = uint16_t(bits | (1u << i));
    m->media_status[slot] = bits;
    m->media_known[slot] = true;
}

void launcher_memcard_select(LauncherModel* m, int32_t slot, const char* path) {
    if (!m || slot < 0 || slot > 1) return;
    launcher_copy_text(m->settings.memcard_path[slot], LAUNCHER_PATH, path);
    // Picking an existing card clears the created mark that launcher_memcard_create sets.
    m->media_created[slot] = false;
    launcher_refresh_media_slot(m, slot);
}

bool launcher_memcard_create(LauncherModel* m, int32_t slot, const char* path) {
    // Paths too long for a slot are rejected rather than truncated, so the card written is the one
    // recorded.
    if (!m || slot < 0 || slot > 1 || !path || !path[0] || std::strlen(path) >= LAUNCHER_PATH) return false;
    // A non-zero result from memcard_write_blank means failure. The slot is then left unchanged.
    if (memcard_write_blank(path) != 0) return false;
    launcher_copy_text(m->settings.memcard_path[slot], LAUNCHER_PATH, path);
    launcher_refresh_media_slot(m, slot);
    m->media_created[slot] = true;
    return true;
}

void launcher_toggle_memory_card(LauncherModel* m, int32_t slot) {
    if (m && slot >= 0 && slot <= 1) m->settings.memcard_on[slot] = m->settings.memcard_on[slot] ? 0 : 1;
}

uint16_t launcher_media_slot_status(const LauncherModel* m, int32_t slot) {
    if (!m || slot < 0 || slot > 1) return 0;
    // A status read from the host always wins.
    if (m->media_known[slot]) return m->media_status[slot];
    // Reports 0 for a card created here, or when the host can read statuses but has not reported
    // this slot.
    if (m->media_created[slot] || m->desc.media_slot_status) return 0;
    // Otherwise a fixed per-slot value is reported, gated by the profile's probe when it has one.
    const uint16_t fallback = slot == 0 ? 37 : 9;
    if (m->profile && m->profile->media_slot_probe) return m->profile->media_slot_probe(m, slot) ? fallback : 0;
    return fallback;
}

//-----------------------------------------------------------------------------
// [SECTION] Game password
//-----------------------------------------------------------------------------

namespace {

// The record is the 7-byte "QBRPASS" tag, a zero byte, a byte of 1, twelve digits and one check
// byte: 22 bytes in all.
constexpr size_t PASSWORD_RECORD = 22;

uint8_t password_check(const uint8_t digits[12]) {
    uint8_t c = 0x5A;
    // Each digit is folded in by multiplying the running byte by 31 and XOR-ing the digit, kept to
    // 8 bits. Digit order therefore matters.
    for (int i = 0; i < 12; ++i) c = uint8_t(uint8_t(c * 31u) ^ digits[i]);
    return c;
}

}  // namespace

void password_load(LauncherModel* m) {
    if (!m) return;
    // The password is cleared first, so any read or validation failure leaves it empty.
    m->password[0] = 0;
    const GameDescriptor& g = m->desc;
    uint8_t* data = nullptr;
    size_t size = 0;
    if (g.password_save_file && g.password_save_file[0]) {
        file_replace_sweep(g.password_save_file, false);   // the temporary of a save killed mid-way
        if (!read_whole_file(g.password_save_file, &data, &size)) return;
        // A negative offset is treated as 0.
        const size_t at = size_t(g.password_offset < 0 ? 0 : g.password_offset);
        // The size check comes first, so size - PASSWORD_RECORD cannot wrap around. The whole
        // record must lie inside the file.
        if (size >= PASSWORD_RECORD && at <= size - PASSWORD_RECORD) {
            const uint8_t* r = data + at;
            bool ok = !std::memcmp(r, "QBRPASS", 7) && r[7] == 0 && r[8] == 1 && password_check(r + 9) == r[21];
            // Every digit must be 1–8. A valid tag and check with any other digit still yields no
            // password.
            for (int i = 0; ok && i < 12; ++i) ok = r[9 + i] >= 1 && r[9 + i] <= 8;
            // Printed as three groups of four, such as "1234-5678-1234".
            if (ok)
                std::snprintf(m->password, sizeof m->password, "%u%u%u%u-%u%u%u%u-%u%u%u%u", r[9], r[10], r[11], r[12],
                              r[13], r[14], r[15], r[16], r[17], r[18], r[19], r[20]);
        }
    } else if (g.password_text_file && g.password_text_file[0]) {
        file_replace_sweep(g.password_text_file, false);
        if (!read_whole_file(g.password_text_file, &data, &size)) return;
        size_t len = 0;
        while (len < size && data[len] != '\n' && data[len] != '\r') ++len;
        len = std::min(len, sizeof m->password - 1);
        std::memcpy(m->password, data, len);
        m->password[len] = 0;
    }
    std::free(data);
}

bool password_save(LauncherModel* m, const char* text) {
    if (!m || !text) return false;
    const GameDescriptor& g = m->desc;
    bool ok = false;
    if (g.password_save_file && g.password_save_file[0]) {
        uint8_t digits[12];
        int n = 0;
        for (const char* p = text; *p; ++p) {
            if (*p == '-' || *p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') continue;
            // Dashes and whitespace are skipped. Any other character outside 1–8, or a thirteenth
            // digit, rejects the whole text.
            if (*p < '1' || *p > '8' || n == 12) return false;
            digits[n++] = uint8_t(*p - '0');
        }
        if (n != 12) return false;
        // The record goes into the game's save file, which holds the player's
        // progress: the whole file is rewritten atomically.
        std::vector<uint8_t> file;
        uint8_t* data = nullptr;
        size_t size = 0;
        // The existing bytes are kept so the rest of the save survives around the record.
        if (read_whole_file(g.password_save_file, &data, &size)) {
            file.assign(data, data + size);
            std::free(data);
        } else if (launcher_file_opens(g.password_save_file)) {
            return false;
        }
        const size_t at = size_t(g.password_offset < 0 ? 0 : g.password_offset);
        // The minimum size comes from the descriptor, or 2048 bytes when it gives none.
        const size_t min_size = size_t(g.password_min_size > 0 ? g.password_min_size : 2048);
        // The file grows with zero bytes to at least the minimum size and far enough to hold the
        // record at its offset.
        if (file.size() < std::max(min_size, at + PASSWORD_RECORD)) file.resize(std::max(min_size, at + PASSWORD_RECORD), 0);
        uint8_t* r = file.data() + at;
        std::memcpy(r, "QBRPASS", 7);
        r[7] = 0;
        r[8] = 1;
        std::memcpy(r + 9, digits, 12);
        r[21] = password_check(digits);
        ok = launcher_replace_file(g.password_save_file, file.data(), file.size());
    } else if (g.password_text_file && g.password_text_file[0]) {
        // The text file gets the text exactly as typed plus a newline, with no digit checks.
        const std::string line = std::string(text) + "\n";
        ok = launcher_replace_file(g.password_text_file, line.data(), line.size());
    }
    // Reloading leaves m->password in the form read back from the file. For the save file, "1234
    // 5678 1234" reads back as "1234-5678-1234".
    if (ok) password_load(m);
    return ok;
}
