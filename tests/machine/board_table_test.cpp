// The supported-board table: runner/cyc/MAPPERS.md lists exactly its boards,
// every row but NROM switches something when written to, and a board outside
// it is refused.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runner/cyc/machine/cart.h"
#include "runner/cyc/machine/machine.h"
#include "tests/machine/board_harness.h"

namespace {

// Mapper numbers of the rows of the first table in MAPPERS.md.
std::set<uint32_t> documented_mappers(const std::string& text) {
    std::set<uint32_t> mappers;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() < 3 || line[0] != '|' || line[1] != ' ' || !std::isdigit(static_cast<unsigned char>(line[2])))
            continue;
        mappers.insert(uint32_t(std::stoul(line.substr(2))));
    }
    return mappers;
}

TEST(BoardTable, MappersDocumentListsExactlyTheTable) {
    std::ifstream file(TARVOLINE_SOURCE_DIR "/runner/cyc/MAPPERS.md");
    ASSERT_TRUE(file) << "runner/cyc/MAPPERS.md is missing";
    std::stringstream text;
    text << file.rdbuf();
    const std::set<uint32_t> documented = documented_mappers(text.str());

    std::set<uint32_t> table;
    for (int i = 0; i < board_table_count; ++i) {
        const uint32_t m = board_table[i].mapper;
        EXPECT_TRUE(table.insert(m).second) << "mapper " << m << " appears twice in board_table";
    }
    table.erase(CART_MAPPER_FDS);  // the Disk System is not a cartridge board

    for (uint32_t m : table) EXPECT_TRUE(documented.count(m)) << "mapper " << m << " is missing from MAPPERS.md";
    for (uint32_t m : documented) EXPECT_TRUE(table.count(m)) << "MAPPERS.md lists mapper " << m << ", which is not built";
}

// What a board's registers can move: the PRG and CHR units behind each slot,
// what a pattern read there gives (boards that gate CHR), and the nametable
// page of each quarter.
struct board_mapping {
    std::array<uint32_t, 8> prg;
    std::array<uint32_t, 8> chr;
    std::array<uint8_t, 8> chr_read;
    uint32_t ciram_slots;
    std::string nametables;
    bool operator==(const board_mapping&) const = default;
};

board_mapping current_mapping() {
    board_mapping m{};
    std::copy(cart.prg_off, cart.prg_off + 8, m.prg.begin());
    std::copy(cart.chr_off, cart.chr_off + 8, m.chr.begin());
    m.ciram_slots = cart.ciram_slots;
    for (int slot = 0; slot < 8; ++slot)
        if (!(cart.ciram_slots & (1u << slot))) m.chr_read[size_t(slot)] = cart_chr_read(uint16_t(slot * 0x400 + 0x55));
    for (int q = 0; q < 4; ++q) m.nametables += board_nametable_page(q);
    return m;
}

// Loads an image of the board with this submapper: the first of a few sizes,
// RAM kinds and nametable layouts that its header rules accept. Within one
// size only the header varies, so the PRG of each size is built once.
bool load_some_image(uint16_t mapper, uint8_t submapper) {
    for (uint32_t prg_kb : {256u, 128u, 512u, 64u, 32u})
        for (uint32_t chr_kb : {256u, 128u, 64u, 32u, 8u, 0u}) {
            std::vector<uint8_t> image = board_image({"probe", mapper, submapper, prg_kb, chr_kb, {}, {}});
            for (uint32_t chr_ram_kb : {0u, 8u, 32u})
                for (uint32_t ram_kb : {8u, 0u})
                    for (uint32_t nvram_kb : {0u, 8u})
                        for (uint32_t eeprom : {0u, 256u, 128u})
                            for (bool four_screen : {false, true}) {
                                board_case c{"probe", mapper, submapper, prg_kb, chr_kb, {}, {}};
                                c.chr_ram_kb = chr_ram_kb;
                                c.prg_ram_kb = eeprom ? 0 : ram_kb;
                                c.prg_nvram_kb = eeprom ? 0 : nvram_kb;
                                c.eeprom_bytes = eeprom;
                                c.prg_kb = 0;  // its header is what counts: the PRG size stays image's
                                const std::vector<uint8_t> header = board_image(c);
                                for (int i : {6, 7, 8, 10, 11}) image[size_t(i)] = header[size_t(i)];
                                if (four_screen) image[6] |= 0x08;
                                if (machine_load_cartridge(image.data(), image.size())) return true;
                            }
        }
    return false;
}

// True when, on some submapper's image, a write to $4020-$FFFF changes the
// mapping: pseudo-random writes, so that a register select is followed by
// data writes and a serial port sees five writes without a reset among them.
bool some_write_switches(uint16_t mapper) {
    bool loaded = false;
    for (uint8_t submapper = 0; submapper < 8; ++submapper) {
        if (!load_some_image(mapper, submapper)) continue;
        loaded = true;
        hw.cycles = 100;
        const board_mapping power_on = current_mapping();
        uint32_t seed = 12345;
        for (int i = 0; i < 50000; ++i) {
            seed = seed * 1103515245u + 12345u;
            const uint16_t address = uint16_t(0x4020 + (seed >> 8) % (0x10000 - 0x4020));
            seed = seed * 1103515245u + 12345u;
            hw.cycles += 4;
            cart_cpu_write(address, uint8_t(seed >> 16));
            if (!(current_mapping() == power_on)) return true;
        }
    }
    if (!loaded) ADD_FAILURE() << "mapper " << mapper << ": no image of it loads";
    return false;
}

// A row added to the table (and to MAPPERS.md) without its code would load
// as a board that never switches, and every other test would pass.
TEST(BoardTable, EveryBoardButNromSwitchesBanksOrMirroring) {
    for (int i = 0; i < board_table_count; ++i) {
        const uint16_t mapper = uint16_t(board_table[i].mapper);
        if (mapper == CART_MAPPER_NROM || mapper == CART_MAPPER_FDS) continue;
        EXPECT_TRUE(some_write_switches(mapper)) << "mapper " << mapper << " (" << board_table[i].name
                                                 << ") loads, but no write switches a bank or the mirroring";
    }
}

TEST(BoardTable, BoardsNotBuiltAreRefused) {
    for (uint16_t mapper : {uint16_t(5), uint16_t(85), uint16_t(20), uint16_t(300)}) {
        if (cart_board_supported(mapper) && mapper != CART_MAPPER_FDS) continue;  // built since
        EXPECT_FALSE(board_load({"unsupported", mapper, 0, 32, 8, {}, {}})) << mapper;
    }
}

}  // namespace
