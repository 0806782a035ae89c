// Test images in the three layouts, built from lists of files.
#include "tests/machine/fds_test_disk.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "runner/cyc/machine/event_ring.h"
#include "runner/cyc/machine/fds.h"
#include "runner/cyc/machine/machine.h"

namespace {

// Builds the 56-byte disk info block, block code 1. The 14-character string goes at bytes 1 to 14,
// the game name at 16 to 19, then side number, disk number and boot id at 21, 22 and 25. Every
// other byte stays 0.
std::vector<uint8_t> disk_header_block(const test_side& s) {
    std::vector<uint8_t> b(56, 0);
    const char* magic = "*NINTENDO-HVC*";
    b[0] = 0x01;
    for (int i = 0; i < 14; ++i) b[1 + i] = uint8_t(magic[i]);
    b[15] = 0x00;  // maker
    for (int i = 0; i < 4; ++i) b[16 + i] = s.game_name[i];
    b[20] = 0x00;  // version
    b[21] = s.side_number;
    b[22] = s.disk_number;
    b[23] = 0x00;  // disk type
    b[24] = 0x00;
    b[25] = s.boot_id;
    return b;
}

void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& from) { to.insert(to.end(), from.begin(), from.end()); }

// Lays out a side in block order: the info block, the file count block (code 2, count cut to a
// byte), then a 16-byte header (code 3) and a data block (code 4 followed by the bytes) for each
// file. File numbers count up from 0 in list order.
std::vector<std::vector<uint8_t>> blocks_of(const test_side& side) {
    std::vector<std::vector<uint8_t>> blocks;
    blocks.push_back(disk_header_block(side));
    blocks.push_back({0x02, uint8_t(side.files.size())});
    uint8_t number = 0;
    for (const test_file& f : side.files) {
        std::vector<uint8_t> h(16, 0);
        h[0] = 0x03;
        h[1] = number++;
        h[2] = f.id;
        // Names shorter than 8 characters are padded with spaces, and longer ones are cut at 8.
        for (size_t i = 0; i < 8; ++i) h[3 + i] = i < f.name.size() ? uint8_t(f.name[i]) : uint8_t(' ');
        // Address and size go low byte first, so a file over 65535 bytes records only the low 16
        // bits of its size.
        h[11] = uint8_t(f.address);
        h[12] = uint8_t(f.address >> 8);
        h[13] = uint8_t(f.data.size());
        h[14] = uint8_t(f.data.size() >> 8);
        h[15] = f.kind;
        blocks.push_back(h);
        std::vector<uint8_t> d{0x04};
        append(d, f.data);
        blocks.push_back(d);
    }
    return blocks;
}

}  // namespace

// The blocks are joined with no gaps and no CRCs.
std::vector<uint8_t> test_side_blocks(const test_side& side) {
    std::vector<uint8_t> out;
    for (const auto& b : blocks_of(side)) append(out, b);
    return out;
}

std::vector<uint8_t> test_fds_image(const std::vector<test_side>& sides, bool header) {
    std::vector<uint8_t> out;
    if (header) {
        // The header is zeros apart from its first five bytes, the last of which holds the side
        // count.
        out.assign(FDS_HEADER_SIZE, 0);
        const uint8_t magic[5] = {'F', 'D', 'S', 0x1A, uint8_t(sides.size())};
        std::copy(magic, magic + 5, out.begin());
    }
    for (const test_side& s : sides) {
        std::vector<uint8_t> blocks = test_side_blocks(s);
        // The resize pads each side with zeros to the fixed side size, and it also cuts off a side
        // that runs longer.
        blocks.resize(FDS_SIDE_SIZE, 0);
        append(out, blocks);
    }
    return out;
}

std::vector<uint8_t> test_qd_image(const std::vector<test_side>& sides) {
    std::vector<uint8_t> out;
    for (const test_side& s : sides) {
        std::vector<uint8_t> side;
        for (const auto& b : blocks_of(s)) {
            append(side, b);
            const uint8_t mark = FDS_BLOCK_MARK;
            // The CRC runs over the block mark and then the block, and is stored low byte first
            // after each block. The image gets no file header.
            const uint16_t crc = fds_crc16_buffer(fds_crc16_buffer(0, &mark, 1), b.data(), b.size());
            side.push_back(uint8_t(crc));
            side.push_back(uint8_t(crc >> 8));
        }
        side.resize(FDS_QD_SIDE_SIZE, 0);
        append(out, side);
    }
    return out;
}

// Side A carries two files and side B one file, with side number 1.
std::vector<test_side> test_two_sides() {
    test_side a;
    a.files.push_back({0, "KYODAKU-", 0x2800, 2, std::vector<uint8_t>(224, 0x24)});
    a.files.push_back({1, "MAIN", 0x6000, 0, {0xA9, 0x01, 0x8D, 0x00, 0x03, 0x4C, 0x05, 0x60}});
    test_side b;
    b.side_number = 1;
    b.files.push_back({0, "SIDEB", 0x7000, 0, {1, 2, 3, 4, 5}});
    return {a, b};
}

std::vector<uint8_t> test_disk_id(const test_side& side) {
    const std::vector<uint8_t> block = disk_header_block(side);
    // Takes ten bytes, 15 to 24 of the info block, running from the maker byte up to but not
    // including the boot id.
    return std::vector<uint8_t>(block.begin() + 15, block.begin() + 25);
}

std::vector<std::string> test_ring_events(const std::vector<std::string>& kinds) {
    std::vector<std::string> out;
    FILE* f = std::tmpfile();
    if (!f) return out;
    event_ring_dump(f, 0, UINT32_MAX);
    std::rewind(f);
    char line[512];
    // Any record longer than 511 characters comes back from fgets split across several reads.
    while (std::fgets(line, sizeof line, f)) {
        if (line[0] == '#') continue;
        std::string s(line);
        if (!s.empty() && s.back() == '\n') s.pop_back();
        // Drops the first three space-separated fields, so the line begins with the event kind. An
        // empty kind list keeps every line.
        for (int skip = 0; skip < 3; ++skip) s.erase(0, s.find(' ') + 1);
        const std::string kind = s.substr(0, s.find(' '));
        if (kinds.empty() || std::find(kinds.begin(), kinds.end(), kind) != kinds.end()) out.push_back(s);
    }
    std::fclose(f);
    return out;
}

void test_load_drive(const std::vector<uint8_t>& image, int32_t profile, int32_t boot_side, bool write_protect,
                     int32_t write_at, int32_t crc_mode) {
    fds_load_options o;
    fds_options_init(&o);
    o.profile = profile;
    o.boot_side = boot_side;
    o.write_protect = write_protect;
    o.write_at = write_at;
    o.crc_mode = crc_mode;
    const std::vector<uint8_t> bios(8192, 0);
    // The ring is cleared first, so the events from this load are the first records in it.
    event_ring_reset();
    machine_load_fds(bios.data(), bios.size(), image.data(), image.size(), &o);
}
