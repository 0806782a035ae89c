// The Disk System machine under test, frame by frame.
#include "tests/machine/fds_harness.h"

#include <fstream>
#include <iterator>

#include "runner/cyc/disk/disk_action.h"
#include "runner/cyc/disk/disk_save.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/native/frame_runner.h"
#include "runner/cyc/runner/disk_events.h"

namespace {

// Each start reassigns the image buffer before calling disk_save_open, so the save is opened on
// the bytes of the current run and never on the previous image.
std::vector<uint8_t> g_image;  // the disk save keeps a pointer to it

}  // namespace

std::string fds_fixture(const char* name) { return std::string(TARVOLINE_TEST_BIN) + "/" + name; }

// Reads the whole file as bytes. A missing fixture gives an empty vector, which fds_harness_start
// then refuses.
std::vector<uint8_t> fds_read_fixture(const char* name) {
    std::ifstream f(fds_fixture(name), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool fds_harness_start(const char* image, const fds_load_options* options, const char* save_path) {
    const std::vector<uint8_t> bios = fds_read_fixture("fds_bios.bin");
    g_image = fds_read_fixture(image);
    // The BIOS fixture must be exactly 8192 bytes, and an empty image means its fixture was not
    // found.
    if (bios.size() != 8192 || g_image.empty()) return false;
    if (!machine_load_fds(bios.data(), bios.size(), g_image.data(), g_image.size(), options)) return false;
    // Zeroes the automation on every start, so one test's auto-swap never carries into the next.
    // Tests that want it call fds_harness_auto after starting.
    const fds_auto_settings off{};
    fds_auto_configure(&off);  // the automation's settings outlive resets
    if (!disk_save_open(save_path, nullptr, nullptr, g_image.data(), g_image.size(), options)) return false;
    // RAM starts zero-filled, so the report bytes that run_until compares read 0 until the program
    // writes them.
    machine_cfg.ram_init = RAM_INIT_ZEROS;
    machine_power_on(0);
    native_enabled = 0;
    dispatch_power_on();
    // Drops any disk action still pending on the controller from an earlier run.
    disk_action_cancel(disk_action_controller());
    return true;
}

void fds_harness_auto(bool auto_swap, bool fast_load) {
    fds_auto_settings s{};
    s.auto_swap = auto_swap;
    s.fast_load = fast_load;
    s.id_check = 0xE445;
    s.id_pointer = 0x00;
    fds_auto_configure(&s);
}

// When press ranges overlap on a frame, the later entry in the vector wins. Frames outside every
// range send no buttons.
void fds_harness_run(long first, long last, const std::vector<fds_press>& presses) {
    for (long v = first; v <= last; ++v) {
        uint8_t buttons = 0;
        for (const fds_press& p : presses)
            if (v >= p.first && v <= p.last) buttons = p.buttons;
        machine_set_buttons(0, buttons);
        // Disk events and the disk-action controller act on frame v before it runs. The save timer
        // is ticked with v + 1 afterwards, so a save that becomes due during frame v is handled as
        // of the next frame.
        disk_events_play(v);
        disk_frontend_set_frame(v);
        disk_action_frame(disk_frame_time_ms(v), int32_t(v));
        run_frame();
        disk_save_tick(v + 1);
    }
}

// The value is checked before each frame runs. With first = 0 and limit = 600, a match already
// present returns 0. A match made by the last frame returns 600, and otherwise the result is -1.
// The mask reads internal RAM, so 0x0300 is ram[0x300].
long fds_harness_run_until(long first, uint16_t address, uint8_t value, long limit) {
    for (long v = first; v < first + limit; ++v) {
        if (hw.ram[address & 0x7FF] == value) return v;
        fds_harness_run(v, v);
    }
    return hw.ram[address & 0x7FF] == value ? first + limit : -1;
}

uint8_t fds_peek(uint16_t address) {
    uint8_t v = 0;
    machine_peek(address, &v);
    return v;
}
