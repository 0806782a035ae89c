// The registry joined with the profiles: which cards and sections each console
// finds, and the rules of page_find.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "launcher/pages/pages.h"
#include "tests/support/test_dir.h"

namespace {

// The "nes" preset as this program fills it: a Disk System game that needs its BIOS.
std::unique_ptr<LauncherModel> fds_model() {
    static const std::string rom_cfg = test_scratch_dir("launcher_pages_registry") + "/rom.cfg";
    GameDescriptor d = {};
    EXPECT_TRUE(launcher_descriptor_preset("nes", &d));
    d.console_display_name = "FAMICOM DISK SYSTEM";
    d.media_noun = "Disk";
    d.bios_required = 1;
    d.rom_cfg_path = rom_cfg.c_str();
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &d, "");
    return m;
}

std::string found(const char* const* ids, const LauncherModel* m) {
    std::string out;
    for (const PageEntry* e = PageRegistry; e->id; ++e)
        if (page_find(ids, e->id, m)) out += std::string(out.empty() ? "" : " ") + e->id;
    return out;
}

}  // namespace

TEST(PageRegistry, RowsInOrderEndedByAnEmptyRow) {
    const char* ids[] = {"game", "controller", "identity", "save", "tpak", "video", "audio", "input", "system",
                         "solar", "hotkeys", "controller_config"};
    for (int i = 0; i < 12; ++i) EXPECT_STREQ(PageRegistry[i].id, ids[i]);
    EXPECT_EQ(PageRegistry[12].id, nullptr);
    EXPECT_EQ(PageRegistry[11].kind, PAGE_FULL);
    EXPECT_EQ(PageRegistry[10].placement, PLACE_FULL_WIDTH);
}

TEST(PageRegistry, FindNeedsTheListTheRegistryAndTheVisibilityTest) {
    auto m = fds_model();
    const char* const listed[] = {"game", "nonsense", "solar", nullptr};
    EXPECT_EQ(page_find(nullptr, "game", m.get()), nullptr);
    EXPECT_EQ(page_find(listed, nullptr, m.get()), nullptr);
    EXPECT_EQ(page_find(listed, "nonsense", m.get()), nullptr);      // listed, unknown to the registry
    EXPECT_EQ(page_find(listed, "controller", m.get()), nullptr);    // known, not listed
    EXPECT_EQ(page_find(listed, "Game", m.get()), nullptr);          // exact comparison
    EXPECT_EQ(page_find(listed, "game", m.get()), &PageRegistry[0]);
    EXPECT_EQ(page_find(listed, "solar", m.get()), nullptr);         // listed, but no sensor offered
    m->desc.solar_offered = 1;
    EXPECT_EQ(page_find(listed, "solar", m.get()), &PageRegistry[9]);
}

// This program's profile: the SYSTEM section comes and goes with the BIOS check.
TEST(PageRegistry, NesFindsSystemOnlyWhileABiosFileIsNeeded) {
    auto m = fds_model();
    ASSERT_STREQ(m->profile->id, "nes");
    EXPECT_EQ(found(m->profile->dashboard_cards, m.get()), "game controller");
    EXPECT_EQ(found(m->profile->pages, m.get()), "controller_config");
    m->bios_no_file_needed = false;
    EXPECT_EQ(found(m->profile->settings_sections, m.get()), "video audio system");
    m->bios_no_file_needed = true;
    EXPECT_EQ(found(m->profile->settings_sections, m.get()), "video audio");
}
