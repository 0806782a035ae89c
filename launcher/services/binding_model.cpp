// Controller-binding model: dispatch to the per-console stores and labels.
#include "launcher/services/binding_model.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/services/binding_files.h"
#include "launcher/services/config_bindings.h"
#include "launcher/services/key_names.h"
#include "launcher/services/padmap.h"

namespace {

// Console families that profile_of maps the profile id onto. SNES and GBA have their own values
// but take the default branches of the switches below, which share the generic keybinds store: GBA
// only narrows the row table, and SNES adds config.ini pad tokens.
enum profile { PSX, N64, NES, SNES, GENESIS, GB, GBA, GENERIC };

// Exact, case-sensitive match. A null model or an unknown id gives GENERIC, and both "gb" and
// "gbc" give GB.
profile profile_of(const BindingModel* m) {
    const std::string id = m ? m->profile_id : "";
    if (id == "psx") return PSX;
    if (id == "n64") return N64;
    if (id == "nes") return NES;
    if (id == "snes") return SNES;
    if (id == "genesis") return GENESIS;
    if (id == "gb" || id == "gbc") return GB;
    if (id == "gba") return GBA;
    return GENERIC;
}

// Generic keybinds.ini index of each row: up down left right a b x y l r start select.
constexpr int GENERIC_ROWS[] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
// "gba": up down left right a b l r start select.
constexpr int GBA_ROWS[] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};

// GBA has no x/y rows, so it shows 10 rows against 12. Every row later passed to generic_index
// must be below this count, since the tables are indexed without a check.
int generic_row_count(profile p) { return p == GBA ? 10 : 12; }
// Maps a page row to its keybinds.ini index: generic row 6 is x, giving index 2, while GBA row 6
// is l, giving index 4.
int generic_index(profile p, int row) { return p == GBA ? GBA_ROWS[row] : GENERIC_ROWS[row]; }

template <size_t N>
void cell(char (&c)[N], const std::string& text) {
    // snprintf into the whole array keeps the copy NUL-terminated and cuts longer text, so a
    // BIND_CELL label holds at most 31 characters.
    std::snprintf(c, N, "%s", text.c_str());
}

bool player_ok(int player, int last = BIND_PLAYERS) { return player >= 1 && player <= last; }

const BindingPlayer& player_of(const BindingModel* m, int player) { return m->players[player - 1]; }

// Both conditions are needed because the mapping-file lookups take the guid, so a gamepad player
// with an empty guid has nothing to look up.
bool on_pad_with_guid(const BindingModel* m, int player) {
    const BindingPlayer& p = player_of(m, player);
    return p.input_source == BIND_SOURCE_GAMEPAD && p.guid[0];
}

const char* config_of(const BindingModel* m) { return m->config_path[0] ? m->config_path : "config.ini"; }

}  // namespace

bool binds_profile_is_gb(const BindingModel* m) { return profile_of(m) == GB; }

// An explicit binding_path overrides the profile default, and SNES, GBA and generic profiles fall
// to keybinds.ini. The result points either into the model or at a string literal, so it follows
// any later rewrite of binding_path.
const char* binds_file_path(const BindingModel* m) {
    if (m->binding_path[0]) return m->binding_path;
    switch (profile_of(m)) {
    case PSX:
    case NES: return "keybinds.ini";
    case N64: return "input.cfg";
    case GENESIS: return "settings.ini";
    case GB: return "runtime_prefs.ini";
    default: return "keybinds.ini";
    }
}

