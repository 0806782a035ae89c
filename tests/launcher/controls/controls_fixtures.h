// Fixtures of the controls pages' tests: a mod table of the test's own and
// frames of the pages drawn without a window or a renderer.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/pages/pages.h"
#include "mod_manager/mod_host_ops.h"
#include "platform/imgui/imgui_compat.h"

// An in-memory mod table: features, packages and a scripted failure.
struct fake_table {
    // The features that feature_count and get_feature report. set_feature_enabled edits their
    // enabled flags in place.
    std::vector<ModFeatureInfo> features;
    std::vector<ModPackageInfo> packages;
    int fail_on_set = -1;   // the n-th set_feature_enabled call fails (0-based)
    // Counts every set_feature_enabled call, including the one made to fail.
    int sets = 0;
    // The text that last_error returns.
    std::string error = "feature is locked";
    // The image passed to each commit call, in call order. A null image is recorded as "".
    std::vector<std::string> commits;
    // The value each commit call returns.
    bool commit_ok = true;
    // The callback table handed to the code under test. Its user field holds this table's address.
    ModHostOps ops = {};

    // Copying is deleted because ops.user holds this object's address, so a copy's callbacks would
    // still act on the original.
    fake_table(const fake_table&) = delete;
    fake_table& operator=(const fake_table&) = delete;

    // Turns the user handle in ops back into the table it was made from.
    static fake_table& of(ModUser u) { return *reinterpret_cast<fake_table*>(u); }

    fake_table() {
        ops.user = ModUser(reinterpret_cast<uintptr_t>(this));
        ops.feature_count = [](ModUser u) { return int32_t(of(u).features.size()); };
        ops.get_feature = [](ModUser u, int32_t i, ModFeatureInfo* out) -> int32_t {
            if (i < 0 || size_t(i) >= of(u).features.size()) return 0;
            *out = of(u).features[size_t(i)];
            return 1;
        };
        ops.get_option = [](ModUser, const char*, const char*, int32_t, ModOptionInfo*) -> int32_t { return 0; };
        ops.set_option_value = [](ModUser, const char*, const char*, const char*, const char*) -> int32_t { return 1; };
        ops.set_feature_enabled = [](ModUser u, const char* package, const char* feature, int32_t on) -> int32_t {
            fake_table& t = of(u);
            // The count is compared before it grows. With fail_on_set 0 the first call fails, and
            // with the default -1 no call ever fails. A failing call changes no feature.
            if (t.sets++ == t.fail_on_set) return 0;
            for (ModFeatureInfo& f : t.features)
                if (!std::strcmp(f.package_id, package) && !std::strcmp(f.feature_id, feature)) f.enabled = on;
            return 1;
        };
        ops.package_count = [](ModUser u) { return int32_t(of(u).packages.size()); };
        ops.get_package = [](ModUser u, int32_t i, ModPackageInfo* out) -> int32_t {
            if (i < 0 || size_t(i) >= of(u).packages.size()) return 0;
            *out = of(u).packages[size_t(i)];
            return 1;
        };
        ops.commit = [](ModUser u, const char* image) -> int32_t {
            of(u).commits.push_back(image ? image : "");
            return of(u).commit_ok;
        };
        ops.last_error = [](ModUser u) { return of(u).error.c_str(); };
    }

    // Appends a feature. snprintf cuts each text to its fixed field and always ends it with a NUL.
    void feature(const char* package, const char* id, const char* name, const char* group, int stability = 0,
                 bool enabled = false) {
        ModFeatureInfo f = {};
        std::snprintf(f.package_id, sizeof f.package_id, "%s", package);
        std::snprintf(f.feature_id, sizeof f.feature_id, "%s", id);
        std::snprintf(f.name, sizeof f.name, "%s", name);
        std::snprintf(f.group, sizeof f.group, "%s", group);
        f.stability = stability;
        f.enabled = enabled;
        features.push_back(f);
    }
};

// A frame of the launcher's pages without a window or a renderer.
struct headless_frame {
    headless_frame() {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // No ini file is read or written, so window state does not carry over between tests.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1100, 880);
        unsigned char* pixels;
        int w, h;
        // Building the font atlas up front lets NewFrame run without a renderer to upload it.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~headless_frame() { ImGui::DestroyContext(); }
    template <class F>
    void draw(F&& body) {
        // Each frame draws one window filling the whole display, so layouts match the 1100x880
        // size set above.
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1100, 880));
        ImGui::Begin("##launcher");
        body();
        ImGui::End();
        ImGui::Render();
    }
    // One frame; returns the text it drew, as ImGui's own log of rendered text has it.
    template <class F>
    std::string draw_text(F&& body) {
        std::string text;
        draw([&] {
            ImGui::LogToBuffer();
            body();
            // The buffer is read before LogFinish ends the log.
            text = ImGui::GetCurrentContext()->LogBuffer.c_str();
            ImGui::LogFinish();
        });
        return text;
    }
};

