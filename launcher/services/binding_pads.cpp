// Gamepad profiles of the binding model: which pad a player uses, its
// display name and its saved mapping, kept in step with the connected pads.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/services/binding_files.h"
#include "launcher/services/binding_model.h"
#include "launcher/services/config_bindings.h"
#include "launcher/services/ini_file.h"
#include "launcher/services/padmap.h"

namespace {

// Deadzone given to an SNES player whose saved profile has no Deadzone entry.
constexpr int SNES_DEFAULT_DEADZONE = 10;

template <size_t N>
void set(char (&field)[N], const std::string& text) {
    std::snprintf(field, N, "%s", text.c_str());
}

// Exact match on the raw id with no aliasing, so a "gbc" profile is not "gb" here. A null model
// gives false.
bool profile_is(const BindingModel* m, const char* id) { return m && std::strcmp(m->profile_id, id) == 0; }
bool valid_player(int player) { return player >= 1 && player <= BIND_PLAYERS; }
BindingPlayer& player_at(BindingModel* m, int player) { return m->players[player - 1]; }
bool on_pad(const BindingPlayer& p) { return p.input_source == BIND_SOURCE_GAMEPAD; }
// Names that the load and sync code may replace: empty, or the literal "Gamepad".
bool placeholder(const std::string& name) { return name.empty() || name == "Gamepad"; }
const char* config_of(const BindingModel* m) { return m->config_path[0] ? m->config_path : "config.ini"; }

// When the model has a set_input_source callback, the callback receives the change and this
// function touches no field itself. Otherwise the player's fields and device id are written here,
// with a null name or guid becoming empty.
void set_source(BindingModel* m, int player, int source, int32_t device, const char* name, const char* guid) {
    if (m->set_input_source) {
        m->set_input_source(m->user, player, source, device, name, guid);
        return;
    }
    BindingPlayer& p = player_at(m, player);
    p.input_source = source;
    set(p.display_name, name ? name : "");
    set(p.guid, guid ? guid : "");
    m->labels.device_id[player - 1] = device;
}

// A player_count of 0 or less counts as 2, and the result is clamped to 1..8, so 12 gives 8.
int player_count(const BindingModel* m) { return std::clamp(m->player_count > 0 ? m->player_count : 2, 1, BIND_PLAYERS); }

// Only other players on a gamepad, among the first players, count as holding a guid.
bool guid_used_by_other(const BindingModel* m, int player, const char* guid, int players) {
    for (int q = 1; q <= players; ++q)
        if (q != player && on_pad(m->players[q - 1]) && std::strcmp(m->players[q - 1].guid, guid) == 0) return true;
    return false;
}

// Connected pads with an empty guid are skipped, so an empty guid never finds a pad.
const ConnectedPad* pad_with_guid(const ConnectedPad* pads, int count, const char* guid) {
    for (int i = 0; i < count; ++i)
        if (pads[i].guid[0] && std::strcmp(pads[i].guid, guid) == 0) return &pads[i];
    return nullptr;
}

// Only a gamepad player with a guid is saved. The name goes through pad_display_name, the
// mapping's custom-name flag is kept as it is, and the deadzone is clamped to 0..100. The player
// then takes the saved name.
void save_profile(BindingModel* m, int player, const PadBindSpec* spec, const char* map) {
    if (!valid_player(player)) return;
    BindingPlayer& p = player_at(m, player);
    if (!on_pad(p) || !p.guid[0]) return;
    const std::string name = pad_display_name(p.display_name, p.guid);
    padmap_save_pad(spec, map, p.guid, name.c_str(), padmap_name_custom(spec, map, p.guid), std::clamp(p.deadzone, 0, 100));
    set(p.display_name, name);
}

void rename_pad(BindingModel* m, int player, const PadBindSpec* spec, const char* map, const char* name) {
    if (!valid_player(player) || !name || !*name) return;
    BindingPlayer& p = player_at(m, player);
    // This needs only a guid, not a gamepad source; null or empty names were already ignored
    // above.
    if (!p.guid[0]) return;
    padmap_rename_pad(spec, map, p.guid, name);
    set(p.display_name, name);
}

void delete_pad(BindingModel* m, int player, const PadBindSpec* spec, const char* map) {
    if (!valid_player(player) || !player_at(m, player).guid[0]) return;
    // Copied because set_source can empty this player's guid inside the loop. Every player on the
    // same guid, not only this one, drops to the keyboard.
    const std::string guid = player_at(m, player).guid;
    padmap_forget_pad(spec, map, guid.c_str());
    for (int q = 1; q <= BIND_PLAYERS; ++q)
        if (on_pad(m->players[q - 1]) && guid == m->players[q - 1].guid) set_source(m, q, BIND_SOURCE_KEYBOARD, 0, "", "");
    binds_refresh_labels(m);
}

}  // namespace

