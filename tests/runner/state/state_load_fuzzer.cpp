// libFuzzer target for the save-state loader: any byte string is applied to
// a cartridge machine and, when refused there, to a disk machine, each put
// first in the real state taken from it mid-picture. An accepted state is run
// for a few picture lines. A crash or a sanitizer report is a finding.
//
// An input that does not begin with the state magic changes one of the real
// states: its first byte picks the machine (even: cartridge, odd: disk), then
// come 5-byte changes (offset, little-endian 32-bit, modulo the size; new
// byte). The seed corpus holds a one-byte sweep of 0xFF, 0x80 and 0x08 over
// every register byte of the cartridge state and what the disk state adds, so
// every field a load must range-check (fine-X, counters, indexes, lengths) is
// reached on every run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/ppu.h"
#include "runner/cyc/native/frame_runner.h"
#include "runner/cyc/runner/mod_state.h"
#include "runner/cyc/runner/save_state.h"
#include "state_fixture.h"

namespace {

const host_section_ops runner_host = {host_state_save, host_state_load};
constexpr int32_t MID_PICTURE_LINE = 100;
// Two lines render pixels, fetch tiles and sprites, and cross a line end with
// every PPU field in use; a whole frame per case made the sweep take minutes.
constexpr int RUN_LINES = 2;
constexpr int RUN_STEP_LIMIT = 2000;  // a line is at most ~114 CPU cycles

enum machine_kind { CARTRIDGE, DISK, MACHINE_KINDS };
std::vector<uint8_t> real_states[MACHINE_KINDS];
int running = -1;
bool pristine = false;  // the running machine holds its real state (a refused load changes nothing)

int32_t save_word(void* out, size_t capacity) {
    if (capacity < 4) return -1;
    static const uint8_t word[4] = {5, 0, 0, 0};
    std::memcpy(out, word, 4);
    return 4;
}
bool word_fits(const void* data, size_t length) {
    return length == 0 || (length == 4 && static_cast<const uint8_t*>(data)[0] == 5);
}

void write_seed(const std::string& path, const uint8_t* data, size_t size) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

void run_lines() {
    uint16_t line = ppu.st.scanline;
    int crossed = 0;
    for (int step = 0; step < RUN_STEP_LIMIT && crossed < RUN_LINES; ++step) {
        dispatch_step();
        if (ppu.st.scanline != line) {
            line = ppu.st.scanline;
            ++crossed;
        }
    }
}

bool start_machine(int kind) {
    running = kind;
    pristine = false;
    return kind == CARTRIDGE ? state_start_cartridge(RUNNER_BUSY_ROM) : state_start_disk();
}

// The machine of the given kind, in its real state.
void use_machine(int kind) {
    if (running == kind && pristine) return;
    char error[256];
    if ((running != kind && !start_machine(kind)) ||
        !state_apply(real_states[kind].data(), real_states[kind].size(), error, sizeof error))
        std::abort();
    pristine = true;
}

void apply_and_run(const uint8_t* data, size_t size) {
    char error[256];
    if (state_apply(data, size, error, sizeof error)) {
        pristine = false;
        run_lines();
    }
}

// Taken mid-picture, so that a changed field is used before the game's next
// vertical blank can rewrite it (the scroll, for one).
void take_real_state(int kind, int frames) {
    if (!start_machine(kind)) std::abort();
    for (int i = 0; i < frames; ++i) run_frame();
    static int taking;
    taking = kind;
    host_line_callback_line = MID_PICTURE_LINE;
    host_line_callback = [] { real_states[taking] = state_capture(); };
    run_frame();
    host_line_callback = nullptr;
    host_line_callback_line = -1;
}

void write_sweep_seeds(const std::string& folder, int kind) {
    const std::vector<uint8_t>& state = real_states[kind];
    const std::string name = kind == CARTRIDGE ? "cartridge" : "disk";
    write_seed(folder + "/" + name + ".st", state.data(), state.size());
    for (const size_t offset : state_sweep_offsets(state, kind == DISK))
        for (const uint8_t value : {0xFF, 0x80, 0x08}) {
            const uint8_t change[6] = {uint8_t(kind),           uint8_t(offset),       uint8_t(offset >> 8),
                                       uint8_t(offset >> 16), uint8_t(offset >> 24), value};
            write_seed(folder + "/sweep-" + name + "-" + std::to_string(offset) + "-" + std::to_string(value), change,
                       sizeof change);
        }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    state_set_host_section(&runner_host);
    mod_state_register("fuzz.word", save_word, word_fits);
    mod_state_set_check("fuzz.word", word_fits);
    take_real_state(CARTRIDGE, 10);
    take_real_state(DISK, 30);  // the stand-in BIOS has started the game's loading by then
    if (const char* seeds = std::getenv("STATE_FUZZ_SEED_DIR"))
        for (int kind = 0; kind < MACHINE_KINDS; ++kind) write_sweep_seeds(seeds, kind);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> changed;
    if (size < 8 || std::memcmp(data, "CYCSTATE", 8) != 0) {
        if (size == 0) return 0;
        const int kind = data[0] & 1;
        changed = real_states[kind];
        for (size_t i = 1; i + 5 <= size; i += 5) {
            uint32_t offset;
            std::memcpy(&offset, data + i, 4);
            changed[offset % changed.size()] = data[i + 4];
        }
        use_machine(kind);
        apply_and_run(changed.data(), changed.size());
        return 0;
    }
    use_machine(CARTRIDGE);
    apply_and_run(data, size);
    if (pristine) {  // refused: perhaps a disk machine's state
        use_machine(DISK);
        apply_and_run(data, size);
    }
    return 0;
}