// The paths are stored first because binds_file_path and config_of read them from the model; a
// null path is kept as empty, which selects the default. The stores are loaded before any label is
// filled, since the refresh calls read those stores.
void binds_load_all(BindingModel* m, const char* config_path, const char* binding_path) {
    std::snprintf(m->config_path, sizeof m->config_path, "%s", config_path ? config_path : "");
    std::snprintf(m->binding_path, sizeof m->binding_path, "%s", binding_path ? binding_path : "");
    const char* file = binds_file_path(m);
    // Both mapping paths are derived for every profile: input.ini sits beside the binding file
    // when that profile is active, and beside the default name otherwise, so the pad functions
    // always have a path.
    cell(m->psx_mapping_path, path_sibling(profile_of(m) == PSX ? file : "keybinds.ini", "input.ini"));
    cell(m->n64_mapping_path, path_sibling(profile_of(m) == N64 ? file : "input.cfg", "input.ini"));
    switch (profile_of(m)) {
    case PSX:
        psx_keybinds_load(file);
        padmap_reload(&psx_pad_spec, m->psx_mapping_path);
        for (int p = 1; p <= BIND_PLAYERS; ++p) {
            BindingPlayer& pl = m->players[p - 1];
            const std::string name = pl.display_name;
            // Only placeholder names, empty or "Gamepad", are replaced. The name stored in the
            // mapping file wins; otherwise pad_display_name derives one from the current name and
            // the guid.
            if (on_pad_with_guid(m, p) && (name.empty() || name == "Gamepad")) {
                const std::string stored = padmap_pad_name(&psx_pad_spec, m->psx_mapping_path, pl.guid);
                cell(pl.display_name, !stored.empty() ? stored : pad_display_name(name, pl.guid));
            }
        }
        break;
    case N64:
        n64_input_reload(file);
        padmap_reload(&n64_pad_spec, m->n64_mapping_path);
        break;
    case NES:
        // A host-managed NES reads no file. Each Zapper flag is on when its settings field is 0 or
        // more, so -1 gives false and 0 gives true.
        if (m->host_managed) {
            m->zapper_mouse = m->settings_zapper_mouse >= 0;
            m->zapper_crosshair = m->settings_zapper_crosshair >= 0;
        } else {
            binds_nes_load(file);
            nes_zapper_get(file, &m->zapper_mouse, &m->zapper_crosshair);
        }
        break;
    case GENESIS: genesis_input_reload(file); break;
    case GB: gb_prefs_load(file); break;
    default: keybinds_generic_load(m->binding_path); break;  // beside the given binding file, else the working folder
    }
    binds_refresh_labels(m);
    binds_nes_camera_labels(m);
    std::string hotkeys[HOTKEY_COUNT];
    hotkeys_load_keymap(config_of(m), hotkeys);
    for (int i = 0; i < HOTKEY_COUNT; ++i) cell(m->labels.hotkey[i], hotkeys[i]);
}

// Rewrites one player's label cells from the stores as they now stand. A null model or a player
// outside 1..8 does nothing, and rows past the profile's count keep whatever text they had.
void binds_refresh_player(BindingModel* m, int player) {
    if (!m || !player_ok(player)) return;
    const profile p = profile_of(m);
    const char* file = binds_file_path(m);
    const int i = player - 1;
    BindingLabels& l = m->labels;
    const BindingPlayer& pl = m->players[i];
    switch (p) {
    case PSX:
        for (int r = 0; r < PSX_ACTIONS; ++r) {
            // PSX players above PSX_PLAYERS have no keyboard rows, so their key cells show the
            // name for code 0. Their pad cells still come from the mapping file by guid.
            const bool in_file = player <= PSX_PLAYERS;
            cell(l.key_primary[i][r], binds_key_name(in_file ? psx_keybinds_get(file, i, r, 0) : 0));
            cell(l.key_alternate[i][r], binds_key_name(in_file ? psx_keybinds_get(file, i, r, 1) : 0));
            cell(l.pad[i][r], padmap_binding_text(&psx_pad_spec, m->psx_mapping_path, pl.guid, r));
        }
        break;
    case NES:
        if (m->host_managed) return;
        for (int r = 0; r < NES_BUTTONS; ++r)
            cell(l.key_primary[i][r], binds_key_name(player <= NES_PLAYERS ? nes_keybinds_get(file, i, r) : 0));
        break;
    case GENESIS:
        for (int r = 0; r < GENESIS_ACTIONS; ++r) {
            cell(l.key_primary[i][r], binds_key_name(genesis_key_get(file, i, r)));
            const genesis_pad_binding b = genesis_pad_get(file, i, r);
            cell(l.pad[i][r], pad_input_name(b.kind, b.index, b.direction));
        }
        break;
    case GB:
        if (player != 1) return;
        for (int r = 0; r < GB_BUTTONS; ++r) {
            cell(l.key_primary[0][r], binds_key_name(gb_prefs_get(file, r, 0)));
            cell(l.key_alternate[0][r], binds_key_name(gb_prefs_get(file, r, 1)));
        }
        break;
    case N64:
        for (int r = 0; r < N64_INPUTS; ++r) {
            int kind = 0, code = 0;
            // Every player reads the same entries (second argument 0), so all players' key cells
            // show identical bindings. Only the pad cells differ, by guid.
            n64_input_get(file, 0, r, 0, &kind, &code);
            cell(l.key_primary[i][r], n64_binding_label(kind, code));
            n64_input_get(file, 0, r, 1, &kind, &code);
            cell(l.key_alternate[i][r], n64_binding_label(kind, code));
            cell(l.pad[i][r], padmap_binding_text(&n64_pad_spec, m->n64_mapping_path, pl.guid, r));
        }
        break;
    default: {
        // This default branch also serves SNES and GBA. Only players 1 and 2 are labelled, and
        // keybinds_generic_get takes the 1-based player.
        if (player > 2) return;
        for (int r = 0; r < generic_row_count(p); ++r)
            cell(l.key_primary[i][r], binds_key_name(keybinds_generic_get(player, generic_index(p, r))));
        if (p == SNES) {
            const snes_pad_tokens rows = snes_pad_tokens_rows(config_of(m), i);
            for (int r = 0; r < SNES_PAD_TOKENS; ++r) cell(l.pad[i][r], snes_pad_token_label(rows.token[r]));
        }
        break;
    }
    }
}