void binds_psx_pad_names(BindingModel* m) {
    if (!profile_is(m, "psx")) return;
    for (int q = 1; q <= BIND_PLAYERS; ++q) {
        BindingPlayer& p = player_at(m, q);
        if (!on_pad(p) || !p.guid[0] || !placeholder(p.display_name)) continue;
        const std::string stored = padmap_pad_name(&psx_pad_spec, m->psx_mapping_path, p.guid);
        set(p.display_name, stored.empty() ? pad_display_name(p.display_name, p.guid) : stored);
    }
}

// For each shown player on a gamepad, this first gives a guid to a player that lacks one, then
// brings the player's name and device id in line with the connected pads.
void binds_psx_sync_pads(BindingModel* m, const ConnectedPad* pads, int count) {
    if (!profile_is(m, "psx")) return;
    const int players = player_count(m);
    for (int q = 1; q <= players; ++q) {
        BindingPlayer& p = player_at(m, q);
        if (!on_pad(p)) continue;
        if (!p.guid[0]) {
            if (count > 0) {
                // pads[0] is the fallback when no connected pad has a free guid, so a player may
                // end up sharing a pad or taking an empty guid.
                const ConnectedPad* pick = &pads[0];
                for (int i = 0; i < count; ++i)
                    if (pads[i].guid[0] && !guid_used_by_other(m, q, pads[i].guid, players)) {
                        pick = &pads[i];
                        break;
                    }
                set_source(m, q, BIND_SOURCE_GAMEPAD, pick->device_id, pick->name, pick->guid);
            } else {
                // With nothing connected, the first saved pad in the mapping file that no other
                // player holds is assigned, with device id 0.
                std::string guid, name;
                for (int i = 0; padmap_saved_pad(&psx_pad_spec, m->psx_mapping_path, i, &guid, &name); ++i)
                    if (!guid_used_by_other(m, q, guid.c_str(), players)) {
                        set_source(m, q, BIND_SOURCE_GAMEPAD, 0, name.c_str(), guid.c_str());
                        break;
                    }
            }
            // Still no guid, so there is nothing to match or name this frame.
            if (!p.guid[0]) continue;
        }
        const ConnectedPad* pad = pad_with_guid(pads, count, p.guid);
        const std::string stored = padmap_pad_name(&psx_pad_spec, m->psx_mapping_path, p.guid);
        // For a disconnected pad, a non-placeholder stored name is used; otherwise a placeholder
        // display name is derived. Device id 0 marks the pad as absent.
        if (!pad) {
            if (!placeholder(stored))
                set(p.display_name, stored);
            else if (placeholder(p.display_name))
                set(p.display_name, pad_display_name(p.display_name, p.guid));
            m->labels.device_id[q - 1] = 0;
            continue;
        }
        m->labels.device_id[q - 1] = pad->device_id;
        // A custom name in the mapping file always wins. Otherwise the connected pad's reported
        // name replaces the display name when it is not the generic "Gamepad" and differs, and
        // that name is recorded in the mapping file.
        if (padmap_name_custom(&psx_pad_spec, m->psx_mapping_path, p.guid)) {
            set(p.display_name, stored);
        } else if (std::strcmp(pad->name, "Gamepad") != 0 && std::strcmp(pad->name, p.display_name) != 0) {
            set(p.display_name, pad->name);
            padmap_update_pad(&psx_pad_spec, m->psx_mapping_path, p.guid, pad->name, -1);
        }
    }
}

// Walks all eight players, not player_count. A gamepad player without a guid takes the first
// connected pad unused by a lower-numbered player, or pads[0]; only the guid is set, not the
// source or the name.
void binds_psx_save_pads(BindingModel* m, const ConnectedPad* pads, int count) {
    if (!profile_is(m, "psx")) return;
    for (int q = 1; q <= BIND_PLAYERS; ++q) {
        BindingPlayer& p = player_at(m, q);
        if (!on_pad(p)) continue;
        if (!p.guid[0] && count > 0) {
            const ConnectedPad* pick = &pads[0];
            for (int i = 0; i < count; ++i) {
                bool used = false;
                for (int lower = 1; lower < q; ++lower)
                    used |= on_pad(m->players[lower - 1]) && std::strcmp(m->players[lower - 1].guid, pads[i].guid) == 0;
                if (!used) {
                    pick = &pads[i];
                    break;
                }
            }
            set(p.guid, pick->guid);
        }
        if (!p.guid[0]) continue;
        std::string name;
        // A custom name is kept. Otherwise a connected pad's name replaces the derived one and
        // also updates the player's display name and device id.
        if (padmap_name_custom(&psx_pad_spec, m->psx_mapping_path, p.guid)) {
            name = pad_display_name(padmap_pad_name(&psx_pad_spec, m->psx_mapping_path, p.guid), p.guid);
        } else {
            name = pad_display_name(p.display_name, p.guid);
            if (const ConnectedPad* pad = pad_with_guid(pads, count, p.guid)) {
                name = pad->name;
                set(p.display_name, pad->name);
                m->labels.device_id[q - 1] = pad->device_id;
            }
        }
        padmap_save_pad(&psx_pad_spec, m->psx_mapping_path, p.guid, name.c_str(),
                        padmap_name_custom(&psx_pad_spec, m->psx_mapping_path, p.guid), std::clamp(p.deadzone, 0, 100));
    }
}

