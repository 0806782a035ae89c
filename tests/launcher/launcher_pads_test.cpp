// The launcher's gamepads with SDL's virtual joysticks: opened on the first
// refresh, closed once unplugged, idle only within the axis dead band.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "launcher/core/launcher_window.h"

namespace {

struct sdl_pads : ::testing::Test {
    void SetUp() override {
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    }
    void TearDown() override {
        pads_close_all();
        SDL_Quit();
    }
    static int attach() {
        return SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                         SDL_CONTROLLER_BUTTON_MAX, 0);
    }
};

TEST_F(sdl_pads, RefreshOpensClosesAndReopens) {
    const int device = attach();
    ASSERT_GE(device, 0) << SDL_GetError();
    LauncherPad pads[8];
    ASSERT_EQ(pads_refresh(pads, 8, false), 1);
    const int32_t id = pads[0].instance_id;
    EXPECT_STRNE(pads[0].name, "");
    EXPECT_TRUE(pad_is_idle(id));

    SDL_Joystick* joy = SDL_JoystickFromInstanceID(id);
    ASSERT_NE(joy, nullptr);
    const struct {
        int button;
        int16_t axis;
        bool idle;
    } rows[] = {{-1, 7999, true}, {-1, 8000, false}, {-1, -8000, false}, {SDL_CONTROLLER_BUTTON_A, 0, false}};
    for (const auto& r : rows) {
        SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_LEFTX, r.axis);
        for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) SDL_JoystickSetVirtualButton(joy, b, b == r.button);
        SDL_GameControllerUpdate();
        EXPECT_EQ(pad_is_idle(id), r.idle) << r.axis << " " << r.button;
    }
    EXPECT_EQ(pad_buttons(id), 1u << SDL_CONTROLLER_BUTTON_A);

    ASSERT_EQ(SDL_JoystickDetachVirtual(device), 0);
    EXPECT_EQ(pads_refresh(pads, 8, false), 0);
    EXPECT_TRUE(pad_is_idle(id));   // no open pad has that id
    ASSERT_GE(attach(), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(pads_refresh(pads, 8, false), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[launcher] gamepad opened: id="), std::string::npos);
}

// SDL 2.26's virtual joysticks have no sensors: with gyros on, such a pad is
// listed without a reading, which the MOTION card shows as a pad without gyro.
TEST_F(sdl_pads, PadWithoutGyroSensorGivesNoReading) {
    ASSERT_GE(attach(), 0) << SDL_GetError();
    LauncherPad pads[8];
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_EQ(pads_refresh(pads, 8, true), 1);
        EXPECT_EQ(pads[0].gyro_valid, 0);
        EXPECT_EQ(pads[0].gyro, 0.0f);
    }
}

TEST_F(sdl_pads, RoomLimitsTheRecords) {
    for (int i = 0; i < 3; ++i) ASSERT_GE(attach(), 0);
    LauncherPad pads[8];
    EXPECT_EQ(pads_refresh(pads, 2, false), 2);
    EXPECT_EQ(pads_refresh(pads, 8, false), 3);
}

}  // namespace
