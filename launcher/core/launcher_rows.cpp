// The settings rows of every profile: setters, cyclers, toggles, their labels,
// the prompts, the first-run setup's finish and the capture sequence of
// "Map All Bindings". Rows a descriptor does not offer do nothing.
//
// Index
//   [SECTION] Setters
//   [SECTION] Cyclers
//   [SECTION] Toggles
//   [SECTION] Labels and queries
//   [SECTION] Prompts and first-run setup
//   [SECTION] Capture sequences and the keyboard player
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_model.h"
#include "launcher/services/binding_files.h"

namespace {

// Clamps v into the inclusive range [lo, hi]. Callers that pass count - 1 as hi check first that
// count is above zero.
int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// The value after `v` in a cycle, or `fallback` when `v` is not in it.
int32_t next_in(int32_t v, std::initializer_list<int32_t> cycle, int32_t fallback) {
    // The search is linear, and the first match wins. A value that appears more than once in a
    // cycle therefore always advances from its first position.
    const int32_t* list = cycle.begin();
    const size_t n = cycle.size();
    for (size_t i = 0; i < n; ++i)
        if (list[i] == v) return list[(i + 1) % n];
    return fallback;
}

// Used by the labels so that a stored value outside its cycle is shown as a default instead of as
// the raw number.
bool in_list(int32_t v, std::initializer_list<int32_t> list) { return std::find(list.begin(), list.end(), v) != list.end(); }

// Formatted labels live in a small ring, so a page may hold a few at once
// within one frame.
char* label_buffer() {
    // The ring has eight slots of 64 bytes each. A returned pointer stays valid only until eight
    // more labels have been formatted on the same thread. thread_local keeps threads from
    // overwriting each other's slots.
    thread_local char ring[8][64];
    thread_local unsigned next = 0;
    // When the unsigned counter overflows, it still lands on the right slot, because 2^32 is a
    // multiple of 8.
    return ring[next++ % 8];
}

// True only when a profile is loaded and its id is exactly "psx". Multitap and Map All Bindings
// are gated on this.
bool is_psx(const LauncherModel* m) { return m->profile && !std::strcmp(m->profile->id, "psx"); }

void copy_trimmed(char* out, size_t size, const char* text) {
    // A null text yields an empty string. The buffer must have a size of at least 1.
    if (!text) {
        out[0] = 0;
        return;
    }
    while (*text && std::isspace(static_cast<unsigned char>(*text))) ++text;
    size_t len = std::strlen(text);
    while (len && std::isspace(static_cast<unsigned char>(text[len - 1]))) --len;
    // Leading and trailing whitespace is trimmed, and the result is cut to size - 1 so the
    // terminator fits. For example, "  US \n" with a size of 8 becomes "US".
    len = std::min(len, size - 1);
    std::memcpy(out, text, len);
    out[len] = 0;
}

// Without a profile list, a keyboard player's pad type is 2 and a gamepad's 1.
void pad_type_follows_source(LauncherModel* m, int p) {
    // Applies only when pad types come from the profile and the profile lists none. With a
    // non-empty list, the choice is left to launcher_set_pad_type. Input sources other than 1 and
    // 2 leave pad_type untouched.
    if (!m->desc.pad_types_offered || !m->desc.pad_types_from_profile || !m->profile || m->profile->pad_type_count != 0)
        return;
    if (m->settings.input_source[p] == 1) m->settings.pad_type[p] = 2;
    else if (m->settings.input_source[p] == 2) m->settings.pad_type[p] = 1;
}

bool has_renderer_ids(const GameDescriptor& g) { return g.renderer_ids != nullptr; }
// Names count as their own mode only when there is no id table. A descriptor with both is handled
// by id, and its names serve as display labels for those ids.
bool has_renderer_names(const GameDescriptor& g) { return !g.renderer_ids && g.renderer_names && g.renderer_count > 0; }

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Setters
//-----------------------------------------------------------------------------

void launcher_sync_renderer_name(LauncherModel* m) {
    // Called after every change to renderer_index, so renderer_id always names the id at that
    // index. It becomes empty when there is no id table or the index is out of range.
    if (!m) return;
    const GameDescriptor& g = m->desc;
    const int32_t i = m->settings.renderer_index;
    // The unsigned comparison is reached only after i >= 0 has been checked, so a negative index
    // cannot wrap into a large valid-looking one.
    const bool valid = g.renderer_ids && i >= 0 && uint32_t(i) < g.renderer_count;
    launcher_copy_text(m->settings.renderer_id, sizeof m->settings.renderer_id, valid ? g.renderer_ids[i] : "");
}

void launcher_set_run_ahead(LauncherModel* m, int32_t frames) {
    // Clamped to 0–4 frames, so 7 becomes 4. Ignored when the descriptor does not offer run-ahead.
    if (m && m->desc.run_ahead_offered) m->settings.run_ahead = clamp(frames, 0, 4);
}

void launcher_set_scanline_strength(LauncherModel* m, int32_t strength) {
    // Never stores 0. launcher_toggle_scanlines treats a stored 0 as unset and replaces it with
    // 50.
    if (m && m->desc.scanlines_offered) m->settings.scanline_strength = clamp(strength, 1, 100);
}

void launcher_set_gyro_sensitivity(LauncherModel* m, float value) {
    // Clamped to 0.25–4.0. Values outside the range are pulled in rather than rejected.
    if (m && m->desc.gyro_offered) m->settings.gyro_sensitivity = std::clamp(value, 0.25f, 4.0f);
}

void launcher_set_mouse_sensitivity(LauncherModel* m, float value) {
    // Applies whatever the descriptor offers, clamped to 0.01–0.5.
    if (m) m->settings.mouse_sensitivity = std::clamp(value, 0.01f, 0.5f);
}

void launcher_set_mouse_button(LauncherModel* m, int32_t button, int32_t value) {
    // Only buttons 0–2 are accepted. Any negative value is normalised to -1, and other values are
    // stored as given.
    if (m && button >= 0 && button <= 2) m->settings.mouse_buttons[button] = value < 0 ? -1 : value;
}

void launcher_set_vsync_mode(LauncherModel* m, int32_t mode) {
    // Modes outside 1–3 are ignored rather than clamped. launcher_vsync_label reads 2 as Off and 3
    // as Adaptive.
    if (m && m->desc.vsync_row && mode >= 1 && mode <= 3) m->settings.vsync_mode = mode;
}

void launcher_select_renderer(LauncherModel* m, int32_t index) {
    if (!m || !m->desc.renderer_row) return;
    const GameDescriptor& g = m->desc;
    // Two entries are assumed when the descriptor lists neither ids nor names. The labels fall
    // back to "Software" and "OpenGL" for that case.
    int32_t count = 2;
    if (has_renderer_ids(g)) {
        // An id table with a zero count leaves the index untouched. A names table with a zero
        // count falls back to two entries.
        if (g.renderer_count == 0) return;
        count = int32_t(g.renderer_count);
    } else if (g.renderer_names && g.renderer_count > 0) {
        count = int32_t(g.renderer_count);
    }
    // For example, asking for index 5 with three renderers gives 2, and -1 gives 0.
    m->settings.renderer_index = clamp(index, 0, count - 1);
    launcher_sync_renderer_name(m);
}

void launcher_set_audio_device(LauncherModel* m, const char* device) {
    // An empty device string is shown as "(system default)" by launcher_audio_device_label.
    if (m) launcher_copy_text(m->settings.audio_device, sizeof m->settings.audio_device, device);
}

void launcher_set_hd_pack_folder(LauncherModel* m, const char* folder) {
    if (m) launcher_copy_text(m->settings.hd_pack_folder, sizeof m->settings.hd_pack_folder, folder);
}

void launcher_set_msu1_folder(LauncherModel* m, const char* folder) {
    if (m) launcher_copy_text(m->settings.msu1_folder, sizeof m->settings.msu1_folder, folder);
}

void launcher_set_shader_path(LauncherModel* m, const char* path) {
    if (!m || !m->desc.shader_offered) return;
    launcher_copy_text(m->settings.shader_path, sizeof m->settings.shader_path, path);
    // A non-empty path forces output method 2 and renderer index 1. The index is set directly
    // rather than through launcher_select_renderer, and the id is then resynced. Clearing the
    // path, here or through launcher_clear_shader, does not restore the previous output or
    // renderer.
    if (m->settings.shader_path[0]) {
        // Shaders need the OpenGL output and its renderer.
        m->settings.output_method = 2;
        m->settings.renderer_index = 1;
        launcher_sync_renderer_name(m);
    }
}

void launcher_set_solar_country(LauncherModel* m, const char* country) {
    // Country and postal code are stored with surrounding whitespace trimmed.
    if (m && m->desc.solar_offered) copy_trimmed(m->settings.solar_country, sizeof m->settings.solar_country, country);
}

void launcher_set_solar_postal_code(LauncherModel* m, const char* code) {
    if (m && m->desc.solar_offered) copy_trimmed(m->settings.solar_postal_code, sizeof m->settings.solar_postal_code, code);
}

void launcher_set_solar_full_sun(LauncherModel* m, int32_t watts) {
    // Clamped to 300–1200 watts.
    if (m && m->desc.solar_offered) m->settings.solar_full_sun = clamp(watts, 300, 1200);
}

void launcher_set_solar_level(LauncherModel* m, int32_t level) {
    // Clamped to 0–8.
    if (m && m->desc.solar_offered) m->settings.solar_level = clamp(level, 0, 8);
}

void launcher_set_solar_fixed(LauncherModel* m, int32_t fixed) {
    // A clamp to 0–1: any positive value stores 1 and any negative value stores 0.
    if (m && m->desc.solar_offered) m->settings.solar_fixed = clamp(fixed, 0, 1);
}

void launcher_set_pad_type(LauncherModel* m, int32_t player, int32_t type) {
    if (!m || !m->desc.pad_types_offered || !m->desc.pad_types_from_profile || !m->profile) return;
    // Only two pad types are kept. Any player above 1 edits player 1's type, and a negative player
    // edits player 0's.
    const int p = clamp(player, 0, 1);
    int32_t& t = m->settings.pad_type[p];
    // With a profile list, the type is accepted only if it matches a listed id. An unknown id
    // leaves the current type unchanged.
    if (m->profile->pad_type_count > 0) {
        for (int i = 0; i < m->profile->pad_type_count; ++i)
            if (m->profile->pad_types[i].id == type) t = type;
    } else if (m->settings.input_source[p] == 1) {
        if (type == 2) t = 2;
    } else {
        t = clamp(type, 1, 2);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Cyclers
//-----------------------------------------------------------------------------

void launcher_cycle_antialiasing(LauncherModel* m) {
    // Cycles 0, 2, 4, 8 and back to 0. A stray stored value such as 3 restarts at 0; until then
    // the label shows "On".
    if (m) m->settings.antialiasing = next_in(m->settings.antialiasing, {0, 2, 4, 8}, 0);
}

void launcher_cycle_aspect(LauncherModel* m) {
    if (!m) return;
    const GameDescriptor& g = m->desc;
    LauncherSettings& s = m->settings;
    // While the lock is offered and on, the aspect cannot change unless fullscreen_mode is 0.
    if (g.aspect_lock_offered && s.aspect_lock && s.fullscreen_mode != 0) return;
    if (g.aspect_names && g.aspect_count > 0) {
        const int32_t n = int32_t(g.aspect_count);
        // Steps through the descriptor's names with wrap-around. A negative index counts as 0, so
        // it moves to 1, or to 0 when there is only one name.
        s.aspect_index = s.aspect_index < 0 ? 1 % n : (s.aspect_index + 1) % n;
        return;
    }
    // With neither names nor a mask of allowed aspects, the aspect never changes.
    if (!g.allowed_aspect_mask) return;
    int32_t next = s.aspect_index < 0 ? 0 : s.aspect_index + 1;
    while (next > 0 && (next > 2 || !(g.allowed_aspect_mask & (1u << next)))) next = next > 2 ? 0 : next + 1;
    s.aspect_index = next;
}

void launcher_cycle_screen_layout(LauncherModel* m) {
    if (!m || !m->desc.screen_layout_names || m->desc.screen_layout_count == 0) return;
    const int32_t n = int32_t(m->desc.screen_layout_count);
    // The stored index is clamped before stepping. With three layouts, a stray 7 becomes 2 and
    // then wraps to 0.
    m->settings.screen_layout_index = (clamp(m->settings.screen_layout_index, 0, n - 1) + 1) % n;
}

void launcher_cycle_fmv_filter(LauncherModel* m) {
    // Cycles 1–4. Unknown values restart at 1, and the label shows them as "Bicubic".
    if (m && m->desc.fmv_filter_row) m->settings.fmv_filter = next_in(m->settings.fmv_filter, {1, 2, 3, 4}, 1);
}

void launcher_cycle_sample_rate(LauncherModel* m) {
    // 32040 goes to 32000, then 44100, then 48000, then back to 32040. Any other rate jumps to
    // 32000.
    if (m) m->settings.sample_rate = next_in(m->settings.sample_rate, {32040, 32000, 44100, 48000}, 32000);
}

void launcher_cycle_presentation_target(LauncherModel* m) {
    // 0 stands for "Display refresh" in the label. An unknown target jumps to 90.
    if (m) m->settings.presentation_target = next_in(m->settings.presentation_target, {0, 90, 120, 144, 165, 240}, 90);
}

void launcher_cycle_language(LauncherModel* m) {
    if (!m || !m->desc.language_names || m->desc.language_count == 0) return;
    const int32_t n = int32_t(m->desc.language_count);
    // Uses the same clamp-then-wrap stepping as the screen layout.
    m->settings.language_index = (clamp(m->settings.language_index, 0, n - 1) + 1) % n;
}

void launcher_cycle_rewind_buffer(LauncherModel* m) {
    // Cycles 50–200 in steps of 50. Unknown sizes jump to 100, while the label shows them as 50.
    if (m && m->desc.rewind_row) m->settings.rewind_buffer = next_in(m->settings.rewind_buffer, {50, 100, 150, 200}, 100);
}

void launcher_cycle_rewind_interval(LauncherModel* m) {
    if (m && m->desc.rewind_row)
        m->settings.rewind_interval = next_in(m->settings.rewind_interval, {1, 4, 8, 12, 15, 30}, 30);
}

void launcher_cycle_scaling_filter(LauncherModel* m) {
    if (!m || !m->desc.scaling_filter_offered) return;
    LauncherSettings& s = m->settings;
    // Two flags encode three states, cycling Linear, Sharp fractional, Nearest and back to Linear.
    // If both flags are set, this first branch runs and leaves Sharp fractional.
    if (s.linear_filter) {
        s.linear_filter = 0;
        s.sharp_fractional = 1;
    } else if (s.sharp_fractional) {
        s.sharp_fractional = 0;
    } else {
        s.linear_filter = 1;
    }
}

void launcher_cycle_screen_model(LauncherModel* m) {
    if (!m) return;
    // Uses the profile's model count, or four to match the built-in names in
    // launcher_screen_model_label.
    const int32_t n = m->profile && m->profile->screen_model_count > 0 ? m->profile->screen_model_count : 4;
    int32_t& i = m->settings.screen_model_index;
    // A negative index counts as 0, so it moves to 1, or to 0 when there is a single model.
    i = i < 0 ? 1 % n : (i + 1) % n;
}

void launcher_cycle_supersampling(LauncherModel* m) {
    if (!m) return;
    int32_t& v = m->settings.supersampling;
    // Cycles 1, 2, 3, 4 and back to 1. A value of 0 or below jumps to 2, and anything above 4
    // returns to 1.
    v = v < 0 ? 2 : v == 0 ? 2 : v >= 4 ? 1 : v + 1;
}

void launcher_cycle_window_size(LauncherModel* m) {
    // Only the width is cycled. launcher_window_size_label derives the height from the aspect.
    if (m) m->settings.window_width = next_in(m->settings.window_width, {960, 1280, 1600, 1920}, 1280);
}

//-----------------------------------------------------------------------------
// [SECTION] Toggles
//-----------------------------------------------------------------------------

namespace {

// Normalises any non-zero value to 0 and zero to 1. A stored 5, for example, turns off.
void flip(int32_t& v) { v = !v; }

}  // namespace

void launcher_toggle_hd_textures(LauncherModel* m) { if (m && m->desc.hd_texture_row) flip(m->settings.hd_pack_enabled); }
void launcher_toggle_affine_smoothing(LauncherModel* m) {
    if (m && m->desc.affine_smoothing_offered) flip(m->settings.affine_smoothing);
}
void launcher_toggle_frame_blending(LauncherModel* m) {
    if (m && m->desc.frame_blending_offered) flip(m->settings.frame_blending);
}
// This toggle and the ones after it, through mouse invert Y, check no descriptor flag, so they
// flip even when no row is shown.
void launcher_toggle_frame_interpolation(LauncherModel* m) { if (m) flip(m->settings.frame_interpolation); }
void launcher_toggle_perspective_textures(LauncherModel* m) { if (m) flip(m->settings.perspective_textures); }
void launcher_toggle_texture_filter(LauncherModel* m) { if (m) flip(m->settings.texture_filter); }
void launcher_toggle_skip_fmvs(LauncherModel* m) { if (m) flip(m->settings.skip_fmvs); }
void launcher_toggle_hq_spu(LauncherModel* m) { if (m) flip(m->settings.hq_spu); }
void launcher_toggle_rewind(LauncherModel* m) { if (m && m->desc.rewind_row) flip(m->settings.rewind_on); }
void launcher_toggle_mouse_invert_x(LauncherModel* m) { if (m) flip(m->settings.mouse_invert_x); }
void launcher_toggle_mouse_invert_y(LauncherModel* m) { if (m) flip(m->settings.mouse_invert_y); }

void launcher_toggle_scanlines(LauncherModel* m) {
    if (!m || !m->desc.scanlines_offered) return;
    flip(m->settings.scanlines);
    // Turning scanlines on with a strength of 0 stores 50, the same value
    // launcher_scanline_strength reports for out-of-range strengths.
    if (m->settings.scanlines && m->settings.scanline_strength == 0) m->settings.scanline_strength = 50;
}

void launcher_toggle_vsync(LauncherModel* m) {
    // Alternates between 1 (On) and 2 (Off). Adaptive (3) goes to Off.
    if (m && m->desc.vsync_row) m->settings.vsync_mode = m->settings.vsync_mode == 2 ? 1 : 2;
}

void launcher_toggle_virtual_stylus(LauncherModel* m) {
    // The sign carries the state: a value of 0 or above is on. On goes to -1, and off goes to 1.
    if (m && m->desc.virtual_stylus_offered) m->settings.virtual_stylus = m->settings.virtual_stylus < 0 ? 1 : -1;
}

void launcher_toggle_multitap(LauncherModel* m) {
    // Requires a psx profile with more than two players, the same test as
    // launcher_multitap_available.
    if (!m || !is_psx(m) || m->players < 3) return;
    flip(m->settings.multitap);
    // After the flip, current_player is pulled back below launcher_player_count so the page never
    // points past the last player.
    m->current_player = std::min(m->current_player, launcher_player_count(m) - 1);
}

void launcher_toggle_multitap_analog(LauncherModel* m) {
    // Available only while multitap is available and the descriptor's default pad type is not 2.
    if (launcher_multitap_analog_available(m)) flip(m->settings.multitap_analog);
}

namespace {

// Host-managed bindings keep the Zapper switches in the settings (1 on,
// -1 off); otherwise they live in the binding file.
void toggle_zapper(LauncherModel* m, bool crosshair) {
    if (!m || !m->desc.zapper_offered) return;
    if (m->desc.host_managed_bindings) {
        int32_t& v = crosshair ? m->settings.zapper_crosshair : m->settings.zapper_mouse;
        // A value of 0 counts as on and becomes -1, and any negative value becomes 1.
        v = v >= 0 ? -1 : 1;
        return;
    }
    if (!m->desc.keybinds_path || !m->desc.keybinds_path[0]) return;
    bool mouse = false, cross = false;
    // Both switches are read, one is flipped, and both are written back, so the other switch keeps
    // its stored state.
    nes_zapper_get(m->desc.keybinds_path, &mouse, &cross);
    if (crosshair) cross = !cross;
    else mouse = !mouse;
    // errno is cleared before the write so that binds_note_write does not report an errno value
    // left over from earlier calls.
    errno = 0;
    binds_note_write(&m->binds, nes_zapper_set(m->desc.keybinds_path, mouse, cross), m->desc.keybinds_path);
}

}  // namespace

void launcher_toggle_zapper_mouse(LauncherModel* m) { toggle_zapper(m, false); }
void launcher_toggle_zapper_crosshair(LauncherModel* m) { toggle_zapper(m, true); }

//-----------------------------------------------------------------------------
// [SECTION] Labels and queries
//-----------------------------------------------------------------------------

const char* launcher_hotkey_name(int32_t index) {
    // Indexed by hotkey number 0–17. Any other index gives "?".
    static const char* const NAMES[18] = {"Fullscreen",     "Reset",          "Pause",           "Pause (dimmed)",
                                          "Fast-forward",   "Window bigger",  "Window smaller",  "Volume up",
                                          "Volume down",    "FPS readout",    "Toggle renderer", "Solar level up",
                                          "Solar level down", "Resume live solar", "Rewind",     "Save states menu",
                                          "Open launcher",  "Fast-forward toggle"};
    return index >= 0 && index < 18 ? NAMES[index] : "?";
}

const char* launcher_antialiasing_label(const LauncherModel* m) {
    // A null model reads as 0 and shows "Off". Values outside {0, 2, 4, 8} show "On".
    switch (m ? m->settings.antialiasing : 0) {
    case 0: return "Off";
    case 2: return "2x";
    case 4: return "4x";
    case 8: return "8x";
    default: return "On";
    }
}

const char* launcher_aspect_label(const LauncherModel* m) {
    static const char* const NAMES[3] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
    if (!m) return NAMES[0];
    const GameDescriptor& g = m->desc;
    if (g.aspect_names && g.aspect_count > 0)
        return text_or_empty(g.aspect_names[clamp(m->settings.aspect_index, 0, int32_t(g.aspect_count) - 1)]);
    return NAMES[clamp(m->settings.aspect_index, 0, 2)];
}

const char* launcher_audio_device_label(const LauncherModel* m) {
    return m && m->settings.audio_device[0] ? m->settings.audio_device : "(system default)";
}

const char* launcher_screen_layout_label(const LauncherModel* m) {
    if (!m || !m->desc.screen_layout_names || m->desc.screen_layout_count == 0) return "Default";
    const int32_t n = int32_t(m->desc.screen_layout_count);
    // An out-of-range layout index shows the nearest end of the list rather than failing.
    return text_or_empty(m->desc.screen_layout_names[clamp(m->settings.screen_layout_index, 0, n - 1)]);
}

const char* launcher_fmv_filter_label(const LauncherModel* m) {
    // A null model shows "Bicubic", as does any value other than 1–3.
    switch (m ? m->settings.fmv_filter : 4) {
    case 1: return "Nearest";
    case 2: return "Bilinear";
    case 3: return "Sharp";
    default: return "Bicubic";
    }
}

const char* launcher_sample_rate_label(const LauncherModel* m) {
    char* b = label_buffer();
    // A null model shows "0 Hz". The text lives in the label ring.
    std::snprintf(b, 64, "%d Hz", m ? m->settings.sample_rate : 0);
    return b;
}

const char* launcher_presentation_target_label(const LauncherModel* m) {
    const int32_t t = m ? m->settings.presentation_target : 0;
    // Zero means the display's own refresh rate. Any other value is printed as frames per second.
    if (t == 0) return "Display refresh";
    char* b = label_buffer();
    std::snprintf(b, 64, "%d fps", t);
    return b;
}

const char* launcher_language_label(const LauncherModel* m) {
    if (!m || !m->desc.language_names || m->desc.language_count == 0) return "";
    const int32_t n = int32_t(m->desc.language_count);
    return text_or_empty(m->desc.language_names[clamp(m->settings.language_index, 0, n - 1)]);
}

// Matches launcher_select_renderer, except that an id table with a zero count reports 0 renderers
// rather than 2.
int32_t launcher_renderer_count(const LauncherModel* m) {
    if (!m) return 2;
    const GameDescriptor& g = m->desc;
    if (has_renderer_ids(g)) return int32_t(g.renderer_count);
    if (has_renderer_names(g)) return int32_t(g.renderer_count);
    return 2;
}

const char* launcher_renderer_label(const LauncherModel* m, int32_t index) {
    // Without a model, index 0 is "Software" and every other index is "OpenGL".
    if (!m) return index == 0 ? "Software" : "OpenGL";
    const GameDescriptor& g = m->desc;
    if (has_renderer_ids(g)) {
        // In id mode an out-of-range index gives an empty label. A non-empty name is preferred,
        // otherwise the id itself is shown.
        if (index < 0 || uint32_t(index) >= g.renderer_count) return "";
        const char* name = g.renderer_names ? g.renderer_names[index] : nullptr;
        return name && name[0] ? name : text_or_empty(g.renderer_ids[index]);
    }
    // In names mode the index is clamped, so index 9 with three names shows the third.
    if (has_renderer_names(g)) return text_or_empty(g.renderer_names[clamp(index, 0, int32_t(g.renderer_count) - 1)]);
    // Profile names are read at slot 0 for index 0 and at slot 1 for every other index, so such a
    // list needs at least two entries.
    if (m->profile && m->profile->renderer_names) return text_or_empty(m->profile->renderer_names[index == 0 ? 0 : 1]);
    return index == 0 ? "Software" : "OpenGL";
}

const char* launcher_renderer_name(const LauncherModel* m, int32_t index) { return launcher_renderer_label(m, index); }

const char* launcher_renderer_note(const LauncherModel* m) { return m ? text_or_empty(m->desc.renderer_note) : ""; }

bool launcher_has_renderer_choice(const LauncherModel* m) {
    // A choice exists when the row is shown and there is either no id table or an id table with a
    // non-zero count.
    return m && m->desc.renderer_row && (!has_renderer_ids(m->desc) || m->desc.renderer_count > 0);
}

const char* launcher_rewind_buffer_label(const LauncherModel* m) {
    const int32_t v = m ? m->settings.rewind_buffer : 50;
    char* b = label_buffer();
    // Stored sizes outside the cycle are displayed as 50.
    std::snprintf(b, 64, "%d", in_list(v, {50, 100, 150, 200}) ? v : 50);
    return b;
}

const char* launcher_rewind_interval_label(const LauncherModel* m) {
    const int32_t v = m ? m->settings.rewind_interval : 15;
    char* b = label_buffer();
    // Stored intervals outside the cycle are displayed as 15.
    std::snprintf(b, 64, "%d", in_list(v, {1, 4, 8, 12, 15, 30}) ? v : 15);
    return b;
}

const char* launcher_scaling_filter_label(const LauncherModel* m) {
    // Linear wins when both flags are set, matching the order launcher_cycle_scaling_filter tests
    // them.
    if (m && m->settings.sharp_fractional && !m->settings.linear_filter) return "Sharp fractional";
    return m && m->settings.linear_filter ? "Linear" : "Nearest";
}

int32_t launcher_scanline_strength(const LauncherModel* m) {
    const int32_t v = m ? m->settings.scanline_strength : 0;
    // A null model, 0, or anything outside 1–100 reads as 50.
    return v >= 1 && v <= 100 ? v : 50;
}

const char* launcher_screen_model_label(const LauncherModel* m) {
    static const char* const NAMES[4] = {"Raw", "CRT", "Composite", "Trinitron"};
    const int32_t i = m ? m->settings.screen_model_index : 0;
    // The profile's names take precedence, with the index clamped to their count. Otherwise it is
    // clamped to the four built-in names.
    if (m && m->profile && m->profile->screen_model_names && m->profile->screen_model_count > 0)
        return m->profile->screen_model_names[clamp(i, 0, m->profile->screen_model_count - 1)];
    return NAMES[clamp(i, 0, 3)];
}

const char* launcher_supersampling_label(const LauncherModel* m) {
    const int32_t v = m ? m->settings.supersampling : 1;
    // Values of 1 or less show "1x", and 4 or more show "4x".
    if (v <= 1) return "1x";
    if (v >= 4) return "4x";
    return v == 2 ? "2x" : "3x";
}

const char* launcher_texture_filter_label(const LauncherModel* m) {
    return m && m->settings.texture_filter ? "Bilinear" : "Nearest";
}

const char* launcher_vsync_label(const LauncherModel* m) {
    const int32_t v = m ? m->settings.vsync_mode : 1;
    // A null model reads as 1. Any value other than 2 or 3 shows "On".
    return v == 2 ? "Off" : v == 3 ? "Adaptive" : "On";
}

const char* launcher_window_size_label(const LauncherModel* m) {
    const int32_t w = m && m->settings.window_width > 0 ? m->settings.window_width : 960;
    const int32_t aspect = m ? m->settings.aspect_index : 0;
    // The height is derived from the width and aspect index, with integer division. At 1280 wide,
    // index 0 gives 960 and index 1 gives 720. At 1920 wide, index 2 or higher gives 822.
    const int32_t h = aspect <= 0 ? w * 3 / 4 : aspect == 1 ? w * 9 / 16 : w * 9 / 21;
    char* b = label_buffer();
    std::snprintf(b, 64, "%d \xC3\x97 %d", w, h);
    return b;
}

// Requires a psx profile with more than two players. launcher_toggle_multitap uses the same test.
bool launcher_multitap_available(const LauncherModel* m) { return m && is_psx(m) && m->players > 2; }
bool launcher_multitap_enabled(const LauncherModel* m) { return launcher_multitap_available(m) && m->settings.multitap; }

bool launcher_multitap_analog_available(const LauncherModel* m) {
    // Analog multitap is withheld when the descriptor's default pad type is 2.
    return launcher_multitap_available(m) && m->desc.default_pad_type != 2;
}

bool launcher_multitap_analog_enabled(const LauncherModel* m) {
    return launcher_multitap_analog_available(m) && m->settings.multitap_analog;
}

bool launcher_has_virtual_stylus(const LauncherModel* m) { return m && m->desc.virtual_stylus_offered; }

bool launcher_virtual_stylus_enabled(const LauncherModel* m) {
    // On when the stored value is 0 or above, matching the sign rule of
    // launcher_toggle_virtual_stylus.
    return launcher_has_virtual_stylus(m) && m->settings.virtual_stylus >= 0;
}

bool launcher_netplay_game_ok(const LauncherModel* m) {
    // False whenever netplay is off. Profiles whose media kind is not 1 always pass. Disc profiles
    // need a selected game, verdict 1, a non-zero value_b and a non-empty title.
    if (!m || !m->netplay_on) return false;
    if (!m->profile || m->profile->media_kind != 1) return true;
    return m->game_selected && m->disc.verdict == 1 && m->disc.value_b != 0 && m->disc.title[0];
}

bool launcher_current_pad_has_device(const LauncherModel* m) {
    if (!m) return false;
    // The player is clamped to 0–7. True only for input source 2 with a stored device guid.
    const int p = clamp(m->current_player, 0, 7);
    return m->settings.input_source[p] == 2 && m->settings.pad_guid[p][0];
}

//-----------------------------------------------------------------------------
// [SECTION] Prompts and first-run setup
//-----------------------------------------------------------------------------

void launcher_fmv_optimize_prompt_open(LauncherModel* m) {
    // Opens only when no job is running and the host supplies the fmv_optimize callback.
    if (m && !m->job_running && m->jobs.callbacks.fmv_optimize) m->fmv_optimize_prompt = true;
}

void launcher_fmv_optimize_prompt_close(LauncherModel* m) { if (m) m->fmv_optimize_prompt = false; }
void launcher_fmv_timing_prompt_close(LauncherModel* m) { if (m) m->fmv_timing_prompt = false; }

void launcher_clear_shader(LauncherModel* m) {
    // Only the path is emptied. The output method and renderer chosen when the shader was set stay
    // as they are.
    if (m && m->desc.shader_offered) m->settings.shader_path[0] = 0;
}

bool launcher_setup_toolchain_ready(const LauncherModel* m) {
    // Counts as ready when build tools are not offered. While a job runs it is never ready.
    // Otherwise it needs the tools, a tools zip path, or automatic download.
    if (!m || !m->jobs.callbacks.build_tools_offered) return true;
    if (m->job_running) return false;
    return m->jobs.tools_ready || m->jobs.tools_zip_path[0] || m->jobs.tools_auto_download;
}

bool launcher_setup_can_finish(const LauncherModel* m) {
    // Every gate must pass: no job running, a game selected, the BIOS accepted when required,
    // every disc of the set opening, and the disc prepared when the host requires it. An empty
    // disc set passes the loop.
    if (!m || m->job_running || !m->game_selected) return false;
    if (m->desc.bios_required && !m->bios_accepted) return false;
    for (int i = 0; i < m->disc_count; ++i)
        if (!launcher_disc_present(m, i)) return false;
    if (m->jobs.callbacks.prepare_required && !m->jobs.disc_prepared) return false;
    if (m->profile && m->profile->media_kind == 1) {
        // For disc media, verdicts 0 and 3 block finishing. Under netplay, value_b must also be
        // non-zero, as in launcher_netplay_game_ok.
        if (m->disc.verdict == 0 || m->disc.verdict == 3) return false;
        if (m->netplay_on && !m->disc.value_b) return false;
    }
    return true;
}

void launcher_setup_finish(LauncherModel* m) {
    if (!launcher_setup_can_finish(m)) return;
    // The remembered paths are saved only after every check has passed. Only then is setup marked
    // done and the status and error text cleared.
    remembered_paths_save(m);
    m->setup_needed = false;
    m->status[0] = 0;
    m->error[0] = 0;
}

//-----------------------------------------------------------------------------
// [SECTION] Capture sequences and the keyboard player
//-----------------------------------------------------------------------------

bool launcher_capture_key_column(LauncherModel* m, int32_t row, int32_t column) {
    launcher_capture_key(m, row);
    // The column is set only if launcher_capture_key actually started a capture on this row, and
    // any column other than 1 becomes 0. The return value reports the requested column, not
    // whether capture started.
    if (m && m->capture.active && m->capture.row == row) m->capture.column = column == 1 ? 1 : 0;
    return column == 1;
}

void launcher_capture_camera_key(LauncherModel* m, int32_t action) {
    // Actions 0–11 are accepted. Starting a camera capture cancels any binding or hotkey capture.
    // The camera flag stays set until launcher_camera_capture_end.
    if (!m || action < 0 || action > 11) return;
    m->capture.active = false;
    m->capture.hotkey = false;
    m->capture.camera = true;
    m->capture.camera_action = action;
}

void launcher_camera_capture_end(LauncherModel* m) { if (m) m->capture.camera = false; }

namespace {

// Directions first, then the face buttons, the right stick, the shoulders and
// the middle buttons, the order a player reaches them on the pad.
constexpr int32_t MAP_ALL_ORDER[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};

}  // namespace

void launcher_map_all_bindings(LauncherModel* m) {
    if (!m || !is_psx(m)) return;
    BindingCapture& c = m->capture;
    // The whole capture record is reset before the sequence starts, so no column, hotkey or camera
    // state carries over. pad is decided once, from the current player's device, for all 24 steps.
    c = {};
    c.active = true;
    c.map_all = true;
    c.map_all_step = 0;
    c.row = MAP_ALL_ORDER[0];
    c.mouse_allowed = true;
    c.pad = launcher_current_pad_has_device(m);
}

void launcher_map_all_next(LauncherModel* m) {
    if (!m || !m->capture.map_all) return;
    BindingCapture& c = m->capture;
    // The step is incremented before use, so after the 24th row the sequence ends through
    // launcher_capture_end instead of reading past MAP_ALL_ORDER.
    if (++c.map_all_step >= 24) {
        launcher_capture_end(m);
        return;
    }
    c.active = true;
    c.row = MAP_ALL_ORDER[c.map_all_step];
    c.column = 0;
    // Each step starts at column 0. Only gamepad sequences set wait_release between steps.
    if (c.pad) c.wait_release = true;
}

void launcher_set_keyboard_input(LauncherModel* m, bool with_mouse) {
    // Only player 0 is switched, and only for descriptors offering keyboard and mouse input.
    if (!m || !m->desc.keyboard_mouse_input) return;
    LauncherSettings& s = m->settings;
    s.input_source[0] = 1;
    m->pad_instance[0] = 0;
    s.pad_device_index[0] = 0;
    m->pad_name[0][0] = 0;
    s.pad_guid[0][0] = 0;
    // The device fields are cleared first, so launcher_current_pad_has_device turns false.
    // input_source is set before this call because pad_type_follows_source reads it.
    pad_type_follows_source(m, 0);
    s.keyboard_with_mouse = with_mouse ? 1 : 0;
}