// Takes a 0-based index, unlike the other functions here, and refreshes player index + 1.
void binds_psx_apply_pad_profile(BindingModel* m, int player_index) {
    if (!profile_is(m, "psx") || player_index < 0 || player_index >= BIND_PLAYERS) return;
    BindingPlayer& p = m->players[player_index];
    if (!p.guid[0]) return;
    const std::string stored = padmap_pad_name(&psx_pad_spec, m->psx_mapping_path, p.guid);
    if (!placeholder(stored)) set(p.display_name, stored);
    // The deadzone is always replaced from the mapping, while the name is replaced only when the
    // stored one is not a placeholder.
    p.deadzone = padmap_deadzone(&psx_pad_spec, m->psx_mapping_path, p.guid);
    binds_refresh_player(m, player_index + 1);
}

void binds_psx_save_pad_profile(BindingModel* m, int player) {
    if (!profile_is(m, "psx")) return;
    save_profile(m, player, &psx_pad_spec, m->psx_mapping_path);
    binds_refresh_player(m, player);
}

void binds_n64_save_pad_profile(BindingModel* m, int player) {
    if (!profile_is(m, "n64")) return;
    save_profile(m, player, &n64_pad_spec, m->n64_mapping_path);
    binds_refresh_labels(m);
}

void binds_psx_rename_pad(BindingModel* m, int player, const char* name) {
    if (profile_is(m, "psx")) rename_pad(m, player, &psx_pad_spec, m->psx_mapping_path, name);
}

void binds_n64_rename_pad(BindingModel* m, int player, const char* name) {
    if (profile_is(m, "n64")) rename_pad(m, player, &n64_pad_spec, m->n64_mapping_path, name);
}

void binds_psx_delete_pad(BindingModel* m, int player) {
    if (profile_is(m, "psx")) delete_pad(m, player, &psx_pad_spec, m->psx_mapping_path);
}

void binds_n64_delete_pad(BindingModel* m, int player) {
    if (profile_is(m, "n64")) delete_pad(m, player, &n64_pad_spec, m->n64_mapping_path);
}

// Reads the PSX mapping file whatever the profile is.
int binds_psx_saved_pad_count(BindingModel* m) { return padmap_profile_count(&psx_pad_spec, m->psx_mapping_path); }

// Copies the i-th saved pad's guid and name, each truncated to its buffer; a null or zero-size
// buffer is skipped. Returns false once i passes the last saved pad.
bool binds_psx_saved_pad(BindingModel* m, int i, char* guid, size_t guid_size, char* name, size_t name_size) {
    std::string g, n;
    if (!padmap_saved_pad(&psx_pad_spec, m->psx_mapping_path, i, &g, &n)) return false;
    if (guid && guid_size) std::snprintf(guid, guid_size, "%s", g.c_str());
    if (name && name_size) std::snprintf(name, name_size, "%s", n.c_str());
    return true;
}

bool binds_psx_pad_named(BindingModel* m, const char* guid) {
    return guid && *guid && padmap_name_custom(&psx_pad_spec, m->psx_mapping_path, guid);
}

bool binds_psx_save_keys(BindingModel* m, int player) {
    if (!profile_is(m, "psx")) return true;
    const char* file = binds_file_path(m);
    // errno is cleared so that binds_note_write does not report a stale error.
    errno = 0;
    const bool ok = binds_note_write(m, psx_keybinds_save(file), file);
    binds_refresh_player(m, player);
    return ok;
}

bool binds_nes_reset_camera(BindingModel* m) {
    // Ignored calls return true, as no write failed.
    if (!profile_is(m, "nes") || m->host_managed) return true;
    const char* file = binds_file_path(m);
    errno = 0;
    const bool ok = binds_note_write(m, nes_keybinds_reset_camera(file), file);
    binds_nes_camera_labels(m);
    return ok;
}

