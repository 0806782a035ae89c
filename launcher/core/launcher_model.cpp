// The LauncherModel: initialisation, the game file and its identification,
// the BIOS verdict, the settings operations this program's pages reach, and
// the patched copy made before PLAY.
//
// Index
//   [SECTION] Initialisation
//   [SECTION] Game file
//   [SECTION] BIOS
//   [SECTION] Settings operations
//   [SECTION] Binding capture
//   [SECTION] ROM patch before PLAY
//   [SECTION] Battery saves
#include "launcher/core/launcher_model.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_hash.h"
#include "launcher/core/launcher_patch.h"
#include "launcher/netplay/netplay_provider.h"
#include "platform/file_read.h"
#include "platform/platform_paths.h"

namespace {

// Inclusive bounds, so clamp(9, 1, 8) gives 8; lo must not exceed hi.
int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
bool in_list(int32_t v, std::initializer_list<int32_t> list) { return std::find(list.begin(), list.end(), v) != list.end(); }

// Returns a pointer into path just past the last '/' or '\', or path itself when neither occurs,
// so "roms\a/b.sfc" gives "b.sfc"; path must not be null.
const char* file_part(const char* path) {
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    return base;
}

// Absolute when the system can resolve it; the text itself otherwise.
void absolute_path(const char* path, char* out, size_t size) {
    std::string full;
    // The resolved form is used only when it fits with its terminator; null or empty input goes
    // straight to the plain copy.
    if (path && path[0] && platform_full_path(path, &full) && full.size() < size) launcher_copy_text(out, size, full.c_str());
    else launcher_copy_text(out, size, path);
}

// Column-0 labels for the first twelve binding rows; later rows start as "(unbound)" in the label
// cache.
const char* const DEFAULT_KEY_LABELS[12] = {"Up", "Down", "Left", "Right", "X", "Z", "S", "A", "D", "C", "Enter", "RShift"};

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Initialisation
//-----------------------------------------------------------------------------

int32_t launcher_player_count(const LauncherModel* m) {
    // Never below 1 or above 8; the psx profile without multitap allows 2, so 4 players there
    // report 2.
    if (!m || m->players <= 0) return 1;
    int32_t n = std::min(m->players, 8);
    if (m->profile && !std::strcmp(m->profile->id, "psx") && !m->settings.multitap) n = std::min(n, 2);
    return n;
}

void launcher_model_init(LauncherModel* m, const LauncherSettings* settings, const GameDescriptor* d,
                         const char* initial_game_path) {
    if (!m) return;
    // Every field not set below starts as zero, false or an empty string.
    std::memset(static_cast<void*>(m), 0, sizeof *m);
    // Counts init calls over the process lifetime, so the first model gets run number 1.
    static uint32_t runs = 0;
    m->run_number = ++runs;
    LauncherSettings& s = m->settings;
    // 1. The descriptor.
    if (d) {
        // A struct copy: pointers inside the descriptor still refer to the caller's arrays and
        // callbacks, which later calls such as game_check go on using.
        m->desc = *d;
        m->has_desc = true;
    }
    // Without a descriptor this is the zeroed copy, so every read below sees null or zero.
    const GameDescriptor& g = m->desc;
    launcher_copy_text(m->title, sizeof m->title, g.title ? g.title : "Unknown Game");
    launcher_copy_text(m->region, sizeof m->region, g.region);
    launcher_copy_text(m->console_name, sizeof m->console_name, g.console_display_name);
    launcher_copy_text(m->rom_cfg_path, sizeof m->rom_cfg_path, g.rom_cfg_path && g.rom_cfg_path[0] ? g.rom_cfg_path : "rom.cfg");
    if (!d) m->desc.media_noun = "ROM";
    // No descriptor or 0 gives 2, a negative count gives 1, anything else is capped at 8, so 12
    // becomes 8.
    m->players = g.players == 0 || !d ? 2 : g.players < 0 ? 1 : std::min(g.players, 8);
    m->desc.default_pad_type = clamp(g.default_pad_type, 0, 2);
    m->hotkey_count = clamp(g.hotkey_count, 0, 8);
    m->pak_slots = clamp(g.pak_slots, 0, 4);
    // An assist_min below 1 becomes 2 and assist_max is raised to at least that, so min 0 and max
    // 1 end as 2 and 2.
    m->assist_min = g.assist_min < 1 ? 2 : g.assist_min;
    m->assist_max = std::max(g.assist_max, m->assist_min);
    m->disc_count = 0;
    // Counts leading discs up to min(disc_count, 8) and stops at the first empty default_path:
    // with three entries and an empty second path, disc_count is 1.
    if (g.disc_set)
        while (m->disc_count < std::min(g.disc_count, 8) && g.disc_set[m->disc_count].default_path &&
               g.disc_set[m->disc_count].default_path[0])
            ++m->disc_count;
    for (int i = 0; i < m->disc_count; ++i) {
        const DiscEntry& e = g.disc_set[i];
        if (e.label && e.label[0]) launcher_copy_text(m->disc_labels[i], sizeof m->disc_labels[i], e.label);
        else std::snprintf(m->disc_labels[i], sizeof m->disc_labels[i], "Disc %d", e.number > 0 ? e.number : i + 1);
    }
    launcher_jobs_attach(m);
    m->netplay_on = g.netplay_enabled && g.netplay;
    m->lobby_view_size_count = m->netplay_on ? clamp(g.lobby_view_size_count, 0, 16) : 0;
    // 2. The settings.
    if (settings) s = *settings;
    // With netplay off the count is 0, so the index always resets to 0.
    if (s.lobby_view_size_index < 0 || s.lobby_view_size_index >= m->lobby_view_size_count) s.lobby_view_size_index = 0;
    // 3. Current disc.
    m->disc_index = m->disc_count ? clamp(s.current_disc - 1, 0, m->disc_count - 1) : -1;
    // 4. Rewind.
    if (!in_list(s.rewind_buffer, {50, 100, 150, 200})) s.rewind_buffer = 50;
    if (!in_list(s.rewind_interval, {1, 4, 8, 12, 15})) s.rewind_interval = 15;
    // 5. ROM patch.
    if (!g.rom_patch_offered) {
        s.rom_patch_on = 0;
        s.rom_patch_path[0] = 0;
    } else if (!s.rom_patch_path[0]) {
        s.rom_patch_on = 0;
    }
    // 6. Assist count.
    s.assist_count = s.assist_count < 1 ? m->assist_min : clamp(s.assist_count, m->assist_min, m->assist_max);
    // 7. Host hotkeys: a stored 0 is a shortcut the player unbound, so the settings stay as they are.
    if (g.hotkey_default_keys && g.hotkey_default_pads) {
        std::memcpy(m->default_hotkey_key, g.hotkey_default_keys, sizeof m->default_hotkey_key);
        std::memcpy(m->default_hotkey_pad, g.hotkey_default_pads, sizeof m->default_hotkey_pad);
    } else {
        // These copies are what launcher_reset_host_shortcuts restores, so without descriptor
        // defaults a reset returns to the bindings loaded here.
        std::memcpy(m->default_hotkey_key, s.hotkey_key, sizeof m->default_hotkey_key);
        std::memcpy(m->default_hotkey_pad, s.hotkey_pad, sizeof m->default_hotkey_pad);
    }
    // 8. Filters.
    if (g.scaling_filter_offered) {
        // Both become 0 or 1, and sharp_fractional is dropped when linear filtering is on, so at
        // most one of them is set.
        s.linear_filter = s.linear_filter != 0;
        s.sharp_fractional = s.sharp_fractional != 0 && !s.linear_filter;
    }
    if (g.frame_blending_offered) s.frame_blending = s.frame_blending != 0;
    if (g.run_ahead_offered) s.run_ahead = clamp(s.run_ahead, 0, 4);
    // 9. Netplay.
    std::memset(s.netplay_match, 0, sizeof s.netplay_match);
    const NetplayProvider* np = m->netplay_on ? g.netplay : nullptr;
    if (!s.player_name[0] && np && np->default_player_name) {
        // The provider's name passes through a 64-byte buffer, so at most 63 characters of it are
        // kept.
        char name[64];
        launcher_copy_text(name, sizeof name, np->default_player_name(np->user));
        launcher_copy_text(s.player_name, sizeof s.player_name, name);
    }
    launcher_copy_text(m->netplay_name, sizeof m->netplay_name, s.player_name);
    if (np && np->lobby_url) launcher_copy_text(m->netplay_server, sizeof m->netplay_server, np->lobby_url(np->user));
    if (m->netplay_name[0]) std::snprintf(m->lobby_name, sizeof m->lobby_name, "%s's Lobby", m->netplay_name);
    launcher_copy_text(m->host_port, sizeof m->host_port, "7777");
    launcher_copy_text(m->join_port, sizeof m->join_port, "7777");
    launcher_copy_text(m->detect_text, sizeof m->detect_text, "Detecting...");
    launcher_copy_text(m->lan_address, sizeof m->lan_address, "127.0.0.1");
    m->frame_delay = 6;
    m->frame_window = 10;
    // 10. Defaults.
    if (g.defaults) {
        m->defaults = *g.defaults;
        m->has_defaults = true;
    }
    if (!g.aspect_lock_offered) s.aspect_lock = 0;
    // Any value of 0 or above becomes 1 and negatives become 0, so a stored 0 turns the card on.
    for (int32_t& on : s.memcard_on) on = on >= 0 ? 1 : 0;
    // 11. Profile and seats.
    m->profile = launcher_console_profile(d);
    if (m->profile->max_players > 0) m->players = std::min(m->players, m->profile->max_players);
    if (m->players <= 0) m->players = 1;
    // At least 2 seats for netplay even in a one-player game, and at most 8.
    m->netplay_seats = clamp(m->players, 2, 8);
    // 12. Pad types.
    if (g.pad_types_offered) {
        // Three modes: the descriptor's single default for all eight seats; the profile's listed
        // types, where an unlisted stored type becomes the first listed; or, with no list, type 0
        // becomes 1 and a keyboard seat (source 1) is forced to 2.
        for (int p = 0; p < 8; ++p) {
            int32_t& t = s.pad_type[p];
            if (!g.pad_types_from_profile) {
                t = m->desc.default_pad_type;
            } else if (m->profile->pad_type_count > 0) {
                bool listed = false;
                for (int i = 0; i < m->profile->pad_type_count; ++i) listed |= m->profile->pad_types[i].id == t;
                if (!listed) t = m->profile->pad_types[0].id;
            } else {
                if (t == 0) t = 1;
                if (s.input_source[p] == 1) t = 2;
            }
        }
    }
    // 13. Pak check for the seats that have a pak slot.
    for (int p = 0; p < std::min(launcher_pak_slot_count(m), 4); ++p) launcher_refresh_pak(m, p);
    // 14. Aspect.
    if (g.aspect_names && g.aspect_count > 0) {
        s.aspect_index = clamp(s.aspect_index, 0, int32_t(g.aspect_count) - 1);
    } else if (g.allowed_aspect_mask) {
        if (s.aspect_index < 0) s.aspect_index = 0;
        while (s.aspect_index > 0 && (s.aspect_index > 2 || !(g.allowed_aspect_mask & (1u << s.aspect_index)))) --s.aspect_index;
    }
    // 15-17. Rows the descriptor offers.
    s.screen_layout_index = g.screen_layout_names && g.screen_layout_count ? clamp(s.screen_layout_index, 0, int32_t(g.screen_layout_count) - 1) : 0;
    // Each row below is normalised only when the descriptor offers it; rows it does not offer keep
    // the loaded value.
    if (g.window_size_row && !in_list(s.window_width, {960, 1280, 1600, 1920})) s.window_width = 960;
    if (g.supersampling_row) s.supersampling = clamp(s.supersampling, 1, 4);
    if (g.screen_model_row) {
        const int32_t n = m->profile->screen_model_count > 0 ? m->profile->screen_model_count : 4;
        s.screen_model_index = clamp(s.screen_model_index, 0, n - 1);
    }
    if (g.texture_filter_row) s.texture_filter = s.texture_filter != 0;
    if (g.fmv_filter_row && (s.fmv_filter < 1 || s.fmv_filter > 4)) s.fmv_filter = 4;
    if (g.renderer_row) {
        // By id, the last entry whose id equals the stored one wins, index 0 when none does, and
        // the stored id is rewritten from the list. By names, only an out-of-range index is
        // replaced, with the first name containing "OpenGL" or else 0. Otherwise the index becomes
        // 0 or 1.
        if (g.renderer_ids && g.renderer_count > 0) {
            int32_t found = 0;
            for (uint32_t i = 0; i < g.renderer_count; ++i)
                if (g.renderer_ids[i] && !std::strcmp(g.renderer_ids[i], s.renderer_id)) found = int32_t(i);
            s.renderer_index = found;
            launcher_copy_text(s.renderer_id, sizeof s.renderer_id, g.renderer_ids[found]);
        } else if (g.renderer_names && g.renderer_count > 0) {
            if (s.renderer_index < 0 || s.renderer_index >= int32_t(g.renderer_count)) {
                s.renderer_index = 0;
                for (uint32_t i = 0; i < g.renderer_count; ++i)
                    if (g.renderer_names[i] && std::strstr(g.renderer_names[i], "OpenGL")) {
                        s.renderer_index = int32_t(i);
                        break;
                    }
            }
        } else {
            s.renderer_index = s.renderer_index != 0;
        }
    }
    if (g.frame_interpolation_row && !in_list(s.presentation_target, {0, 90, 120, 144, 165, 240})) s.presentation_target = 0;
    if (g.vsync_row && (s.vsync_mode < 1 || s.vsync_mode > 3)) s.vsync_mode = 1;
    if (g.language_names && g.language_count) s.language_index = clamp(s.language_index, 0, int32_t(g.language_count) - 1);
    // 18. Deadzone steps.
    if (g.deadzone_steps) {
        // Negatives become 0, the value is rounded down to a step of 5 and capped at 50, and
        // player 2 takes player 1's value: 37 gives 35 for both, 80 gives 50.
        const int32_t dz = std::min(std::max(s.deadzone[0], 0) / 5 * 5, 50);
        s.deadzone[0] = s.deadzone[1] = dz;
    }
    // 19. Mouse, gyro, extra setting.
    if (g.keyboard_mouse_input) {
        // A sensitivity of 0 or below is read as never set, so player 1 is switched to keyboard
        // with mouse and the mouse defaults are written; a set value is only clamped to 0.01..0.5.
        if (s.mouse_sensitivity <= 0) {
            s.input_source[0] = 1;
            s.keyboard_with_mouse = 1;
            s.mouse_sensitivity = 0.06f;
            s.mouse_invert_x = 0;
            s.mouse_invert_y = 1;
            s.mouse_buttons[1] = 2;
            s.mouse_buttons[2] = -1;
        } else {
            s.mouse_sensitivity = std::clamp(s.mouse_sensitivity, 0.01f, 0.5f);
        }
    }
    // An unset (0 or below) gyro sensitivity takes 1.0; a set one is held to 0.25..4.0.
    if (g.gyro_offered) s.gyro_sensitivity = s.gyro_sensitivity <= 0 ? 1.0f : std::clamp(s.gyro_sensitivity, 0.25f, 4.0f);
    if (m->profile->extra_setting_range) s.extra_setting = s.extra_setting == 0 ? 8 : clamp(s.extra_setting, 1, 16);
    // 20. The game file: the host's when it opens, else the remembered one.
    char remembered[1024] = "";
    // The host's path wins when it opens; otherwise a remembered path is used if the lookup finds
    // one, and failing that the host's path is kept as given, even if null or unopenable.
    const char* game = initial_game_path;
    if (!(initial_game_path && launcher_file_opens(initial_game_path)) &&
        remembered_game_lookup(&m->desc, initial_game_path, remembered, sizeof remembered))
        game = remembered;
    // 21-22. UI state (before the game file: its BIOS re-check writes the message).
    m->view = VIEW_DASHBOARD;
    m->action = ACTION_NONE;
    m->job_fraction = -1;
    // Fills the identity, size and verdict fields that the setup check below reads.
    launcher_set_game_file(m, game);
    password_load(m);
    launcher_refresh_media_slot(m, 0);
    launcher_refresh_media_slot(m, 1);
    // 23. BIOS.
    launcher_verify_bios(m);
    // 24. Netplay autostart: straight to the lobby browser.
    if (g.netplay_autostart && m->netplay_on) {
        m->view = VIEW_LOBBY_BROWSER;
        m->lobby_refresh = true;
        if (g.autostart_address && g.autostart_address[0])
            launcher_copy_text(m->lan_address, sizeof m->lan_address, g.autostart_address);
    }
    // 25. First-run setup.
    if (g.first_run_setup)
        m->setup_needed = g.setup_request || !m->game_selected || !std::strcmp(m->game_size, "--") ||
                          (g.bios_required && !m->bios_accepted && !m->bios_not_compiled_in);
    // 26. Build tools for the first-run setup.
    if (g.first_run_setup && m->jobs.callbacks.build_tools_offered) {
        if (g.toolchain_version &&
            g.toolchain_version(m->tools_installed, sizeof m->tools_installed, m->tools_latest, sizeof m->tools_latest)) {
            m->jobs.tools_ready = true;
            m->jobs.tools_version_known = true;
        } else if (g.toolchain_missing_text) {
            launcher_copy_text(m->status, sizeof m->status, g.toolchain_missing_text());
        }
        m->tools_installed[sizeof m->tools_installed - 1] = 0;
        m->tools_latest[sizeof m->tools_latest - 1] = 0;
    }
    // 27. Binding label caches.
    const int32_t rows = std::min(m->profile->button_row_count, 24);
    for (int r = 0; r < rows; ++r) {
        launcher_copy_text(m->key_labels[r][0], 32, r < 12 ? DEFAULT_KEY_LABELS[r] : "(unbound)");
        launcher_copy_text(m->key_labels[r][1], 32, "(unbound)");
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Game file
//-----------------------------------------------------------------------------

void launcher_set_game_file(LauncherModel* m, const char* path) {
    if (!m) return;
    const GameDescriptor& g = m->desc;
    const size_t len = path ? std::strlen(path) : 0;
    // A .sbi path, in any letter case, is a companion file, not a game: add_sbi gets it with the
    // current game, and on success the path add_sbi writes out is loaded in its place. On failure
    // the game state is untouched; add_sbi may write its own error, and the fixed message covers a
    // missing game or callback.
    if (len > 4 && !strcasecmp(path + len - 4, ".sbi")) {
        char out[512] = "";
        if (m->game_selected && g.add_sbi && g.add_sbi(m->game_path, path, out, sizeof out, m->error, sizeof m->error)) {
            launcher_set_game_file(m, out);
            return;
        }
        if (!m->game_selected || !g.add_sbi)
            launcher_copy_text(m->error, sizeof m->error, "Select a supported disc first, then select its matching SBI file.");
        return;
    }
    // Everything derived from the previous file is reset before the new one is examined, so a
    // failed read leaves nothing stale.
    m->error[0] = 0;
    m->game_selected = len > 0;
    launcher_copy_text(m->game_path, sizeof m->game_path, m->game_selected ? path : "");
    m->patched_path[0] = 0;
    m->patched_sha1[0] = 0;
    launcher_copy_text(m->game_name, sizeof m->game_name, m->game_selected ? file_part(m->game_path) : "(none)");
    m->game_size[0] = 0;
    m->game_sha1[0] = 0;
    m->crc_match = m->sha256_match = m->sha1_match = false;
    uint8_t* data = nullptr;
    size_t size = 0;
    if (m->game_selected) {
        file_read_result r;
        FILE* f = file_open_regular(m->game_path, "rb", UINT64_MAX, &r);
        if (f) {
            std::fseek(f, 0, SEEK_END);
            const long long bytes = ftello(f);
            std::fclose(f);
            // A 1572864-byte file reads "1.50 MB (12 Mbit)".
            if (bytes > 0)
                std::snprintf(m->game_size, sizeof m->game_size, "%.2f MB (%lld Mbit)", double(bytes) / 1048576.0,
                              bytes * 8 / 1048576);
            // Disc images are not hashed; a file larger than the read cap stays unidentified.
            if (bytes > 0 && m->profile && m->profile->media_kind != 1) read_whole_file(m->game_path, &data, &size);
        }
    }
    if (data && size > 0) {
        // A 512-byte leading header is skipped when the size is 512 past a multiple of 1024, for
        // example 524800 bytes, and 16 bytes are skipped for a file starting with "NES" and 0x1A,
        // which takes precedence.
        size_t skip = size % 1024 == 512 ? 512 : 0;
        if (size > 16 && !std::memcmp(data, "NES\x1A", 4)) skip = 16;
        const uint8_t* body = data + skip;
        const size_t body_size = size - skip;
        // Each match is true only when the descriptor supplies that hash; a SHA-256 or SHA-1 list
        // matches when any entry equals the digest.
        m->crc_match = g.crc32_given && crc32_compute(body, body_size) == g.expected_crc32;
        if (g.expected_sha256 && g.sha256_count > 0) {
            uint8_t digest[32];
            sha256_compute(body, body_size, digest);
            for (uint64_t i = 0; i < g.sha256_count; ++i) m->sha256_match |= !std::memcmp(digest, g.expected_sha256[i], 32);
        }
        if (g.expected_sha1 && g.sha1_count > 0) {
            uint8_t digest[20];
            sha1_compute(body, body_size, digest);
            // The hex digest is kept even without a match, since the ROM patch step requires it;
            // it is filled only when a SHA-1 list is given.
            digest_to_hex(digest, m->game_sha1);
            for (uint64_t i = 0; i < g.sha1_count; ++i)
                m->sha1_match |= g.expected_sha1[i] && std::strlen(g.expected_sha1[i]) == 40 && !strcasecmp(g.expected_sha1[i], m->game_sha1);
        }
    }
    std::free(data);
    // "--" marks an unreadable or empty file; launcher_can_play, the setup check and the rebuild
    // check all test this exact text.
    if (!m->game_size[0]) launcher_copy_text(m->game_size, sizeof m->game_size, "--");
    // The loader's own verdict, so that PLAY is never offered for a file that would be refused after it.
    m->game_kind = GAME_KIND_DISK;
    m->game_refused[0] = 0;
    if (m->game_selected && g.game_check) {
        m->game_kind = g.game_check(m->game_path, m->game_refused, sizeof m->game_refused);
        // A refusal always carries text, because launcher_can_play blocks on a non-empty
        // game_refused.
        if (m->game_kind == GAME_KIND_REFUSED && !m->game_refused[0])
            launcher_copy_text(m->game_refused, sizeof m->game_refused, "the file cannot be played");
        // The header names the machine the chosen file plays on.
        const char* name = m->game_kind == GAME_KIND_CARTRIDGE ? g.cartridge_display_name
                           : m->game_kind == GAME_KIND_DISK    ? g.disk_display_name
                                                               : nullptr;
        if (name && name[0]) launcher_copy_text(m->console_name, sizeof m->console_name, name);
    }
    launcher_sync_disc_index(m);
    launcher_inspect_disc(m);
    m->msu1_offer = g.msu1_offered && g.msu1_ips_patch && m->game_selected && m->crc_match && !m->msu1_written;
    // Re-checked here because a full bios_check is passed the current game path.
    if (g.bios_required && (g.bios_check || g.simple_bios_check)) launcher_verify_bios(m);
}

// False when no hash is given at all; otherwise every hash kind the descriptor gives must have
// matched, so a CRC plus a SHA-1 list needs both.
bool launcher_game_recognized(const LauncherModel* m) {
    if (!m || !m->game_selected) return false;
    const GameDescriptor& g = m->desc;
    const bool crc = g.crc32_given, sha256 = g.sha256_count > 0, sha1 = g.sha1_count > 0;
    if (!crc && !sha256 && !sha1) return false;
    return (!crc || m->crc_match) && (!sha256 || m->sha256_match) && (!sha1 || m->sha1_match);
}

// Needs a selected, sized, unrefused game; a patch file whenever patching is on; a disc verdict
// other than 0 or 3 for media_kind 1, or hash recognition elsewhere when hashes exist; an accepted
// BIOS when one is required; and no running job.
bool launcher_can_play(const LauncherModel* m) {
    if (!m || !m->game_selected || !std::strcmp(m->game_size, "--") || m->game_refused[0]) return false;
    const GameDescriptor& g = m->desc;
    if (g.rom_patch_offered && m->settings.rom_patch_on && !m->settings.rom_patch_path[0]) return false;
    if (m->profile && m->profile->media_kind == 1) {
        if (m->disc.verdict == 0 || m->disc.verdict == 3) return false;
    } else if ((g.crc32_given || g.sha256_count > 0 || g.sha1_count > 0) && !launcher_game_recognized(m)) {
        return false;
    }
    if (g.bios_required && !m->bios_accepted) return false;
    return !m->job_running;
}

const char* launcher_game_path(const LauncherModel* m) { return m ? m->game_path : ""; }

// The prepared patched copy is launched in place of the original whenever one exists.
const char* launcher_play_path(const LauncherModel* m) {
    if (!m) return "";
    return m->patched_path[0] ? m->patched_path : m->game_path;
}

//-----------------------------------------------------------------------------
// [SECTION] BIOS
//-----------------------------------------------------------------------------

namespace {

// 1 ran, 0 did not run, -1 no check available.
int run_bios_check(const LauncherModel* m, const char* bios, BiosCheckResult* r) {
    // Zeroed so fields the callback leaves unset read as false or empty; the full check is given
    // the game path, or "" with no game.
    std::memset(r, 0, sizeof *r);
    const GameDescriptor& g = m->desc;
    if (g.bios_check) return g.bios_check(g.bios_check_user, bios, m->game_selected ? m->game_path : "", r) ? 1 : 0;
    if (g.simple_bios_check) return g.simple_bios_check(bios, r) ? 1 : 0;
    return -1;
}

}  // namespace

// Resets every verdict flag, then decides. With a path: no check accepts the file if it opens, a
// run check supplies the verdict and message, a failed run rejects it. With no path: no check is
// accepted with the OpenBIOS message, a failed run rejects, a run check supplies the verdict.
void launcher_verify_bios(LauncherModel* m) {
    if (!m) return;
    m->bios_accepted = m->bios_retail = m->bios_not_compiled_in = m->bios_no_file_needed = false;
    m->bios_rejected = false;
    m->bios_message[0] = 0;
    const GameDescriptor& g = m->desc;
    if (!g.bios_required) {
        m->bios_accepted = true;
        return;
    }
    const char* bios = m->settings.bios_path;
    BiosCheckResult r;
    const int ran = run_bios_check(m, bios, &r);
    if (bios[0]) {
        if (ran < 0) {
            m->bios_accepted = launcher_file_opens(bios);
            if (!m->bios_accepted) launcher_copy_text(m->bios_message, sizeof m->bios_message, "BIOS file not found.");
        } else if (ran == 1) {
            m->bios_accepted = r.accepted || r.no_file_needed;
            m->bios_retail = r.retail;
            // not_compiled_in is copied only when a path is set; with no path it stays false.
            m->bios_not_compiled_in = r.not_compiled_in;
            m->bios_no_file_needed = r.no_file_needed;
            launcher_copy_text(m->bios_message, sizeof m->bios_message, r.message);
        } else {
            launcher_copy_text(m->bios_message, sizeof m->bios_message, "BIOS verification failed.");
        }
        return;
    }
    if (ran < 0) {
        m->bios_accepted = true;
        launcher_copy_text(m->bios_message, sizeof m->bios_message, "Using OpenBIOS.");
    } else if (ran == 0) {
        launcher_copy_text(m->bios_message, sizeof m->bios_message, "BIOS verification failed.");
    } else {
        m->bios_accepted = r.accepted || r.no_file_needed;
        m->bios_retail = r.retail;
        m->bios_no_file_needed = r.no_file_needed;
        if (r.message[0]) launcher_copy_text(m->bios_message, sizeof m->bios_message, r.message);
        else if (m->bios_accepted && !g.bios_name) launcher_copy_text(m->bios_message, sizeof m->bios_message, "Using OpenBIOS.");
    }
}

void launcher_set_bios_path(LauncherModel* m, const char* path) {
    if (!m) return;
    // Clears the pending-switch state before re-verifying and saving the remembered paths, so
    // choices are committed here.
    absolute_path(path, m->settings.bios_path, sizeof m->settings.bios_path);
    m->bios_previous_saved = false;
    m->bios_previous_path[0] = 0;
    m->bios_new_path[0] = 0;
    launcher_verify_bios(m);
    remembered_paths_save(m);
}

void launcher_choose_bios(LauncherModel* m, const char* path) {
    if (!m) return;
    char p[LAUNCHER_PATH];
    absolute_path(path, p, sizeof p);
    const char* current = m->settings.bios_path;
    // The same file again (exactly, or another name of it) changes nothing,
    // unless it is refused now: it may have been mended since, so it is checked again.
    if (!current[0] && !p[0]) return;
    if (current[0] && p[0] && launcher_same_path(current, p)) {
        // Re-applied only while not accepted, which also re-saves the path.
        if (!m->bios_accepted) launcher_set_bios_path(m, current);
        return;
    }
    BiosCheckResult r;
    const int ran = run_bios_check(m, p, &r);
    // With no check available the choice is committed unverified.
    if (ran < 0) {
        launcher_set_bios_path(m, p);
        return;
    }
    // A check that could not run counts as not compiled in for a real path, so it takes the
    // rebuild route below rather than a plain rejection.
    if (ran == 0) {
        std::memset(&r, 0, sizeof r);
        launcher_copy_text(r.message, sizeof r.message, "BIOS verification failed.");
        r.not_compiled_in = p[0] != 0;
    }
    // An empty path is committed whatever the check said.
    if (!p[0]) {
        launcher_set_bios_path(m, "");
        return;
    }
    const bool accepted = r.accepted || r.no_file_needed;
    if (accepted && !r.not_compiled_in) {
        launcher_set_bios_path(m, p);
        return;
    }
    // Rejected outright: the message is shown and bios_rejected set, while the stored path stays
    // as it was.
    if (!r.not_compiled_in) {
        launcher_copy_text(m->bios_message, sizeof m->bios_message, r.message[0] ? r.message : "That file is not a usable BIOS.");
        m->bios_rejected = true;
        return;
    }
    // Not compiled in: the path is held in bios_new_path. In setup it goes straight into settings
    // without being saved, and only the first previous path is kept across repeated choices;
    // outside setup a switch prompt opens instead.
    launcher_copy_text(m->bios_new_path, sizeof m->bios_new_path, p);
    const char* text = r.message[0] ? r.message
                                    : "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use OpenBIOS).";
    launcher_copy_text(m->bios_message, sizeof m->bios_message, text);
    if (m->in_setup) {
        if (!m->bios_previous_saved) {
            launcher_copy_text(m->bios_previous_path, sizeof m->bios_previous_path, current);
            m->bios_previous_saved = true;
        }
        launcher_copy_text(m->settings.bios_path, sizeof m->settings.bios_path, p);
        std::string kept = m->bios_message;
        launcher_verify_bios(m);
        // Verification may clear the message; the explanation computed above is restored in that
        // case.
        if (!m->bios_message[0]) launcher_copy_text(m->bios_message, sizeof m->bios_message, kept.c_str());
    } else {
        m->switch_bios_prompt = true;
    }
}

// A file is needed only for a required BIOS whose check did not report no_file_needed.
bool launcher_bios_file_needed(const LauncherModel* m) { return m && m->desc.bios_required && !m->bios_no_file_needed; }
bool launcher_bios_missing(const LauncherModel* m) { return launcher_bios_file_needed(m) && !m->bios_accepted; }

// Only with a playable game and a BIOS path set. With a named BIOS, not_compiled_in alone asks for
// a rebuild; without one, a plain rejection does too.
bool launcher_play_needs_bios_rebuild(const LauncherModel* m) {
    if (!m || !m->desc.bios_required || m->job_running || !m->game_selected || !std::strcmp(m->game_size, "--")) return false;
    if (m->profile && m->profile->media_kind == 1 && (m->disc.verdict == 0 || m->disc.verdict == 3)) return false;
    if (!m->settings.bios_path[0]) return false;
    return m->desc.bios_name ? m->bios_not_compiled_in : (m->bios_not_compiled_in || !m->bios_accepted);
}

void launcher_bios_prompt_open(LauncherModel* m) { if (m) m->bios_not_ready_prompt = true; }
void launcher_bios_prompt_close(LauncherModel* m) { if (m) m->bios_not_ready_prompt = false; }

void launcher_bios_prompt_use_open_bios(LauncherModel* m) {
    if (!m) return;
    m->bios_not_ready_prompt = false;
    // The empty path takes the OpenBIOS branch of launcher_choose_bios.
    launcher_choose_bios(m, "");
}

void launcher_switch_bios_cancel(LauncherModel* m) {
    if (!m) return;
    m->switch_bios_prompt = false;
    // A previous path saved during setup is dropped so the next choice saves afresh, and setup is
    // marked needed again.
    if (m->bios_previous_saved) {
        m->bios_previous_saved = false;
        m->setup_needed = true;
    }
    launcher_verify_bios(m);
}

//-----------------------------------------------------------------------------
// [SECTION] Settings operations
//-----------------------------------------------------------------------------

void launcher_set_window_scale(LauncherModel* m, int32_t scale) { if (m) m->settings.window_scale = clamp(scale, 1, 8); }
void launcher_set_fullscreen(LauncherModel* m, int32_t mode) { if (m) m->settings.fullscreen_mode = clamp(mode, 0, 2); }

void launcher_toggle_integer_scaling(LauncherModel* m) {
    if (m && m->desc.integer_scaling_row) m->settings.integer_scaling = !m->settings.integer_scaling;
}

void launcher_toggle_linear_filter(LauncherModel* m) {
    if (!m) return;
    m->settings.linear_filter = !m->settings.linear_filter;
    // Turning linear filtering on clears sharp_fractional where the scaling filter is offered,
    // keeping init's rule that at most one is set.
    if (m->settings.linear_filter && m->desc.scaling_filter_offered) m->settings.sharp_fractional = 0;
}

void launcher_change_volume(LauncherModel* m, int32_t step) {
    if (m) m->settings.volume = clamp(m->settings.volume + step, 0, 100);
}

void launcher_set_deadzone(LauncherModel* m, int32_t player, int32_t value) {
    // Both player and value are clamped, so player 9 writes seat 8's deadzone.
    if (m) m->settings.deadzone[clamp(player, 0, 7)] = clamp(value, 0, 100);
}

void launcher_set_view(LauncherModel* m, int32_t view) {
    // Views outside 0..9 are ignored; leaving the lobby browser stops its refresh.
    if (!m || view < 0 || view > 9) return;
    if (m->view == VIEW_LOBBY_BROWSER && view != VIEW_LOBBY_BROWSER) m->lobby_refresh = false;
    m->view = LauncherView(view);
}

void launcher_open_controller_page(LauncherModel* m, int32_t player) {
    if (!m) return;
    m->view = VIEW_CONTROLLER;
    m->current_player = clamp(player, 0, 7);
}

void launcher_set_input_source(LauncherModel* m, int32_t player, int32_t source, int32_t device_index, const char* name,
                               const char* guid) {
    if (!m) return;
    const int p = clamp(player, 0, 7);
    LauncherSettings& s = m->settings;
    // Source 2 is a gamepad: its device index is stored plus one, so 0 in settings means none and
    // device 0 is saved as 1. Other sources clear the pad identity.
    s.input_source[p] = clamp(source, 0, 2);
    if (s.input_source[p] == 2) {
        m->pad_instance[p] = device_index;
        s.pad_device_index[p] = device_index + 1;
        launcher_copy_text(m->pad_name[p], sizeof m->pad_name[p], name && name[0] ? name : "Gamepad");
        launcher_copy_text(s.pad_guid[p], sizeof s.pad_guid[p], guid);
    } else {
        m->pad_instance[p] = 0;
        s.pad_device_index[p] = 0;
        m->pad_name[p][0] = 0;
        s.pad_guid[p][0] = 0;
    }
    // Without a profile pad list, the pad type follows the source as in init: keyboard 2, gamepad
    // 1.
    if (m->desc.pad_types_offered && m->desc.pad_types_from_profile && m->profile && m->profile->pad_type_count == 0) {
        if (s.input_source[p] == 1) s.pad_type[p] = 2;
        else if (s.input_source[p] == 2) s.pad_type[p] = 1;
    }
}

void launcher_toggle_skip_launcher(LauncherModel* m) {
    // Turning the option off is immediate; turning it on waits for launcher_skip_launcher_confirm.
    if (!m) return;
    if (m->settings.skip_launcher) m->settings.skip_launcher = 0;
    else m->skip_launcher_prompt = true;
}

void launcher_skip_launcher_prompt_close(LauncherModel* m) { if (m) m->skip_launcher_prompt = false; }

void launcher_skip_launcher_confirm(LauncherModel* m) {
    if (!m) return;
    m->settings.skip_launcher = 1;
    m->skip_launcher_prompt = false;
}

bool launcher_has_defaults(const LauncherModel* m) { return m && m->has_defaults; }
void launcher_restore_defaults_prompt_open(LauncherModel* m) { if (m && m->has_defaults) m->restore_defaults_prompt = true; }
void launcher_restore_defaults_prompt_close(LauncherModel* m) { if (m) m->restore_defaults_prompt = false; }

void launcher_restore_defaults(LauncherModel* m) {
    if (!m || !m->has_defaults) return;
    LauncherSettings& s = m->settings;
    // The dialog promises that the chosen files stay: the BIOS, memory cards and paks are selections, not settings.
    const LauncherSettings kept = s;
    s = m->defaults;
    std::memcpy(s.bios_path, kept.bios_path, sizeof s.bios_path);
    std::memcpy(s.memcard_path, kept.memcard_path, sizeof s.memcard_path);
    std::memcpy(s.pak_cartridge, kept.pak_cartridge, sizeof s.pak_cartridge);
    std::memcpy(s.pak_save, kept.pak_save, sizeof s.pak_save);
    // The defaults block may hold values outside the offered choices, so these are normalised
    // again as init does.
    if (!in_list(s.rewind_buffer, {50, 100, 150, 200})) s.rewind_buffer = 50;
    if (!in_list(s.rewind_interval, {1, 4, 8, 12, 15})) s.rewind_interval = 15;
    s.run_ahead = clamp(s.run_ahead, 0, 4);
    m->restore_defaults_prompt = false;
    launcher_verify_bios(m);   // the verdict and PLAY follow the block now in use
}

void launcher_reset_player_bindings(LauncherModel* m, int32_t player) {
    // Needs host-managed bindings and a defaults block; one seat's key and pad rows are copied
    // back.
    if (!m || !m->desc.host_managed_bindings || !m->has_defaults) return;
    const int p = clamp(player, 0, 7);
    std::memcpy(m->settings.key_binding[p], m->defaults.key_binding[p], sizeof m->settings.key_binding[p]);
    std::memcpy(m->settings.pad_binding[p], m->defaults.pad_binding[p], sizeof m->settings.pad_binding[p]);
}

void launcher_reset_host_shortcuts(LauncherModel* m) {
    if (!m || !m->desc.host_managed_bindings) return;
    // Restores the snapshot init took from the descriptor or, failing that, from the loaded
    // settings.
    std::memcpy(m->settings.hotkey_key, m->default_hotkey_key, sizeof m->settings.hotkey_key);
    std::memcpy(m->settings.hotkey_pad, m->default_hotkey_pad, sizeof m->settings.hotkey_pad);
}

const char* launcher_input_source_label(const LauncherModel* m, int32_t player) {
    if (!m) return "None";
    const int p = clamp(player, 0, 7);
    switch (m->settings.input_source[p]) {
    case 1:
        // The mouse is named only for player 1 of a keyboard-mouse game.
        return p == 0 && m->desc.keyboard_mouse_input && m->settings.keyboard_with_mouse ? "Keyboard + Mouse" : "Keyboard";
    case 2:
        // A real device name wins; the generic "Gamepad" gives way to the GUID when one is stored.
        if (m->pad_name[p][0] && std::strcmp(m->pad_name[p], "Gamepad") != 0) return m->pad_name[p];
        return m->settings.pad_guid[p][0] ? m->settings.pad_guid[p] : "Gamepad";
    default:
        return "None";
    }
}

int32_t launcher_binding_row_count(const LauncherModel* m, int32_t player) {
    if (!m || !m->profile) return 12;
    // The profile's row count, replaced by that of the last pad type entry matching the seat's
    // type; the result is held to 0..24, and is 12 without a profile.
    int32_t rows = m->profile->button_row_count;
    if (m->profile->pad_type_count > 0) {
        const int32_t type = m->settings.pad_type[clamp(player, 0, 1)];
        for (int i = 0; i < m->profile->pad_type_count; ++i)
            if (m->profile->pad_types[i].id == type) rows = m->profile->pad_types[i].row_count;
    }
    return clamp(rows, 0, 24);
}

//-----------------------------------------------------------------------------
// [SECTION] Binding capture
//-----------------------------------------------------------------------------

int32_t launcher_capture_key(LauncherModel* m, int32_t row) {
    if (!m) return 0;
    // A row outside the range starts nothing and leaves any current capture alone; the row count
    // is returned either way.
    const int32_t rows = m->profile ? std::min(m->profile->button_row_count, 24) : 12;
    if (row >= 0 && row < rows) {
        BindingCapture& c = m->capture;
        // Reset whole so flags from an earlier capture, such as pad or shortcut, do not carry
        // over.
        c = {};
        c.active = true;
        c.row = row;
        c.mouse_allowed = true;
    }
    return rows;
}

int32_t launcher_capture_pad(LauncherModel* m, int32_t row) {
    const int32_t rows = launcher_capture_key(m, row);
    if (m && m->capture.active) m->capture.pad = true;
    return rows;
}

void launcher_capture_host_shortcut(LauncherModel* m, int32_t index, bool gamepad) {
    // The index must lie below hotkey_count; row then holds a shortcut index rather than a button
    // row.
    if (!m || !m->desc.host_managed_bindings || index < 0 || index >= m->hotkey_count) return;
    BindingCapture& c = m->capture;
    c = {};
    c.active = true;
    c.host_shortcut = true;
    c.row = index;
    c.pad = gamepad;
}

void launcher_capture_hotkey(LauncherModel* m, int32_t hotkey) {
    // Accepts hotkeys 0..17; any button capture in progress ends, and the hotkey flag tracks this
    // capture separately.
    if (!m || hotkey < 0 || hotkey > 17) return;
    m->capture.active = false;
    m->capture.camera = false;
    m->capture.hotkey = true;
    m->capture.hotkey_index = hotkey;
}

void launcher_capture_end(LauncherModel* m) {
    if (!m) return;
    m->capture.active = false;
    m->capture.map_all = false;
    m->capture.row = m->capture.column = 0;
}

void launcher_hotkey_capture_end(LauncherModel* m) { if (m) m->capture.hotkey = false; }

namespace {

// The cell of a game button or (player -1) a host shortcut.
int32_t* binding_cell(LauncherModel* m, bool pad, int32_t player, int32_t row) {
    LauncherSettings& s = m->settings;
    // Null when the row or player is out of range, so callers check before writing.
    if (player < 0) return row >= 0 && row < m->hotkey_count ? &(pad ? s.hotkey_pad : s.hotkey_key)[row] : nullptr;
    if (player > 7 || row < 0 || row >= launcher_binding_row_count(m, player)) return nullptr;
    return &(pad ? s.pad_binding : s.key_binding)[player][row];
}

// Who else holds the code: in the game window a shortcut's key or button wins
// over a game button's, which is then dead. Returns false when nobody does.
bool binding_holder(LauncherModel* m, bool pad, int32_t player, int32_t code, int32_t* other_player, int32_t* other_row) {
    // Codes of 0 or below mean unbound and never conflict. A game button is checked only against
    // shortcuts, and a shortcut only against game buttons, so two game buttons may share a code.
    if (code <= 0) return false;
    if (player >= 0) {
        for (int32_t i = 0; i < m->hotkey_count; ++i)
            if (*binding_cell(m, pad, -1, i) == code) {
                *other_player = -1;
                *other_row = i;
                return true;
            }
        return false;
    }
    // Descriptor players are clamped to 1..2, so seats 3 and up are not searched.
    const int32_t players = clamp(m->desc.players, 1, 2);
    for (int32_t p = 0; p < players; ++p)
        for (int32_t r = 0; r < launcher_binding_row_count(m, p); ++r)
            if (int32_t* cell = binding_cell(m, pad, p, r); cell && *cell == code) {
                *other_player = p;
                *other_row = r;
                return true;
            }
    return false;
}

void store_captured(LauncherModel* m, int32_t code, bool pad) {
    // Ignored unless a capture of the same kind, key or pad, is active; the capture itself is not
    // ended here.
    if (!m || !m->capture.active || m->capture.pad != pad) return;
    const int32_t player = m->capture.host_shortcut ? -1 : clamp(m->current_player, 0, 7);
    int32_t* cell = binding_cell(m, pad, player, m->capture.row);
    if (!cell) return;
    int32_t other_player = 0, other_row = 0;
    // Pressing the code the cell already holds stores it with no conflict. Otherwise a holder
    // opens the conflict record and the cell stays unchanged until swap or cancel.
    if (*cell != code && binding_holder(m, pad, player, code, &other_player, &other_row)) {
        auto& c = m->conflict;
        c.open = true;
        c.pad = pad;
        c.host_shortcut = player < 0;
        c.player = player;
        c.row = m->capture.row;
        c.code = code;
        c.other_player = other_player;
        c.other_row = other_row;
        return;
    }
    *cell = code;
}

}  // namespace

void launcher_store_captured_key(LauncherModel* m, int32_t code) { store_captured(m, code, false); }
void launcher_store_captured_pad(LauncherModel* m, int32_t code) { store_captured(m, code, true); }

// If a shortcut holds 5 and the button being bound holds 9, the shortcut ends with 9 and the
// button with 5.
void launcher_conflict_swap(LauncherModel* m) {
    if (!m || !m->conflict.open) return;
    auto& c = m->conflict;
    c.open = false;
    int32_t* cell = binding_cell(m, c.pad, c.player, c.row);
    // Both cells are looked up afresh because bindings may have changed while the dialog was open.
    int32_t* other = binding_cell(m, c.pad, c.other_player, c.other_row);
    if (!cell || !other || *other != c.code) return;   // changed meanwhile: nothing to swap
    *other = *cell;
    *cell = c.code;
}

void launcher_conflict_cancel(LauncherModel* m) {
    if (m) m->conflict.open = false;
}

//-----------------------------------------------------------------------------
// [SECTION] ROM patch before PLAY
//-----------------------------------------------------------------------------

bool launcher_apply_rom_patch(LauncherModel* m) {
    if (!m) return false;
    LauncherSettings& s = m->settings;
    const GameDescriptor& g = m->desc;
    auto fail = [m](const char* text) {
        launcher_copy_text(m->patch_status, sizeof m->patch_status, text);
        return false;
    };
    if (!g.rom_patch_offered || !s.rom_patch_on) {
        m->patched_path[0] = 0;
        m->patched_sha1[0] = 0;
        launcher_copy_text(s.patched_source_path, sizeof s.patched_source_path, m->game_path);
        s.patched_sha1[0] = 0;
        s.patched_crc32[0] = 0;
        return true;
    }
    if (!launcher_game_recognized(m) || !m->game_sha1[0]) return fail("The source ROM must verify before applying a patch.");
    if (!s.rom_patch_path[0] || !g.patched_rom_folder || !g.patched_rom_folder[0])
        return fail("Patch file or cache directory is unavailable.");
    uint8_t *game = nullptr, *patch = nullptr, *out = nullptr;
    size_t game_size = 0, patch_size = 0, out_size = 0;
    if (!read_whole_file(m->game_path, &game, &game_size) || !read_whole_file(s.rom_patch_path, &patch, &patch_size)) {
        std::free(game);
        return fail("Could not read the source ROM or patch file.");
    }
    const bool ok = patch_apply(game, game_size, patch, patch_size, &out, &out_size);
    uint8_t digest[20];
    char patch_sha1[41], out_sha1[41];
    // The patch's digest is taken before its buffer is freed; it forms half of the cache name.
    sha1_compute(patch, patch_size, digest);
    digest_to_hex(digest, patch_sha1);
    std::free(game);
    std::free(patch);
    if (!ok) return fail("Patch rejected: wrong source, invalid data, or checksum failure.");
    sha1_compute(out, out_size, digest);
    digest_to_hex(digest, out_sha1);
    // Checked only when the descriptor names an expected result; letter case is ignored.
    if (g.expected_patched_sha1 && g.expected_patched_sha1[0] && strcasecmp(g.expected_patched_sha1, out_sha1) != 0) {
        std::free(out);
        return fail("This executable was built for a different patch release.");
    }
    std::snprintf(s.patched_crc32, sizeof s.patched_crc32, "%08x", crc32_compute(out, out_size));
    // Cache name: the game's and the patch's SHA-1 with the game's extension.
    const char* folder = g.patched_rom_folder;
    const size_t flen = std::strlen(folder);
    const bool sep = folder[flen - 1] == '/' || folder[flen - 1] == '\\';
    const char* base = file_part(m->game_path);
    const char* dot = std::strrchr(base, '.');
    // An extension over 12 characters, dot included, or none becomes .rom: folder "cache" and game
    // "a.sfc" give "cache/<game sha1>-<patch sha1>.sfc".
    const std::string ext = dot && std::strlen(dot) <= 12 ? dot : ".rom";
    const std::string cache = std::string(folder) + (sep ? "" : "/") + m->game_sha1 + "-" + patch_sha1 + ext;
    if (cache.size() > 511 || cache.size() + 4 > 519) {
        std::free(out);
        return fail("The patched-ROM cache path is too long.");
    }
    // Written whole beside the target and renamed over it: a failure leaves the old copy.
    const bool written = launcher_replace_file(cache.c_str(), out, out_size);
    std::free(out);
    if (!written) return fail("Could not write the patched-ROM cache.");
    // Only after a successful write do the model and settings point at the new copy.
    launcher_copy_text(m->patched_path, sizeof m->patched_path, cache.c_str());
    launcher_copy_text(m->patched_sha1, sizeof m->patched_sha1, out_sha1);
    launcher_copy_text(s.patched_source_path, sizeof s.patched_source_path, m->game_path);
    launcher_copy_text(s.patched_sha1, sizeof s.patched_sha1, out_sha1);
    launcher_copy_text(m->patch_status, sizeof m->patch_status, "Patch prepared and checksum-verified.");
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Battery saves
//-----------------------------------------------------------------------------

bool file_copy(const char* source, const char* target) {
    // Reads the whole source into memory, then replaces the target; false for any null or empty
    // path or failed read.
    if (!source || !target || !source[0] || !target[0]) return false;
    uint8_t* data = nullptr;
    size_t size = 0;
    if (!read_whole_file(source, &data, &size)) return false;
    const bool ok = launcher_replace_file(target, data, size);
    std::free(data);
    return ok;
}

bool launcher_move_to_backup(LauncherModel* m) {
    if (!m || !m->desc.battery_save_path || !launcher_file_opens(m->desc.battery_save_path)) return false;
    const std::string save = m->desc.battery_save_path;
    if (!file_copy(save.c_str(), (save + ".bak").c_str())) return false;
    // The original is deleted only after the .bak copy succeeded, so a failed copy leaves it in
    // place.
    return std::remove(save.c_str()) == 0;
}

bool launcher_import_save(LauncherModel* m, const char* path) {
    if (!m || !m->desc.battery_save_path || !path || !path[0]) return false;
    const std::string save = m->desc.battery_save_path;
    // A missing save is not an error, but an existing one must first be backed up to .bak or the
    // import is abandoned.
    if (launcher_file_opens(save.c_str()) && !file_copy(save.c_str(), (save + ".bak").c_str())) return false;
    return file_copy(path, save.c_str());
}
