// run_window, the launcher's life cycle, and backend_run, its frame loop.
//
// Index
//   [SECTION] Boot timing and themes
//   [SECTION] run_window
//   [SECTION] backend_run
#include "launcher/core/launcher_window.h"

#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_net.h"
#include "launcher/pages/pages.h"
#include "launcher/services/emoji.h"
#include "launcher/services/picker.h"
#include "mod_manager/mod_host_ops.h"
#include "platform/file_read.h"
#include "platform/imgui/imgui_compat.h"

//-----------------------------------------------------------------------------
// [SECTION] Boot timing and themes
//-----------------------------------------------------------------------------

namespace {

double now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// Counts as on for any text whose first character is not '0', so "1", "2" and "yes" turn it on
// while null, "", "0" and "00" leave it off.
bool switch_on(const char* v) { return v && v[0] && v[0] != '0'; }

}  // namespace

// Reads the environment once, on the first call, and keeps the answer for the rest of the process.
// PSX_LAUNCHER_BOOT_TIMING wins; LNG_BOOT_TIMING is consulted only when the first is unset or
// empty. Each mark prints the time since the previous mark and since the first call.
void boot_timing_mark(const char* tag) {
    // Stays -1 only until the first call, so later calls cost one comparison when timing is off.
    static int state = -1;   // -1 unread, 0 off, 1 on
    static double start, previous;
    if (state < 0) {
        const char* v = std::getenv("PSX_LAUNCHER_BOOT_TIMING");
        if (!v || !v[0]) v = std::getenv("LNG_BOOT_TIMING");
        state = switch_on(v) ? 1 : 0;
        // The first call's own time is the baseline, so the first printed line shows roughly +0.0
        // and total 0.0.
        if (state) start = previous = now_ms();
    }
    if (!state) return;
    const double t = now_ms();
    // A null or empty tag prints as "?".
    std::fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", t - previous, t - start, tag && tag[0] ? tag : "?");
    std::fflush(stderr);
    previous = t;
}