// Saved Controls replace [GamepadMap] Controls for player 1 or ControlsP2 for player 2. A missing
// Deadzone gives 10; a saved one is parsed with atoi and clamped, so "150" gives 100 and text that
// is not a number gives 0.
void binds_snes_apply_pad_profile(BindingModel* m, int player) {
    if (!profile_is(m, "snes") || player < 1 || player > 2) return;
    BindingPlayer& p = player_at(m, player);
    if (!p.guid[0]) return;
    const char* config = config_of(m);
    std::string value;
    if (snes_pad_profile_get(config, p.guid, "Controls", &value))
        ini_set_key(config, "GamepadMap", player == 1 ? "Controls" : "ControlsP2", value.c_str());
    int deadzone = SNES_DEFAULT_DEADZONE;
    if (snes_pad_profile_get(config, p.guid, "Deadzone", &value)) deadzone = std::clamp(std::atoi(value.c_str()), 0, 100);
    p.deadzone = deadzone;
    if (snes_pad_profile_get(config, p.guid, "Name", &value)) set(p.display_name, value);
    binds_refresh_player(m, player);
}

void binds_snes_save_pad_profile(BindingModel* m, int player) {
    if (!profile_is(m, "snes") || player < 1 || player > 2) return;
    const BindingPlayer& p = player_at(m, player);
    if (!p.guid[0]) return;
    const char* config = config_of(m);
    const snes_pad_tokens tokens = snes_pad_tokens_read(config, player - 1);
    std::string controls;
    // Tokens are joined with ", ", so three tokens A, B and X give "A, B, X", which is then cut to
    // SNES_CONTROLS_MAX characters.
    for (int i = 0; i < SNES_PAD_TOKENS; ++i) controls += (i ? ", " : "") + tokens.token[i];
    snes_pad_profile_set(config, p.guid, "Controls", controls.substr(0, SNES_CONTROLS_MAX).c_str());
    snes_pad_profile_set(config, p.guid, "Deadzone", std::to_string(std::clamp(p.deadzone, 0, 100)).c_str());
    // An empty display name leaves any saved Name as it was.
    if (p.display_name[0]) snes_pad_profile_set(config, p.guid, "Name", p.display_name);
}

void binds_snes_rename_pad(BindingModel* m, int player, const char* name) {
    if (!profile_is(m, "snes") || player < 1 || player > 2 || !name || !*name) return;
    BindingPlayer& p = player_at(m, player);
    if (!p.guid[0]) return;
    snes_pad_profile_set(config_of(m), p.guid, "Name", name);
    // NameCustom is set to "1" alongside the name, and deleting the profile sets it back to "0".
    snes_pad_profile_set(config_of(m), p.guid, "NameCustom", "1");
    set(p.display_name, name);
}

void binds_snes_delete_pad_profile(BindingModel* m, int player) {
    if (!profile_is(m, "snes") || player < 1 || player > 2) return;
    const BindingPlayer& p = player_at(m, player);
    if (!p.guid[0]) return;
    // The profile's keys are blanked rather than removed. Unlike the PSX and N64 delete, players
    // keep their source, guid and name.
    for (const char* key : {"Controls", "Name", "Deadzone"}) snes_pad_profile_set(config_of(m), p.guid, key, "");
    snes_pad_profile_set(config_of(m), p.guid, "NameCustom", "0");
}

void binds_snes_sync_pads(BindingModel* m, const ConnectedPad* pads, int count) {
    if (!profile_is(m, "snes")) return;
    for (int q = 1; q <= 2; ++q) {
        BindingPlayer& p = player_at(m, q);
        // Only gamepad players without a guid are assigned, and only while pads are connected.
        if (!on_pad(p) || p.guid[0] || count <= 0) continue;
        // 3 - q is the other one of players 1 and 2.
        const BindingPlayer& other = player_at(m, 3 - q);
        for (int i = 0; i < count; ++i) {
            if (!pads[i].guid[0] || (on_pad(other) && std::strcmp(other.guid, pads[i].guid) == 0)) continue;
            set_source(m, q, BIND_SOURCE_GAMEPAD, pads[i].device_id, pads[i].name, pads[i].guid);
            // The pad's saved profile, if any, is applied right away, setting controls, deadzone
            // and name.
            binds_snes_apply_pad_profile(m, q);
            break;
        }
    }
    for (int q = 1; q <= 2; ++q) {
        BindingPlayer& p = player_at(m, q);
        if (!on_pad(p) || !p.guid[0]) continue;
        std::string name;
        // A saved Name wins. Otherwise the connected pad's name is used, and only that branch
        // updates the device id.
        if (snes_pad_profile_get(config_of(m), p.guid, "Name", &name)) {
            set(p.display_name, name);
        } else if (const ConnectedPad* pad = pad_with_guid(pads, count, p.guid)) {
            set(p.display_name, pad->name);
            m->labels.device_id[q - 1] = pad->device_id;
        }
    }
}
