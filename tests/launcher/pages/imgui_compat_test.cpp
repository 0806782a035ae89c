// What the compatibility layer adds to 1.86: delayed tooltips, children that
// grow with their content, text links, named keys and the nav cursor.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include "tests/launcher/pages/imgui_frames.h"

// Each frame advances 0.05 s. The normal delay is not reached by the seventh frame on the target
// but is reached by the tenth. The time counts from the first hovered frame.
TEST(ImGuiCompat, HoverDelayCountsFromWhenTheItemWasFirstHovered) {
    ImGuiFrames ui;
    bool after = false;
    auto draw = [&] {
        ImGui::SetCursorScreenPos(ImVec2(10, 10));
        ImGui::Button("target", ImVec2(100, 30));
        after = imgui_compat::item_hovered_for(imgui_compat::HOVER_DELAY_NORMAL);
        ImGui::Button("other", ImVec2(100, 30));
    };
    ui.mouse(ImVec2(50, 20));
    float t = 0;
    for (; t < 0.35f; t += 0.05f) {
        ui.frame(draw, 0.05f);
        EXPECT_FALSE(after) << t;
    }
    // Three more frames bring the total hovered time to 0.5 s.
    for (int i = 0; i < 3; ++i) ui.frame(draw, 0.05f);
    EXPECT_TRUE(after);
    ui.mouse(ImVec2(500, 500));   // leave, come back: the clock starts again
    ui.frame(draw, 0.05f);
    ui.mouse(ImVec2(50, 20));
    ui.frame(draw, 0.05f);
    EXPECT_FALSE(after);
}

// IsItemHovered is false on a disabled item by default. Passing true to item_hovered_for lets the
// delay run there, and 0.3 s is enough for the short delay.
TEST(ImGuiCompat, TooltipDelayWorksOnDisabledItemsWhenAsked) {
    ImGuiFrames ui;
    bool plain = false, allowed = false;
    auto draw = [&] {
        ImGui::SetCursorScreenPos(ImVec2(10, 10));
        ImGui::BeginDisabled();
        ImGui::Button("off", ImVec2(100, 30));
        ImGui::EndDisabled();
        allowed = imgui_compat::item_hovered_for(imgui_compat::HOVER_DELAY_SHORT, true);
        plain = ImGui::IsItemHovered();
    };
    ui.mouse(ImVec2(50, 20));
    for (int i = 0; i < 6; ++i) ui.frame(draw, 0.05f);
    EXPECT_TRUE(allowed);
    EXPECT_FALSE(plain);
}

// The child takes the height its content needed one frame earlier, and
// follows the content when it shrinks.
TEST(ImGuiCompat, AutoChildGrowsWithItsContent) {
    ImGuiFrames ui;
    float content = 200, height = 0;
    auto draw = [&] {
        imgui_compat::begin_child_auto("card", 300, true);
        ImGui::Dummy(ImVec2(100, content));
        imgui_compat::end_child_auto();
        height = ImGui::GetItemRectSize().y;
    };
    // Two frames are needed because the child's height lags its content by one frame.
    ui.frame(draw);
    ui.frame(draw);
    const float padding = ImGui::GetStyle().WindowPadding.y * 2;
    EXPECT_FLOAT_EQ(height, 200 + padding);
    content = 50;
    ui.frame(draw);
    ui.frame(draw);
    EXPECT_FLOAT_EQ(height, 50 + padding);
}

TEST(ImGuiCompat, TextLinkIsClickedLikeAButton) {
    ImGuiFrames ui;
    bool clicked = false;
    auto draw = [&] {
        ImGui::SetCursorScreenPos(ImVec2(10, 10));
        clicked |= imgui_compat::text_link("homepage");
    };
    // A frame with the mouse over the link comes first, so the press lands on a hovered item.
    ui.mouse(ImVec2(14, 14));
    ui.frame(draw);
    ui.mouse(ImVec2(14, 14), true);
    ui.frame(draw);
    ui.mouse(ImVec2(14, 14), false);
    ui.frame(draw);
    EXPECT_TRUE(clicked);
    clicked = false;
    // A press and release away from the link does not count as a click.
    ui.mouse(ImVec2(400, 400), true);
    ui.frame(draw);
    ui.mouse(ImVec2(400, 400), false);
    ui.frame(draw);
    EXPECT_FALSE(clicked);
}