void binds_refresh_labels(BindingModel* m) {
    for (int p = 1; p <= BIND_PLAYERS; ++p) binds_refresh_player(m, p);
}

void binds_nes_camera_labels(BindingModel* m) {
    if (!m || profile_of(m) != NES || m->host_managed) return;
    for (int a = 0; a < NES_CAMERA_KEYS; ++a) cell(m->labels.camera[a], binds_key_name(nes_camera_get(binds_file_path(m), a)));
}

// On success this clears write_error. On failure it writes a message naming the file and the errno
// text, or a fixed phrase when errno is 0, cut to fit 256 bytes. The flag comes back unchanged so
// callers can return it directly.
bool binds_note_write(BindingModel* m, bool written, const char* file) {
    if (written)
        m->write_error[0] = 0;
    else
        cell(m->write_error, std::string("Could not save ") + file + " (" +
                                 (errno ? std::strerror(errno) : "it cannot be read or written") + "); the change was undone.");
    return written;
}

namespace {

// Runs one binding-file write and records its outcome.
template <class Write>
bool saved(BindingModel* m, const char* file, Write write) {
    // Cleared first so that a failure which sets no errno shows the fixed phrase rather than the
    // code left by some earlier call.
    errno = 0;
    const bool written = write();
    return binds_note_write(m, written, file);
}

// The gamepad mapping file's store as it is now, for padmap_put_back.
PadBindStore pad_snapshot(const PadBindSpec* spec, const char* map) {
    const PadBindStore* store = padmap_load(spec, map);
    return store ? *store : PadBindStore{};
}

}  // namespace

bool binds_nes_set_camera_key(BindingModel* m, int action, int code) {
    if (!m || profile_of(m) != NES || m->host_managed || action < 0 || action >= NES_CAMERA_KEYS) return true;
    const char* file = binds_file_path(m);
    const bool ok = saved(m, file, [&] { return nes_camera_set(file, action, code); });
    binds_nes_camera_labels(m);
    return ok;
}

// Only PSX and GB keep two key columns. Column 1 picks the alternate slot and any other value
// picks the primary; every other profile returns true with nothing written.
bool binds_set_key_slot(BindingModel* m, int player, int row, int column, int code) {
    if (!m || !player_ok(player)) return true;
    const char* file = binds_file_path(m);
    const int slot = column == 1 ? 1 : 0;
    bool ok = true;
    switch (profile_of(m)) {
    case PSX:
        if (player > PSX_PLAYERS || row < 0 || row >= PSX_ACTIONS) return true;
        ok = saved(m, file, [&] { return psx_keybinds_set(file, player - 1, row, slot, code); });
        binds_refresh_player(m, player);
        break;
    case GB:
        if (player != 1 || row < 0 || row >= GB_BUTTONS) return true;
        ok = saved(m, file, [&] { return gb_prefs_set(file, row, slot, code); });
        binds_refresh_player(m, 1);
        break;
    default: break;
    }
    return ok;
}

