// The supported-board table: runner/cyc/MAPPERS.md lists exactly its boards,
// and a board outside it is refused.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "runner/cyc/machine/cart.h"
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

TEST(BoardTable, BoardsNotBuiltAreRefused) {
    for (uint16_t mapper : {uint16_t(5), uint16_t(85), uint16_t(20), uint16_t(300)}) {
        if (cart_board_supported(mapper) && mapper != CART_MAPPER_FDS) continue;  // built since
        EXPECT_FALSE(board_load({"unsupported", mapper, 0, 32, 8, {}, {}})) << mapper;
    }
}

}  // namespace