namespace {

// Seventeen colours, eleven metrics and a stripe count. A console ramp replaces only colours 0-12
// and the stripe count, so colours 13-16 and every metric always come from here. Colour 0 is also
// the GL clear colour in backend_run.
const LauncherTheme DEFAULT_THEME = {
    {{0.039f, 0.051f, 0.086f, 1}, {0.071f, 0.090f, 0.145f, 1}, {0.078f, 0.102f, 0.157f, 1}, {0.125f, 0.165f, 0.243f, 1},
     {0.106f, 0.137f, 0.208f, 1}, {0.145f, 0.188f, 0.278f, 1}, {0.169f, 0.208f, 0.314f, 1}, {0.604f, 0.361f, 1.000f, 1},
     {0.431f, 0.247f, 0.812f, 1}, {1, 1, 1, 1}, {0.604f, 0.361f, 1.000f, 1}, {0.925f, 0.933f, 0.965f, 1},
     {0.529f, 0.565f, 0.659f, 1}, {0.275f, 0.890f, 0.608f, 1}, {0.961f, 0.698f, 0.235f, 1}, {0.220f, 0.882f, 0.902f, 1},
     {0, 0, 0, 0.18f}},
    {4, 8, 16, 24, 6, 14, 44, 18, 34, 13, 2.5f},
    1,
};

// Colours 0-12 of each console theme: a dark ramp (0-6), an accent pair (7-8, 10 = 7), white, text, muted text.
struct console_ramp {
    // Compared case-insensitively against the start of the console id, over the prefix's own
    // length only.
    const char* prefix;
    // Copied over the theme's colours 0-12.
    LauncherColor colors[13];
    int32_t stripes;
};

constexpr LauncherColor W = {1, 1, 1, 1};

// Order matters because the first matching prefix wins. "gba" and "gbc" come before "gb", since
// "gb" would also match ids starting "gba" or "gbc". A console id matching no prefix keeps the
// whole default theme.
const console_ramp RAMPS[] = {
    {"ps", {{0.035f, 0.043f, 0.067f, 1}, {0.059f, 0.075f, 0.118f, 1}, {0.067f, 0.086f, 0.133f, 1}, {0.110f, 0.141f, 0.212f, 1},
            {0.090f, 0.118f, 0.180f, 1}, {0.129f, 0.165f, 0.243f, 1}, {0.153f, 0.188f, 0.282f, 1}, {0.231f, 0.510f, 0.965f, 1},
            {0.145f, 0.380f, 0.800f, 1}, W, {0.231f, 0.510f, 0.965f, 1}, {0.918f, 0.933f, 0.961f, 1}, {0.518f, 0.565f, 0.651f, 1}}, 0},
    {"gba", {{0.043f, 0.039f, 0.078f, 1}, {0.075f, 0.067f, 0.133f, 1}, {0.086f, 0.078f, 0.149f, 1}, {0.137f, 0.122f, 0.231f, 1},
             {0.118f, 0.106f, 0.200f, 1}, {0.161f, 0.145f, 0.271f, 1}, {0.184f, 0.169f, 0.306f, 1}, {0.467f, 0.400f, 0.957f, 1},
             {0.345f, 0.286f, 0.800f, 1}, W, {0.467f, 0.400f, 0.957f, 1}, {0.929f, 0.925f, 0.961f, 1}, {0.557f, 0.545f, 0.651f, 1}}, 0},
    {"nds", {{0.047f, 0.051f, 0.059f, 1}, {0.078f, 0.086f, 0.098f, 1}, {0.090f, 0.098f, 0.114f, 1}, {0.141f, 0.153f, 0.176f, 1},
             {0.118f, 0.129f, 0.149f, 1}, {0.165f, 0.180f, 0.204f, 1}, {0.192f, 0.208f, 0.235f, 1}, {0.259f, 0.682f, 0.910f, 1},
             {0.165f, 0.541f, 0.761f, 1}, W, {0.259f, 0.682f, 0.910f, 1}, {0.925f, 0.933f, 0.945f, 1}, {0.541f, 0.561f, 0.600f, 1}}, 0},
    {"n64", {{0.039f, 0.055f, 0.047f, 1}, {0.067f, 0.094f, 0.078f, 1}, {0.078f, 0.110f, 0.090f, 1}, {0.122f, 0.169f, 0.141f, 1},
             {0.102f, 0.145f, 0.118f, 1}, {0.145f, 0.200f, 0.165f, 1}, {0.169f, 0.227f, 0.192f, 1}, {0.298f, 0.737f, 0.361f, 1},
             {0.204f, 0.580f, 0.255f, 1}, W, {0.298f, 0.737f, 0.361f, 1}, {0.925f, 0.945f, 0.929f, 1}, {0.529f, 0.592f, 0.553f, 1}}, 0},
    {"nes", {{0.051f, 0.055f, 0.063f, 1}, {0.086f, 0.094f, 0.106f, 1}, {0.098f, 0.106f, 0.118f, 1}, {0.149f, 0.161f, 0.180f, 1},
             {0.125f, 0.137f, 0.153f, 1}, {0.173f, 0.188f, 0.212f, 1}, {0.200f, 0.216f, 0.239f, 1}, {0.898f, 0.196f, 0.153f, 1},
             {0.659f, 0.118f, 0.090f, 1}, W, {0.898f, 0.196f, 0.153f, 1}, {0.925f, 0.925f, 0.933f, 1}, {0.541f, 0.557f, 0.588f, 1}}, 1},
    {"gbc", {{0.055f, 0.043f, 0.067f, 1}, {0.090f, 0.071f, 0.110f, 1}, {0.102f, 0.082f, 0.125f, 1}, {0.157f, 0.125f, 0.192f, 1},
             {0.133f, 0.106f, 0.165f, 1}, {0.184f, 0.145f, 0.227f, 1}, {0.208f, 0.169f, 0.255f, 1}, {0.820f, 0.263f, 0.580f, 1},
             {0.639f, 0.176f, 0.439f, 1}, W, {0.820f, 0.263f, 0.580f, 1}, {0.937f, 0.925f, 0.945f, 1}, {0.592f, 0.553f, 0.612f, 1}}, 0},
    {"gb", {{0.047f, 0.059f, 0.043f, 1}, {0.078f, 0.098f, 0.071f, 1}, {0.090f, 0.114f, 0.082f, 1}, {0.141f, 0.176f, 0.125f, 1},
            {0.118f, 0.149f, 0.106f, 1}, {0.165f, 0.204f, 0.145f, 1}, {0.192f, 0.235f, 0.169f, 1}, {0.545f, 0.737f, 0.220f, 1},
            {0.404f, 0.576f, 0.141f, 1}, W, {0.545f, 0.737f, 0.220f, 1}, {0.929f, 0.941f, 0.918f, 1}, {0.553f, 0.592f, 0.533f, 1}}, 0},
    {"ge", {{0.031f, 0.035f, 0.059f, 1}, {0.055f, 0.063f, 0.106f, 1}, {0.067f, 0.075f, 0.122f, 1}, {0.110f, 0.122f, 0.196f, 1},
            {0.090f, 0.102f, 0.165f, 1}, {0.129f, 0.145f, 0.231f, 1}, {0.153f, 0.169f, 0.267f, 1}, {0.114f, 0.533f, 0.937f, 1},
            {0.071f, 0.408f, 0.757f, 1}, W, {0.114f, 0.533f, 0.937f, 1}, {0.918f, 0.929f, 0.957f, 1}, {0.510f, 0.541f, 0.631f, 1}}, 1},
};

// Set only for the duration of backend_run and null before and after it, so launcher_current_theme
// returns null outside the frame loop.
const LauncherTheme* current_theme;

}  // namespace