bool binds_set_key(BindingModel* m, int player, int row, int code) {
    if (!m || !player_ok(player)) return true;
    const profile p = profile_of(m);
    const char* file = binds_file_path(m);
    const int i = player - 1;
    bool ok = true;
    switch (p) {
    case PSX:
    case GB: return binds_set_key_slot(m, player, row, 0, code);
    case N64:
        if (row < 0 || row >= N64_INPUTS) return true;
        // The key always goes into the shared entries (second argument 0), and code 0 is stored as
        // N64_NONE. All players are relabelled because they all read those same entries.
        ok = saved(m, file, [&] { return n64_input_set(file, 0, row, 0, code ? N64_KEY : N64_NONE, code); });
        binds_refresh_labels(m);
        break;
    case NES:
        if (m->host_managed || player > NES_PLAYERS || row < 0 || row >= NES_BUTTONS) return true;
        ok = saved(m, file, [&] { return nes_keybinds_set(file, i, row, code); });
        binds_refresh_player(m, player);
        break;
    case GENESIS:
        if (player > 2 || row < 0 || row >= GENESIS_ACTIONS) return true;
        ok = saved(m, file, [&] { return genesis_key_set(file, i, row, code); });
        binds_refresh_player(m, player);
        break;
    default:
        if (player > 2 || row < 0 || row >= generic_row_count(p)) return true;
        // Generic writes go to keybinds_generic_path(), which is also the file named in any error
        // message, rather than to binds_file_path.
        ok = saved(m, keybinds_generic_path(), [&] { return keybinds_generic_set(player, generic_index(p, row), code); });
        binds_refresh_player(m, player);
        break;
    }
    return ok;
}

bool binds_set_pad_input(BindingModel* m, int player, int row, int kind, int index, int direction) {
    if (!m || !player_ok(player)) return true;
    const profile p = profile_of(m);
    const int i = player - 1;
    BindingPlayer& pl = m->players[i];
    bool ok = true;
    switch (p) {
    case PSX:
    case N64: {
        const PadBindSpec* spec = p == PSX ? &psx_pad_spec : &n64_pad_spec;
        const char* map = p == PSX ? m->psx_mapping_path : m->n64_mapping_path;
        if (row < 0 || row >= spec->action_count || !pl.guid[0]) return true;
        // Taken before any write, so a failure at either step below can restore the mapping store.
        const PadBindStore before = pad_snapshot(spec, map);
        ok = saved(m, map, [&] {
            // The pad is recorded under its guid and current display name before its binding is
            // set, and && skips the binding when that first step fails.
            return padmap_update_pad(spec, map, pl.guid, pl.display_name, -1) &&
                   padmap_set_binding(spec, map, pl.guid, row, kind, index, direction);
        });
        if (ok && p == N64) {
            // input.cfg gets the same binding. A button becomes N64_BUTTON, an axis becomes
            // N64_AXIS_NEG or N64_AXIS_POS by the sign of its direction, and anything else becomes
            // N64_NONE. For example, axis 2 with direction -1 is written as N64_AXIS_NEG with
            // value 2.
            const int n64_kind = kind == PAD_INPUT_BUTTON ? N64_BUTTON
                                 : kind == PAD_INPUT_AXIS ? (direction < 0 ? N64_AXIS_NEG : N64_AXIS_POS)
                                                          : N64_NONE;
            const char* file = binds_file_path(m);
            ok = saved(m, file, [&] { return n64_input_set(file, 1, row, 0, n64_kind, index); });
        }
        // input.ini keeps no part of a change that was not saved whole.
        if (!ok) padmap_put_back(spec, before);
        cell(m->labels.pad[i][row], padmap_binding_text(spec, map, pl.guid, row));
        break;
    }
    case GENESIS: {
        if (player > 2 || row < 0 || row >= GENESIS_ACTIONS) return true;
        const char* file = binds_file_path(m);
        ok = saved(m, file, [&] { return genesis_pad_set(file, i, row, kind, index, direction); });
        binds_refresh_player(m, player);
        break;
    }
    case SNES: {
        if (player > 2 || row < 0 || row >= SNES_PAD_TOKENS) return true;
        std::string_view token;
        if (!snes_pad_token_for(kind, index, direction, &token)) return true;  // no token for it: nothing changes
        const char* config = config_of(m);
        ok = saved(m, config, [&] { return snes_pad_token_set(config, i, row, kind, index, direction, nullptr); });
        cell(m->labels.pad[i][row], snes_pad_token_label(snes_pad_tokens_rows(config, i).token[row]));
        break;
    }
    default: break;
    }
    return ok;
}

