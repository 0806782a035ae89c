// Whole-machine harness for the PPU tests.
#include "tests/machine/ppu_harness.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "runner/cyc/machine/bus.h"
#include "runner/cyc/machine/cpu.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/palette.h"
#include "runner/cyc/machine/ppu.h"
#include "runner/cyc/runner/png.h"

namespace {

// Reads byte by byte; an unopenable file gives an empty vector, which ppu_harness_start treats as
// a failure, just like an empty file.
std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> data;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return data;
    int c;
    while ((c = std::fgetc(f)) != EOF) data.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return data;
}

}  // namespace

// For example "ppu_split" becomes <TARVOLINE_TEST_BIN>/ppu_split.nes.
std::string ppu_harness_rom(const char* name) { return std::string(TARVOLINE_TEST_BIN) + "/" + name + ".nes"; }

bool ppu_harness_start(const std::string& path, uint8_t alignment) {
    const std::vector<uint8_t> image = read_file(path);
    // The short-circuit skips the load when the image is empty.
    if (image.empty() || !machine_load_cartridge(image.data(), image.size())) return false;
    // The same order as the whole-machine nestest run: cartridge first, then machine power-on with
    // the alignment, then CPU power-on and reset.
    machine_power_on(alignment);
    cpu_power_on();
    cpu_reset();
    return true;
}

void ppu_harness_run_frames(int count, const std::function<void()>& observer) {
    for (int f = 0; f < count; f++) {
        // Bounded: a frame is under 30,000 CPU cycles.
        // The PPU runs behind and the bus's quiet runs run as under the frame
        // runner; an observer sees both caught up.
        ppu_run_behind(true);
        bus_quiet_allow(true);
        // The 200,000-step cap ends a frame that never completes instead of hanging; normally
        // run_ctl.frame_done ends the loop.
        for (int i = 0; i < 200000 && !run_ctl.frame_done; i++) {
            if (observer) {
                // Quiet runs are switched off and the PPU is caught up so the observer sees the
                // current PPU position; both are switched back on before the next step.
                bus_quiet_allow(false);
                ppu_catch_up();
                observer();
                bus_quiet_allow(true);
            }
            cpu_step();
        }
        // Restores the normal modes and clears frame_done and cpu_stop; without that, the next
        // frame's loop would end at once.
        bus_quiet_allow(false);
        ppu_run_behind(false);
        run_ctl.frame_done = 0;
        run_ctl.cpu_stop = 0;
    }
}

uint64_t ppu_harness_picture_hash() {
    // FNV-1a 64 offset basis and prime; each pixel is fed low byte first and then high byte, so
    // the bits above 8 affect the hash too.
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint16_t p : ppu_picture.pixels) {
        h = (h ^ (p & 0xFF)) * 0x100000001B3ull;
        h = (h ^ (p >> 8)) * 0x100000001B3ull;
    }
    return h;
}

std::string ppu_harness_save_png(const std::string& name) {
    const std::string path = std::string(TARVOLINE_TEST_BIN) + "/" + name + ".png";
    // The palette is built lazily, once, and machine_cfg records that it has been built.
    if (!machine_cfg.palette_built) {
        ppu_build_palette();
        machine_cfg.palette_built = 1;
    }
    const rgb_frame* rgb = machine_render_rgb();
    // A failed write returns placeholder text, so a mismatch message stays readable.
    return png_write(path.c_str(), rgb->pixels, 256, 240) ? path : "(PNG not written)";
}

std::string ppu_harness_check_picture(const std::string& name, uint64_t expected) {
    const uint64_t actual = ppu_harness_picture_hash();
    if (actual == expected) return "";
    // 160 bytes holds the fixed text and two 16-digit hex values; the path is appended afterwards
    // as a std::string, so its length is not limited by the buffer.
    char text[160];
    std::snprintf(text, sizeof text, "picture hash 0x%016" PRIX64 " differs from 0x%016" PRIX64 "; see ", actual,
                  expected);
    return text + ppu_harness_save_png(name);
}