// A null out returns null without touching anything. Every call starts again from the default, so
// no colours leak from an earlier theme. For example, "PSX" or "ps1" both pick the "ps" ramp,
// while a null id returns the default unchanged.
LauncherTheme* launcher_theme(LauncherTheme* out, const char* console_id) {
    if (!out) return out;
    *out = DEFAULT_THEME;
    if (!console_id) return out;
    for (const console_ramp& r : RAMPS) {
        if (strncasecmp(console_id, r.prefix, std::strlen(r.prefix)) != 0) continue;
        std::memcpy(out->colors, r.colors, sizeof r.colors);
        out->stripes = r.stripes;
        break;
    }
    return out;
}

const LauncherTheme* launcher_current_theme() { return current_theme; }

//-----------------------------------------------------------------------------
// [SECTION] run_window
//-----------------------------------------------------------------------------

namespace {

// Static storage, so the pointer from launcher_restart_path stays readable after run_window
// returns, until the next run_window call clears it.
char restart_path[512];

// The model's settings back to the host, and the remembered game path.
void launcher_settings_out(const LauncherModel* m, LauncherSettings* settings) {
    // With a null block only the remembered game path is written.
    if (settings) *settings = m->settings;
    remembered_rom_save(m);
}

}  // namespace

const char* launcher_restart_path() { return restart_path; }

// Off when unset, empty, "0" or "false", which is a different rule from switch_on. When on, it
// opens one file picker, prints whether a desktop dialog exists and what came back, and makes
// run_window return 2 without opening a window. A negative picker result is reported as the
// built-in fallback.
bool picker_selftest() {
    const char* v = std::getenv("VORMEL_UI_PICKER_SELFTEST");
    if (!v || !v[0] || !std::strcmp(v, "0") || !std::strcmp(v, "false")) return false;
    std::printf("[picker-selftest] native_available=%d\n", picker_desktop_available() ? 1 : 0);
    std::fflush(stdout);
    char path[512] = "";
    const int r = picker_open_file("Select game file", nullptr, 0, nullptr, path, sizeof path);
    std::printf("[picker-selftest] result=%d path=[%s]\n", r == 1 ? 1 : 0, r == 1 ? path : "");
    // Without a desktop dialog the launcher's pickers fall back to the built-in browser.
    std::printf("[picker-selftest] builtin_fallback=%s\n", r < 0 ? "yes" : "no");
    std::fflush(stdout);
    return true;
}

