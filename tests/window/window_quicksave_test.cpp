// Quick save and quick load of the game window restore the picture and the
// RAM the machine had when the state was saved; a refused load changes nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "runner/cyc/machine/event_ring.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/machine/ppu.h"
#include "runner/cyc/native/frame_runner.h"
#include "runner/cyc/window/window_host.h"
#include "runner/cyc/window/window_quicksave.h"

namespace {

const bool dummy_drivers = [] {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    return true;
}();

struct picture_and_ram {
    std::vector<uint16_t> picture;
    std::vector<uint8_t> ram;
    static picture_and_ram now() {
        const ppu_frame* f = machine_ppu_frame();
        return {{f->pixels, f->pixels + 256 * 240}, {machine_cpu_ram(), machine_cpu_ram() + 2048}};
    }
    bool operator==(const picture_and_ram&) const = default;
};

// A quick save killed mid-write leaves saves/<image>.cycstate.tmp-PID-N; the
// next start sweeps it once it knows the image.
TEST(WindowQuickSave, TemporariesOfTheImagesQuickSaveAreSweptAtStart) {
    const std::string stem = "quicksave_sweep_" + std::to_string(getpid());
    std::snprintf(window_host.rom_path, sizeof window_host.rom_path, "/tmp/%s.nes", stem.c_str());
    char path[1024];
    window_state_path(path, sizeof path);   // also makes saves/
    const std::string stale = std::string(path) + ".tmp-" + std::to_string(getpid()) + "-3";
    const std::string other = std::string(path) + ".notes";
    std::ofstream(stale) << "half a state";
    std::ofstream(other) << "kept";
    window_set_rom_path(("/somewhere/else/" + stem + ".nes").c_str());
    EXPECT_FALSE(std::ifstream(stale).good()) << stale;
    EXPECT_TRUE(std::ifstream(other).good());
    std::remove(other.c_str());
}

TEST(WindowQuickSave, QuickLoadRestoresThePictureAndTheRam) {
    std::ifstream in(WINDOW_INPUT_ROM, std::ios::binary);
    const std::vector<uint8_t> rom{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_TRUE(machine_load_cartridge(rom.data(), rom.size()));
    machine_power_on(0);
    dispatch_power_on();
    std::snprintf(window_host.rom_path, sizeof window_host.rom_path, "/tmp/quicksave_test_%d.nes", int(getpid()));
    char path[1024];
    window_state_path(path, sizeof path);
    std::remove(path);

    for (int i = 0; i < 30; ++i) run_frame();
    ASSERT_TRUE(window_save_state());
    const picture_and_ram saved = picture_and_ram::now();
    const uint32_t saved_frame = frame_counter;

    machine_set_buttons(0, 0x80);  // the cartridge shows the pad it reads
    for (int i = 0; i < 20; ++i) run_frame();
    ASSERT_FALSE(picture_and_ram::now() == saved);

    ASSERT_TRUE(window_load_state());
    EXPECT_TRUE(picture_and_ram::now() == saved);
    EXPECT_EQ(frame_counter, saved_frame);
    EXPECT_EQ(window_host.frame, saved_frame);

    // A damaged file is refused and the machine runs on from where it was.
    run_frame();
    const picture_and_ram before = picture_and_ram::now();
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(0);
        f.put('X');
    }
    EXPECT_FALSE(window_load_state());
    EXPECT_STREQ(window_host.toast_body, "not a save state");
    EXPECT_TRUE(picture_and_ram::now() == before);
    std::remove(path);
}

// A write that fails says why, as a screenshot's failure does.
TEST(WindowQuickSave, AFailedWriteSaysWhy) {
    std::ifstream in(WINDOW_INPUT_ROM, std::ios::binary);
    const std::vector<uint8_t> rom{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_TRUE(machine_load_cartridge(rom.data(), rom.size()));
    machine_power_on(0);
    dispatch_power_on();
    run_frame();
    const std::string folder = "/tmp/quicksave_no_folder_" + std::to_string(getpid());
    char error[256] = "";
    EXPECT_FALSE(window_state_file_save((folder + "/x.cycstate").c_str(), error, sizeof error));
    EXPECT_STREQ(error, "cannot write the save state file: No such file or directory");
}

}  // namespace
