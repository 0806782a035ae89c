#include "state_fixture.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "runner/cyc/machine/fds.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/native/frame_runner.h"
#include "runner/cyc/runner/save_state.h"

std::vector<uint8_t> state_read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool state_start_cartridge(const std::string& rom) {
    static std::vector<uint8_t> image;
    image = state_read_file(rom);
    if (image.empty() || !machine_load_cartridge(image.data(), image.size())) return false;
    machine_power_on(0);
    dispatch_power_on();
    return true;
}

bool state_start_disk() {
    static std::vector<uint8_t> bios, image;
    bios = state_read_file(std::string(STATE_FDS_DIR) + "/fds_bios.bin");
    image = state_read_file(std::string(STATE_FDS_DIR) + "/fds_game.fds");
    fds_load_options options{};
    fds_options_init(&options);
    if (bios.size() != 8192 || image.empty() ||
        !machine_load_fds(bios.data(), bios.size(), image.data(), image.size(), &options))
        return false;
    machine_power_on(0);
    dispatch_power_on();
    return true;
}

state_parts state_parts::split(const std::vector<uint8_t>& file) {
    state_parts p;
    p.header.assign(file.begin(), file.begin() + 32);
    size_t offset = 32;
    while (offset + 8 <= file.size()) {
        state_part s;
        s.tag.assign(reinterpret_cast<const char*>(&file[offset]), 4);
        uint32_t length;
        std::memcpy(&length, &file[offset + 4], 4);
        s.data.assign(file.begin() + long(offset + 8), file.begin() + long(offset + 8 + length));
        offset += 8 + length;
        p.sections.push_back(s);
    }
    return p;
}

std::vector<uint8_t> state_parts::join() const {
    std::vector<uint8_t> out = header;
    for (const state_part& s : sections) {
        out.insert(out.end(), s.tag.begin(), s.tag.end());
        const uint32_t length = s.keep_length ? uint32_t(s.data.size()) : s.length;
        const uint8_t* l = reinterpret_cast<const uint8_t*>(&length);
        out.insert(out.end(), l, l + 4);
        out.insert(out.end(), s.data.begin(), s.data.end());
    }
    return out;
}

state_part* state_parts::find(const char* tag) {
    for (state_part& s : sections)
        if (s.tag == tag) return &s;
    return nullptr;
}

std::vector<uint8_t> state_capture() {
    uint8_t* data = nullptr;
    size_t length = 0;
    char error[256];
    if (!state_serialize(&data, &length, error, sizeof error)) return {};
    std::vector<uint8_t> out(data, data + length);
    std::free(data);
    return out;
}