// Returns 0 for PLAY, 3 for RESTART, 1 for every other ending, and 2 when the self-test ran or the
// window could not open. The fourth parameter is ignored.
int run_window(const char* title, LauncherSettings* settings, const GameDescriptor* d, const char*,
               const char* initial_game_path, char* play_path, size_t play_path_size) {
    // Cleared before any early return, so a restart target from an earlier run is never reported
    // after this one.
    restart_path[0] = 0;
    if (picker_selftest()) return 2;
    boot_timing_mark("zqu:run_window:enter");
    static LauncherPlatform platform;
    if (!platform_open(&platform, title ? title : "Launcher", 1100, 880)) return 2;
    platform_set_icon(&platform, d ? d->icon_path : nullptr);
    // The model is large (several hundred KB of fixed buffers): off the stack.
    launcher_snes_config_load(d, settings);
    LauncherModel* m = new LauncherModel;
    launcher_model_init(m, settings, d, initial_game_path);
    // A null descriptor counts as not SUPER NINTENDO.
    m->descriptor_is_snes = d && descriptor_is_snes(d->console_display_name);
    launcher_binds_load(m);
    // What the SUPER NINTENDO config.ini writer compares against at close.
    const LauncherSettings snapshot = m->settings;
    boot_timing_mark("zqu:model+binds_ready");
    LauncherTheme theme;
    launcher_theme(&theme, d ? d->console_id : nullptr);
    // Blocks until the model holds an action other than ACTION_NONE; backend_run never returns
    // ACTION_NONE.
    const int action = backend_run(&platform, m, &theme);
    // A job still running ends before the model it reports to goes away, so it
    // can never finish into the next run's model.
    job_shutdown();
    platform_close(&platform);
    boot_timing_mark("zqu:platform_closed");
    // The host's block gets the model's settings for every ending, including quit, before the
    // config.ini writer compares them with the snapshot.
    launcher_settings_out(m, settings);
    launcher_snes_config_save(m, snapshot);
    int result;
    // Any ending other than play or restart, including a plain quit, clears the netplay match in
    // the host's block after the copy-out above.
    if (action != ACTION_PLAY && action != ACTION_RESTART) {
        if (settings) std::memset(settings->netplay_match, 0, sizeof settings->netplay_match);
        result = 1;
    } else {
        if (play_path && play_path_size) {
            const char* chosen = launcher_play_path(m);
            // Falls back from the launcher's chosen path to the initial path, then to "". For
            // example, an empty choice with an initial "game.cue" hands back "game.cue".
            const char* path = chosen[0] ? chosen : initial_game_path ? initial_game_path : "";
            launcher_copy_text(play_path, play_path_size, path);
        }
        result = action == ACTION_PLAY ? 0 : 3;
        // An empty restart target leaves restart_path empty, so launcher_restart_path returns "".
        if (action == ACTION_RESTART && m->restart_target[0])
            launcher_copy_text(restart_path, sizeof restart_path, m->restart_target);
    }
    // Freed only after both settings and paths have been read out of it.
    delete m;
    return result;
}

//-----------------------------------------------------------------------------
// [SECTION] backend_run
//-----------------------------------------------------------------------------

bool launcher_pad_used;

