// The shader row of the DISPLAY section: presets found under assets/shaders,
// Browse, the folder in the file manager, and Clear.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "launcher/pages/pages.h"
#include "launcher/services/picker.h"
#include "platform/imgui/imgui_compat.h"

namespace fs = std::filesystem;

namespace {

// Builds the shader row: it scans the shaders folder for .glsl and .glslp files, turns each path
// relative to that folder into a readable name, and draws a preset combo plus Browse, Folder and
// Clear buttons that write to the model's shader setting. shader_presets_scan empties and refills
// the file-wide presets vector on every call and returns a reference to it, so a held reference
// sees each new scan. draw_shader_section rescans before working out the preview and again when
// the combo opens. A chosen path is matched to a preset by device and inode rather than by string,
// so different spellings of the same file agree.
std::vector<ShaderPreset> presets;

// Resolved through asset_path on the first call only, so every later caller compares against and
// opens the same folder.
const fs::path& shaders_folder() {
    static const fs::path folder = asset_path("assets/shaders");
    return folder;
}

// Both paths must stat successfully and share device and inode; a path that fails to stat never
// matches, even against itself.
bool same_identity(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

// The extension is lowercased before the compare, so "CRT.GLSLP" is accepted; a name with no dot
// has an empty extension and is rejected.
bool shader_ext_supported(const std::string& path) {
    std::string ext = fs::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".glsl" || ext == ".glslp";
}

// Any component starting with an underscore or a dot hides the file, so "_lib/common.glsl" and
// ".cache/x.glsl" are skipped; the "." and ".." components themselves do not count.
bool shader_file_hidden(const std::string& relative) {
    for (const fs::path& part : fs::path(relative)) {
        const std::string s = part.string();
        if (!s.empty() && (s[0] == '_' || s[0] == '.') && s != "." && s != "..") return true;
    }
    return false;
}

// Drops the extension, turns dashes, underscores and slashes into spaces and raises the letter
// after each space: "crt/easy-mode.glslp" becomes "crt/easy-mode", then "Crt Easy Mode". Other
// letters keep their case.
std::string shader_preset_display_name(const std::string& relative) {
    fs::path p(relative);
    std::string name = (p.parent_path() / p.stem()).string();
    bool word_start = true;
    for (char& c : name) {
        if (c == '-' || c == '_' || c == '/') c = ' ';
        if (word_start) c = char(std::toupper(static_cast<unsigned char>(c)));
        word_start = std::isspace(static_cast<unsigned char>(c)) != 0;
    }
    return name;
}

// An empty choice matches no preset. Otherwise the chosen path is tried as stored, then passed
// through asset_path, which is how the "assets/shaders/..." form written by stored_preset_path can
// still be matched.
bool same_file_path(const std::string& preset, const std::string& chosen) {
    if (chosen.empty()) return false;
    if (same_identity(preset, chosen)) return true;
    return same_identity(preset, asset_path(chosen.c_str()));
}

const std::vector<ShaderPreset>& shader_presets_scan() {
    // Clearing first means a missing folder or a failed canonicalisation returns an empty list,
    // not the previous scan.
    presets.clear();
    std::error_code ec;
    const fs::path& folder = shaders_folder();
    if (!fs::is_directory(folder, ec)) return presets;
    const fs::path base = fs::weakly_canonical(folder, ec);
    if (ec) return presets;
    // Unreadable directories are skipped. The first iterator error ends the loop but keeps the
    // entries already collected.
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code fe;
        // Per-entry errors use their own code, so one bad entry is skipped without stopping the
        // iteration.
        if (!it->is_regular_file(fe) || !shader_ext_supported(it->path().string())) continue;
        const fs::path file = fs::weakly_canonical(it->path(), fe);
        if (fe) continue;
        const fs::path relative = file.lexically_relative(base);
        if (relative.empty() || shader_file_hidden(relative.string())) continue;
        // The iterator's own path is stored, not the canonical one, so it keeps the spelling that
        // asset_path produced.
        presets.push_back({shader_preset_display_name(relative.string()), it->path().string()});
    }
    std::sort(presets.begin(), presets.end(), [](const ShaderPreset& a, const ShaderPreset& b) { return a.name < b.name; });
    return presets;
}

namespace {

// The path stored for a picked preset.
std::string stored_preset_path(const LauncherModel* m, const std::string& preset) {
    // Returns the preset unchanged if canonicalisation fails or no relative form exists. For the
    // one console name tested below, the result is relative to the shaders folder and prefixed
    // with "assets/shaders". For every other console it is relative to the current working
    // directory.
    std::error_code ec;
    const fs::path file = fs::weakly_canonical(preset, ec);
    if (ec) return preset;
    fs::path relative;
    if (!std::strcmp(m->console_name, "SUPER NINTENDO")) {
        const fs::path base = fs::weakly_canonical(shaders_folder(), ec);
        if (!ec) relative = file.lexically_relative(base);
        if (!relative.empty()) return (fs::path("assets/shaders") / relative).string();
        return preset;
    }
    const fs::path cwd = fs::weakly_canonical(fs::current_path(ec), ec);
    if (!ec) relative = file.lexically_relative(cwd);
    return relative.empty() ? preset : relative.string();
}

}  // namespace

void draw_shader_section(LauncherModel* m, const LauncherTheme* theme, float x) {
    if (!m->desc.shader_offered) return;
    draw_row_label("Shader", theme, x);
    const float a = ImGui::GetContentRegionAvail().x, v = theme_spacing_v(theme);
    // Held by value, so a change made by a button this frame does not alter the preview, the
    // selection marks or Clear's disabled state until the next frame.
    const std::string chosen = m->settings.shader_path;
    shader_presets_scan();
    // "Custom" means a path is set but matches no scanned preset, such as a file picked through
    // Browse from elsewhere.
    std::string preview = chosen.empty() ? "None" : "Custom";
    for (const ShaderPreset& p : presets)
        if (same_file_path(p.path, chosen)) {
            preview = p.name;
            break;
        }
    // Leaves room for the 78, 72 and 64 wide buttons and three gaps, but never narrows the combo
    // below 120.
    ImGui::SetNextItemWidth(std::max(120.0f, a - 78 - 72 - 64 - 3 * v));
    if (ImGui::BeginCombo("##shader_preset", preview.c_str())) {
        // Scanning again on open makes files added through Folder appear without leaving the page.
        shader_presets_scan();
        if (ImGui::Selectable("None", chosen.empty())) launcher_clear_shader(m);
        for (size_t i = 0; i < presets.size(); ++i) {
            const ShaderPreset& p = presets[i];
            // Index-based IDs keep two presets with the same display name apart.
            ImGui::PushID(int(i));
            if (ImGui::Selectable(p.name.c_str(), same_file_path(p.path, chosen)))
                launcher_set_shader_path(m, stored_preset_path(m, p.path).c_str());
            imgui_compat::item_tooltip(p.path.c_str());
            ImGui::PopID();
        }
        // A disabled, selected "Custom" entry shows that the current path lies outside the list,
        // and it cannot be picked.
        if (preview == "Custom") {
            ImGui::BeginDisabled();
            ImGui::Selectable("Custom", true);
            ImGui::EndDisabled();
        }
        ImGui::EndCombo();
    }
    if (!chosen.empty()) imgui_compat::item_tooltip(chosen.c_str());
    ImGui::SameLine(0, v);
    if (ImGui::Button("Browse##shader", ImVec2(78, 30)))
        picker_request_open(m, "Select GLSL shader", {"*.glsl", "*.glslp"}, "GLSL shader (.glsl .glslp)",
                            [m](const char* path) {
                                // A picked path is stored as the picker returns it, not through
                                // stored_preset_path. A null path leaves the setting unchanged.
                                if (path) launcher_set_shader_path(m, path);
                            });
    ImGui::SameLine(0, v);
    if (ImGui::Button("Folder##shader", ImVec2(72, 30))) {
        std::error_code ec;
        // Creating the folder first gives the file manager something to open on a fresh install; a
        // creation error is ignored.
        fs::create_directories(shaders_folder(), ec);
        // 1.86's platform back-end has no open-in-shell hook: the desktop's handler opens it.
        platform_open_path(shaders_folder().string().c_str());
    }
    imgui_compat::item_tooltip("Open assets/shaders to add presets.");
    ImGui::SameLine(0, v);
    ImGui::BeginDisabled(chosen.empty());
    if (ImGui::Button("Clear##shader", ImVec2(64, 30))) launcher_clear_shader(m);
    ImGui::EndDisabled();
}
