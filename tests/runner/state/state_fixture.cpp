/*
 * Helpers for the save-state tests: they read image files, start a cartridge or disk machine from
 * them, and take a save state apart into a 32-byte header plus tagged sections. Each section is a
 * 4-character tag, a 32-bit length in host byte order, then the data. When every section keeps
 * keep_length, split and join round-trip the parsed part of a file, so a test can edit one
 * section, or override its written length, and re-serialize. state_capture returns the running
 * machine's serialized state. state_sweep_offsets walks the same section layout to list the bytes
 * a one-byte sweep should change.
 */
#include "state_fixture.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "runner/cyc/machine/fds.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/native/frame_runner.h"
#include "runner/cyc/runner/save_state.h"

// Reads the whole file as bytes; a missing or unreadable file yields an empty vector, which both
// start functions treat as failure.
std::vector<uint8_t> state_read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The files are read once: the fuzz targets start machines thousands of times.
bool state_start_cartridge(const std::string& rom) {
    static std::string read_from;
    static std::vector<uint8_t> image;
    // Rereads only when a different path is asked for, so alternating between two ROMs reloads on
    // each switch; an empty read is cached too, and each later call with that path returns false.
    if (rom != read_from) {
        image = state_read_file(rom);
        read_from = rom;
    }
    // A refused or empty image returns before power-on, leaving the machine unstarted.
    if (image.empty() || !machine_load_cartridge(image.data(), image.size())) return false;
    machine_power_on(0);
    dispatch_power_on();
    return true;
}

bool state_start_disk() {
    // Read on the first call only; a failed read stays empty for the life of the process, so every
    // later call returns false.
    static const std::vector<uint8_t> bios = state_read_file(std::string(STATE_FDS_DIR) + "/fds_bios.bin");
    static const std::vector<uint8_t> image = state_read_file(std::string(STATE_FDS_DIR) + "/fds_game.fds");
    fds_load_options options{};
    // The brace-initialisation zero-fills the options before fds_options_init sets its defaults.
    fds_options_init(&options);
    // The BIOS must be exactly 8192 bytes; any other size, an empty disk image or a refused load
    // returns false without powering on.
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
    // Stops once fewer than 8 bytes remain, so a tail shorter than a section head is dropped; e.g.
    // 32 + 8 + 3 bytes with length 3 gives one section of 3 data bytes.
    while (offset + 8 <= file.size()) {
        state_part s;
        s.tag.assign(reinterpret_cast<const char*>(&file[offset]), 4);
        uint32_t length;
        std::memcpy(&length, &file[offset + 4], 4);
        s.data.assign(file.begin() + long(offset + 8), file.begin() + long(offset + 8 + length));
        offset += 8 + length;
        // Split sections keep the default keep_length, so join writes data.size() back.
        p.sections.push_back(s);
    }
    return p;
}

std::vector<uint8_t> state_parts::join() const {
    std::vector<uint8_t> out = header;
    for (const state_part& s : sections) {
        out.insert(out.end(), s.tag.begin(), s.tag.end());
        // With keep_length false the stored length is written whatever the data holds; e.g. 10
        // data bytes with length 0xFFFFFFFF write that value but still append only 10 bytes.
        const uint32_t length = s.keep_length ? uint32_t(s.data.size()) : s.length;
        // Copied in host byte order, matching the memcpy read in split.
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
    // A refused serialization drops the error text and returns an empty vector.
    if (!state_serialize(&data, &length, error, sizeof error)) return {};
    std::vector<uint8_t> out(data, data + length);
    // The serializer's buffer is copied, then released with std::free.
    std::free(data);
    return out;
}

std::vector<size_t> state_sweep_offsets(const std::vector<uint8_t>& file, bool disk_parts_only) {
    // Bulk memories hold data, not sizes or indexes: a sample of each is enough.
    // So are the register groups of the mapper chips, which the NROM and disk
    // machines of the tests never read.
    struct bulk {
        const char* tag;
        size_t from, length;
    };
    // Each entry is a tag and a byte range inside that section's data; SIZE_MAX as length covers
    // the section to its end.
    static const bulk skipped[] = {
        {"HW  ", offsetof(hw_state, ram), sizeof hw.ram},
        {"CART", offsetof(cart_state, prg_ram), sizeof cart.prg_ram},
        {"CART", offsetof(cart_state, exram), sizeof cart.exram},
        {"CART", offsetof(cart_state, eeprom), sizeof cart.eeprom[0].data},
        {"CART", offsetof(cart_state, eeprom) + sizeof(eeprom_24cxx), sizeof cart.eeprom[1].data},
        {"CART", offsetof(cart_state, datach), sizeof cart.datach.bits},
        {"CART", offsetof(cart_state, regs) + offsetof(board_regs, mmc5), sizeof cart.regs.mmc5},
        {"CART", offsetof(cart_state, regs) + offsetof(board_regs, vrc6), sizeof(board_regs) - offsetof(board_regs, vrc6)},
        {"PPU ", offsetof(ppu_block, oam), sizeof ppu.oam},
        {"PPU ", offsetof(ppu_block, nametable_ram), sizeof ppu.nametable_ram},
        {"PICL", 0, SIZE_MAX},
        {"CHRR", 0, SIZE_MAX},
        {"PICI", 0, SIZE_MAX},
        {"PICB", 0, SIZE_MAX},
    };
    // The first 16 bytes of each skipped range are still swept; e.g. a range from 0x100 of length
    // 0x800 keeps 0x100..0x10F and drops 0x110..0x8FF.
    constexpr size_t SAMPLE = 16;
    // Start of the Disk System register group inside CART data; with disk_parts_only it is the
    // only part of CART swept.
    constexpr size_t fds_regs_from = offsetof(cart_state, regs) + offsetof(board_regs, fds);
    std::vector<size_t> offsets;
    // All 32 header bytes are swept in both modes.
    for (size_t i = 0; i < 32; ++i) offsets.push_back(i);
    size_t at = 32;
    while (at + 8 <= file.size()) {
        const std::string tag(reinterpret_cast<const char*>(&file[at]), 4);
        uint32_t length;
        std::memcpy(&length, &file[at + 4], 4);
        // Every section head is always swept, even in disk-only mode, so bad tags and lengths are
        // tried for every section.
        for (size_t i = 0; i < 8; ++i) offsets.push_back(at + i);
        const size_t data = at + 8;
        const bool disk_section = tag == "FDSM" || tag == "FDSH";
        // Also bounded by the file size, so a declared length running past the end lists only the
        // bytes that exist.
        for (size_t i = 0; i < length && data + i < file.size(); ++i) {
            if (disk_parts_only && !disk_section &&
                !(tag == "CART" && i >= fds_regs_from && i < fds_regs_from + sizeof(fds_regs)))
                continue;
            bool bulk_byte = false;
            for (const bulk& b : skipped)
                if (tag == b.tag && i >= b.from + SAMPLE && i - b.from < b.length) bulk_byte = true;
            if (tag == "FDSM" && i >= FDS_STATE_BLOB_HEADER + SAMPLE) bulk_byte = true;  // side streams
            if (!bulk_byte) offsets.push_back(data + i);
        }
        // A length beyond the file moves at past the end and stops the walk.
        at = data + length;
    }
    return offsets;
}