TEST(ImGuiCompat, NamedKeysReportOnePressPerKeyDown) {
    ImGuiFrames ui;
    ImGuiIO& io = ImGui::GetIO();
    int presses = 0;
    auto draw = [&] { presses += imgui_compat::key_pressed(imgui_compat::NamedKey::Backspace); };
    io.KeysDown[io.KeyMap[ImGuiKey_Backspace]] = true;
    // The key is held long enough for ImGui's key repeat to start, yet only one press is counted.
    for (int i = 0; i < 40; ++i) ui.frame(draw);   // held past the repeat delay
    io.KeysDown[io.KeyMap[ImGuiKey_Backspace]] = false;
    ui.frame(draw);
    EXPECT_EQ(presses, 1);
}

// A virtual game controller stands in for a pad: Start and the right face
// button are seen once per press.
TEST(ImGuiCompat, GamepadNamedKeysComeFromGameControllers) {
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) GTEST_SKIP() << "no SDL game controller support: " << SDL_GetError();
    // A virtual SDL controller with 6 axes, every controller button and no hats.
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_GameController* pad = SDL_GameControllerOpen(index);
    ASSERT_NE(pad, nullptr) << SDL_GetError();
    SDL_Joystick* joy = SDL_GameControllerGetJoystick(pad);
    {
        ImGuiFrames ui;
        int start = 0, face_right = 0;
        auto draw = [&] {
            start += imgui_compat::key_pressed(imgui_compat::NamedKey::GamepadStart);
            face_right += imgui_compat::key_pressed(imgui_compat::NamedKey::GamepadFaceRight);
        };
        auto set = [&](SDL_GameControllerButton b, bool down) {
            SDL_JoystickSetVirtualButton(joy, b, down ? 1 : 0);
            // Updating the controllers makes the new button state visible to the next frame.
            SDL_GameControllerUpdate();
        };
        // An idle frame first, so the press arrives as a change from up to down.
        ui.frame(draw);
        set(SDL_CONTROLLER_BUTTON_START, true);
        // Start is held for five frames and still counts once.
        for (int i = 0; i < 5; ++i) ui.frame(draw);
        set(SDL_CONTROLLER_BUTTON_START, false);
        ui.frame(draw);
        set(SDL_CONTROLLER_BUTTON_B, true);
        ui.frame(draw);
        set(SDL_CONTROLLER_BUTTON_B, false);
        ui.frame(draw);
        EXPECT_EQ(start, 1);
        EXPECT_EQ(face_right, 1);
    }
    SDL_GameControllerClose(pad);
    SDL_JoystickDetachVirtual(index);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

// Focus moved onto the item just drawn shows as ImGui's focused item on the
// next frame, with the nav cursor visible.
TEST(ImGuiCompat, FocusPreviousItemMovesTheNavCursor) {
    ImGuiFrames ui;
    bool request = true, focused = false;
    auto draw = [&] {
        ImGui::Button("first");
        ImGui::Button("PLAY");
        // The focus request targets the item just drawn, the PLAY button. It is made on the first
        // frame only, and the focus shows on the second.
        if (request) imgui_compat::focus_previous_item();
        focused = ImGui::IsItemFocused();
    };
    ui.frame(draw);
    request = false;
    ui.frame(draw);
    EXPECT_TRUE(focused);
    // NavDisableHighlight being false means the nav cursor is drawn.
    EXPECT_FALSE(ImGui::GetCurrentContext()->NavDisableHighlight);
}