bool binds_n64_set_input(BindingModel* m, int player, int row, int column, int kind, int value) {
    if (!m || profile_of(m) != N64 || !player_ok(player) || row < 0 || row >= N64_INPUTS) return true;
    // Only non-key inputs of a gamepad player go to the pad entries (1). Keys always go to the
    // keyboard entries (0), whatever the player's source.
    const int device = kind != N64_KEY && player_of(m, player).input_source == BIND_SOURCE_GAMEPAD ? 1 : 0;
    const char* file = binds_file_path(m);
    const bool ok = saved(m, file, [&] { return n64_input_set(file, device, row, column == 1 ? 1 : 0, kind, value); });
    binds_refresh_labels(m);
    return ok;
}

bool binds_reset_player(BindingModel* m, int player) {
    if (!m || !player_ok(player)) return true;
    const profile p = profile_of(m);
    const char* file = binds_file_path(m);
    const int i = player - 1;
    const BindingPlayer& pl = m->players[i];
    bool ok = true;
    switch (p) {
    case PSX:
        // A player with a guid has its pad mapping reset, even when that player is now on the
        // keyboard. Otherwise keyboard rows are reset for players within PSX_PLAYERS, and any
        // other player gets true with nothing written.
        if (pl.guid[0])
            ok = saved(m, m->psx_mapping_path, [&] { return padmap_reset_pad(&psx_pad_spec, m->psx_mapping_path, pl.guid); });
        else if (player <= PSX_PLAYERS)
            ok = saved(m, file, [&] { return psx_keybinds_reset_player(file, i); });
        binds_refresh_player(m, player);
        break;
    case N64:
        if (on_pad_with_guid(m, player)) {
            const char* map = m->n64_mapping_path;
            const PadBindStore before = pad_snapshot(&n64_pad_spec, map);
            ok = saved(m, map, [&] { return padmap_reset_pad(&n64_pad_spec, map, pl.guid); });
            // input.cfg's pad entries are reset only after the mapping reset has succeeded. A
            // failure at either step restores the mapping snapshot.
            if (ok) ok = saved(m, file, [&] { return n64_input_reset_device(file, 1); });
            if (!ok) padmap_put_back(&n64_pad_spec, before);
        } else {
            // Every player's key cells read these device 0 entries, so this resets them for
            // everyone, and the full relabel below follows.
            ok = saved(m, file, [&] { return n64_input_reset_device(file, 0); });
        }
        binds_refresh_labels(m);
        break;
    case NES:
        if (m->host_managed || player > NES_PLAYERS) return true;
        ok = saved(m, file, [&] { return nes_keybinds_reset_player(file, i); });
        binds_refresh_player(m, player);
        break;
    case GENESIS:
        if (player > 2) return true;
        ok = saved(m, file, [&] { return genesis_input_reset_player(file, i); });
        binds_refresh_player(m, player);
        break;
    case GB:
        if (player != 1) return true;
        ok = saved(m, file, [&] { return gb_prefs_reset(file); });
        binds_refresh_player(m, 1);
        break;
    default:
        if (player > 2) return true;
        if (p == SNES) {
            // config.ini's pad tokens first: they are put back if keybinds.ini fails.
            const char* config = config_of(m);
            const snes_pad_tokens before = snes_pad_tokens_read(config, i);
            ok = saved(m, config, [&] { return snes_pad_tokens_reset(config, i); });
            // keybinds.ini is reset only after config.ini has succeeded. If keybinds.ini then
            // fails, the saved tokens are written back and the result is false.
            if (ok && !saved(m, keybinds_generic_path(), [&] { return keybinds_generic_reset_player(player); })) {
                ok = false;
                snes_pad_tokens_write(config, i, before);
            }
        } else {
            ok = saved(m, keybinds_generic_path(), [&] { return keybinds_generic_reset_player(player); });
        }
        binds_refresh_player(m, player);
        break;
    }
    return ok;
}