namespace {

// Indexes into images; IMG_COUNT sizes the array.
enum image_slot { IMG_BOXART, IMG_PAD, IMG_PAD_ANALOG, IMG_PAD_DIGITAL, IMG_BRAND, IMG_WORDMARK, IMG_VERDICT_OK,
                  IMG_VERDICT_WARN, IMG_VERDICT_BAD, IMG_VERDICT_NONE, IMG_MEMCARD, IMG_CART_EMPTY, IMG_CART_RED,
                  IMG_CART_BLUE, IMG_CART_YELLOW, IMG_CART_GREEN, IMG_TPAK_EMPTY, IMG_COUNT };

// Filled by load_images at the start of each backend_run and deleted at its end, so the textures
// live only while the GL context does.
LauncherImage images[IMG_COUNT];

// An event of this type ends the loop just as SDL_QUIT does.
constexpr Uint32 PRIVATE_CLOSE_EVENT = 0x7FFFFFF0;

std::string asset(const char* relative) {
    // Absolute paths come back unchanged and null gives "". Relative paths are joined to the
    // executable's folder, for example "assets/img/pad.tga" under "/opt/app" becomes
    // "/opt/app/assets/img/pad.tga". If the folder is unknown, the path stays relative to the
    // working directory.
    if (!relative || relative[0] == '/') return relative ? relative : "";
    char dir[1024];
    return exe_dir(dir, sizeof dir) ? std::string(dir) + "/" + relative : std::string(relative);
}

// 32-bit TGAs bring their own alpha; others get the colour key.
bool tga_has_alpha(const std::string& path) {
    file_read_result read;
    FILE* f = file_open_regular(path.c_str(), "rb", FILE_CAP_IMAGE, &read);
    if (!f) return false;
    uint8_t header[18];
    const bool ok = std::fread(header, 1, sizeof header, f) == sizeof header;
    std::fclose(f);
    // Byte 16 of the 18-byte TGA header is the pixel depth. A short read or a failed open gives
    // false, which sends the picture down the colour-key load.
    return ok && header[16] == 32;
}

void load_images(const LauncherModel* m) {
    const ConsoleProfile* prof = m->profile;
    const GameDescriptor& d = m->desc;
    images[IMG_BOXART] = image_load_texture(asset(d.box_art_path ? d.box_art_path : "assets/img/boxart.tga").c_str());
    // Uses the profile's pad picture under assets/img, or pad.tga when there is no profile or no
    // pad picture.
    const std::string pad = asset((std::string("assets/img/") + (prof && prof->pad_picture ? prof->pad_picture : "pad.tga")).c_str());
    images[IMG_PAD] = tga_has_alpha(pad) ? image_load_texture(pad.c_str()) : image_load_texture(pad.c_str(), 24);
    auto img = [](const char* name) { return image_load_texture(asset((std::string("assets/img/") + name).c_str()).c_str()); };
    if (prof && prof->analog_pad_picture) images[IMG_PAD_ANALOG] = img(prof->analog_pad_picture);
    if (prof && prof->digital_pad_picture) images[IMG_PAD_DIGITAL] = img(prof->digital_pad_picture);
    // A profile with no brand picture gets brand_mark.tga, while an empty name from the profile
    // means no brand image at all.
    const char* brand = prof && prof->brand_picture ? prof->brand_picture : "brand_mark.tga";
    if (brand[0]) images[IMG_BRAND] = img(brand);
    if (prof && prof->wordmark_picture) images[IMG_WORDMARK] = img(prof->wordmark_picture);
    // Cartridge and Transfer Pak pictures are loaded only when the model has pak slots.
    if (m->pak_slots > 0) {
        images[IMG_CART_EMPTY] = img("cart_empty.tga");
        images[IMG_CART_RED] = img("cart_red.tga");
        images[IMG_CART_BLUE] = img("cart_blue.tga");
        images[IMG_CART_YELLOW] = img("cart_yellow.tga");
        images[IMG_CART_GREEN] = img("cart_green.tga");
        images[IMG_TPAK_EMPTY] = img("tpak_empty.tga");
    }
    images[IMG_VERDICT_OK] = img("verdict_ok.tga");
    images[IMG_VERDICT_WARN] = img("verdict_warn.tga");
    images[IMG_VERDICT_BAD] = img("verdict_bad.tga");
    images[IMG_VERDICT_NONE] = img("verdict_none.tga");
    images[IMG_MEMCARD] = img("memcard.tga");
    // Pairs each page image id with a local slot; the pages receive only these thirteen.
    const int page_slots[][2] = {{PAGE_IMG_BOXART, IMG_BOXART}, {PAGE_IMG_PAD, IMG_PAD}, {PAGE_IMG_PAD_ANALOG, IMG_PAD_ANALOG},
                                 {PAGE_IMG_PAD_DIGITAL, IMG_PAD_DIGITAL}, {PAGE_IMG_BRAND, IMG_BRAND},
                                 {PAGE_IMG_WORDMARK, IMG_WORDMARK}, {PAGE_IMG_VERDICT_OK, IMG_VERDICT_OK},
                                 {PAGE_IMG_VERDICT_WARN, IMG_VERDICT_WARN}, {PAGE_IMG_VERDICT_BAD, IMG_VERDICT_BAD},
                                 {PAGE_IMG_VERDICT_NONE, IMG_VERDICT_NONE}, {PAGE_IMG_MEMCARD, IMG_MEMCARD},
                                 {PAGE_IMG_CART_EMPTY, IMG_CART_EMPTY}, {PAGE_IMG_TPAK_EMPTY, IMG_TPAK_EMPTY}};
    for (const auto& slot : page_slots) pages_set_image(slot[0], images[slot[1]]);
    // No sheet is shipped (flags come from the emoji provider), so only a sheet
    // that is there and cannot be used is worth a line.
    const std::string flags = asset("assets/img/flags.png");
    // Warns only when loading fails and the file exists, so an absent sheet stays silent.
    if (!flag_sheet_load(flags.c_str()) && access(flags.c_str(), F_OK) == 0)
        std::fprintf(stderr, "[zqu] unusable flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
}

ImVec4 col(const LauncherTheme* t, int i) { return ImVec4(t->colors[i].r, t->colors[i].g, t->colors[i].b, t->colors[i].a); }

// The fonts with the colour emoji glyphs and the style from the theme. The
// packaged ImGui rasterises at one density, so the glyphs are made at the
// pixel size and scaled back down to logical units. The first build is
// uploaded by the back-end's first frame; later ones replace the texture.
void build_fonts(const LauncherTheme* t, float scale, bool rebuild) {
    // Copies all seventeen theme colours. Only metric 7 is multiplied by the scale: at scale 2 the
    // default 44 becomes 88.
    ImVec4 colors[17];
    for (int i = 0; i < 17; ++i) colors[i] = col(t, i);
    float metrics[11];
    std::memcpy(metrics, t->metrics, sizeof metrics);
    metrics[7] *= scale;
    // Static, so the font paths are resolved once per process, on the first build.
    static const std::string ui = asset("assets/fonts/LatoLatin-Regular.ttf"), japanese = asset("assets/fonts/NotoSansJP-Subset.ttf"),
                             symbols = asset("assets/fonts/NotoSansSymbols2-Regular.ttf"),
                             mono = asset("assets/fonts/OpenMoji-black-glyf.ttf");
    const LauncherFontPaths paths = {ui.c_str(), japanese.c_str(), launcher_font_path(symbols.c_str()), mono.c_str()};
    // The first build passes no rebuild function because the back-end's first frame uploads the
    // texture; later builds replace it.
    launcher_fonts_build(colors, metrics, scale, paths, rebuild ? imgui_compat::opengl3_rebuild_font_texture : nullptr);
    // Undoes the pixel-size rasterisation: at scale 2 glyphs are made twice as large and drawn at
    // 0.5.
    ImGui::GetIO().FontGlobalScale = 1.0f / scale;
}

// While any capture is waiting, backend_run turns gamepad navigation off so pad buttons reach the
// capture instead of moving focus.
bool capture_waiting(const LauncherModel* m) {
    return m->capture.active || m->capture.camera || m->capture.hotkey;
}

}  // namespace

// An event the capture consumes never reaches ImGui and does not mark the pad as used. A pad
// button marks it used, which enables gamepad navigation from the next frame. Text events may go
// to the emoji field instead of ImGui.
void launcher_ui_event(LauncherModel* m, void* sdl_event) {
    SDL_Event* e = static_cast<SDL_Event*>(sdl_event);
    if (launcher_capture_event(m, e)) return;
    if (e->type == SDL_JOYBUTTONDOWN || e->type == SDL_CONTROLLERBUTTONDOWN) launcher_pad_used = true;
    if (!emoji_field_take_text_event(e)) ImGui_ImplSDL2_ProcessEvent(e);
}

int backend_run(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme) {
    boot_timing_mark("zqu:backend_run:begin");
    if (!imgui_compat::version_matches()) std::fprintf(stderr, "[zqu] unexpected Dear ImGui version %s\n", IMGUI_VERSION);
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // No imgui.ini is read or written, so window layout never persists.
    io.IniFilename = nullptr;
    const char* nav_always = std::getenv("LNG_NAV_ALWAYS");
    // Only a value starting with '1' turns this on.
    const bool nav_cursor_always = nav_always && nav_always[0] == '1';
    launcher_pad_used = false;
    current_theme = theme;
    ImGui_ImplSDL2_InitForOpenGL(p->window, p->gl);
    ImGui_ImplOpenGL3_Init("#version 330");
    boot_timing_mark("zqu:imgui_gl_ready");
    load_images(m);
    boot_timing_mark("zqu:textures_loaded");
    debug_script_parse();
    char dir[1024];
    moderation_load(exe_dir(dir, sizeof dir) ? dir : ".");
    const char* smoke_text = std::getenv("LNG_SMOKE_FRAMES");
    // Text that strtol cannot read gives 0, which means no frame limit.
    const long smoke = smoke_text ? std::strtol(smoke_text, nullptr, 10) : 0;

    float font_scale = 0;
    bool closed = false, swapped = false;
    long frame = 0;
    LauncherPad pads[8];
    ConnectedPad connected[8];
    int connected_count = 0;
    std::vector<SDL_Event> held_releases;
    bool have_mouse = false;
    float mouse_x = 0, mouse_y = 0;   // the last mouse event's place, in logical units
    while (m->action == ACTION_NONE && !closed) {
        // This is the same as frame == smoke. With LNG_SMOKE_FRAMES=3, frames 1-3 are drawn and
        // the loop breaks before frame 4. The action is still none, so the ending is quit, or play
        // when opened in game.
        if (smoke > 0 && frame + 1 == smoke + 1) break;
        ++frame;
        SDL_Event e;
        bool pressed[SDL_NUM_SCANCODES] = {};
        // Key releases held back last frame are fed to ImGui first, one frame after their press,
        // so ImGui sees the key down for at least one frame.
        std::vector<SDL_Event> held = std::move(held_releases);
        held_releases.clear();
        for (SDL_Event& h : held) ImGui_ImplSDL2_ProcessEvent(&h);
        // Waits up to 16 ms for a first event and then drains the queue. With no events the frame
        // is still drawn, which keeps the window redrawing while idle.
        if (SDL_WaitEventTimeout(&e, 16)) {
            do {
                if (imgui_compat::sdl2_loses_same_frame_release() && (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) &&
                    e.key.keysym.scancode < SDL_NUM_SCANCODES) {
                    if (e.type == SDL_KEYDOWN) pressed[e.key.keysym.scancode] = true;
                    else if (pressed[e.key.keysym.scancode]) {
                        held_releases.push_back(e);
                        // In a do-while, continue jumps to the SDL_PollEvent condition, so
                        // draining goes on. The held release skips the scaling, the close check
                        // and launcher_ui_event, including capture, and goes straight to ImGui
                        // next frame.
                        continue;
                    }
                }
                const float f = p->window_to_logical;
                // Converts window coordinates to logical units: with a factor of 2, x 300 becomes
                // 150. A factor of 1 or a non-positive factor leaves events as they are.
                if (f != 1.0f && f > 0) {
                    if (e.type == SDL_MOUSEMOTION) {
                        e.motion.x = int(e.motion.x / f);
                        e.motion.y = int(e.motion.y / f);
                        e.motion.xrel = int(e.motion.xrel / f);
                        e.motion.yrel = int(e.motion.yrel / f);
                    } else if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
                        e.button.x = int(e.button.x / f);
                        e.button.y = int(e.button.y / f);
                    }
                }
                // The last known place is handed to sdl2_mouse_from_events every frame, even on
                // frames without mouse events.
                if (e.type == SDL_MOUSEMOTION) {
                    mouse_x = float(e.motion.x);
                    mouse_y = float(e.motion.y);
                    have_mouse = true;
                } else if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
                    mouse_x = float(e.button.x);
                    mouse_y = float(e.button.y);
                    have_mouse = true;
                }
                // The close is recorded but the event still reaches the UI. The loop ends at the
                // next condition check, after this frame is drawn.
                if (e.type == SDL_QUIT || e.type == PRIVATE_CLOSE_EVENT) closed = true;
                launcher_ui_event(m, &e);
            } while (SDL_PollEvent(&e));
        }
        platform_update_scale(p);
        // On the first frame font_scale is 0, so the build differs from the current scale and runs
        // without a texture rebuild. A non-positive UI scale is treated as 1.
        if (p->ui_scale != font_scale || emoji_rebuild_requested()) {
            const bool rebuild = font_scale != 0;
            font_scale = p->ui_scale > 0 ? p->ui_scale : 1.0f;
            build_fonts(theme, font_scale, rebuild);
            if (!swapped) boot_timing_mark("zqu:fonts_built");
        }
        // Pads without a GUID are left out of the connected list, which is capped at eight and
        // resynced with the bindings every frame.
        const int pad_count = pads_refresh(pads, 8, m->desc.gyro_offered != 0);
        pages_set_pads(pads, pad_count);
        connected_count = 0;
        for (int i = 0; i < pad_count && i < 8; ++i) {
            if (!pads[i].guid[0]) continue;
            ConnectedPad& c = connected[connected_count++];
            c.device_id = pads[i].instance_id;
            launcher_copy_text(c.name, sizeof c.name, pads[i].name);
            launcher_copy_text(c.guid, sizeof c.guid, pads[i].guid);
        }
        launcher_binds_sync_pads(m, connected, connected_count);
        ImGui_ImplOpenGL3_NewFrame();
        // Gamepad navigation is re-evaluated every frame: on only after some pad button was
        // pressed and while no capture waits.
        if (launcher_pad_used && !capture_waiting(m)) io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
        else io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
        ImGui_ImplSDL2_NewFrame();
        imgui_compat::enter_activates_focused();
        imgui_compat::sdl2_mouse_from_events(have_mouse, mouse_x, mouse_y, p->window_to_logical);
        // With logical scaling, a minimised window gets a zero display size, otherwise the logical
        // size at the UI scale. Without it the SDL back-end's size stands, and a scale of 1 is set
        // exactly.
        if (p->window_to_logical != 1.0f && p->logical_w > 0) {
            if (SDL_GetWindowFlags(p->window) & SDL_WINDOW_MINIMIZED) {
                io.DisplaySize = ImVec2(0, 0);
            } else {
                io.DisplaySize = ImVec2(float(p->logical_w), float(p->logical_h));
                io.DisplayFramebufferScale = ImVec2(p->ui_scale, p->ui_scale);
            }
        } else {
            io.DisplayFramebufferScale = ImVec2(p->ui_scale, p->ui_scale);
            if (p->ui_scale == 1.0f) io.DisplayFramebufferScale = ImVec2(1, 1);
        }
        ImGui::NewFrame();
        if (nav_cursor_always) imgui_compat::keep_nav_cursor_visible();
        // Job results are polled before drawing, so this frame already shows them.
        launcher_job_poll(m);
        draw_launcher_window(m, theme, p->logical_w, p->logical_h);
        ImGui::Render();
        glViewport(0, 0, p->drawable_w, p->drawable_h);
        glClearColor(theme->colors[0].r, theme->colors[0].g, theme->colors[0].b, theme->colors[0].a);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        // The debug script steps after rendering and before the swap, each frame.
        debug_script_step(p, m);
        platform_swap(p);
        if (!swapped) {
            swapped = true;
            boot_timing_mark("zqu:first_swap");
        }
    }
    boot_timing_mark("zqu:action_requested");
    // Pads are closed and the pages' pad pointer cleared before anything else goes. Page images
    // are then reset to empty so the pages hold no deleted textures, and only then is ImGui shut
    // down.
    pads_close_all();
    pages_set_pads(nullptr, 0);
    boot_timing_mark("zqu:input_closed");
    for (LauncherImage& img : images) image_delete(&img);
    for (int i = 0; i < PAGE_IMG_COUNT; ++i) pages_set_image(i, LauncherImage{});
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    current_theme = nullptr;
    boot_timing_mark("zqu:backend_closed");
    // Opened from a running game and closed without an action, the launcher commits mods and
    // resumes as PLAY even if the commit fails; the failure is only printed.
    if (m->action == ACTION_NONE && m->desc.in_game) {
        const ModHostOps* mods = m->desc.mods;
        if (mods && mods->commit && !mods->commit(mods->user, launcher_play_path(m)))
            std::fprintf(stderr, "[Mods] %s\n", mods->last_error ? mods->last_error(mods->user) : "commit failed");
        m->action = ACTION_PLAY;
    }
    if (m->action == ACTION_NONE) m->action = ACTION_QUIT;
    // Pad bindings are saved, against the pads seen in the last frame, only when the game will
    // play or restart.
    if (m->action == ACTION_PLAY || m->action == ACTION_RESTART) launcher_binds_save_pads(m, connected, connected_count);
    return m->action;
}
