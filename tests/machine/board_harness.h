// board_harness.h - table-driven register-decode cases for the cartridge
// boards. A case builds an NES 2.0 image whose pages hold their own ids,
// loads it, performs CPU writes and checks the mapping that results.
//
// Page ids: every 4 KB unit of PRG ROM starts with its unit number (low byte,
// high byte) and every 1 KB unit of CHR (ROM, RAM, appended RAM alike) with
// its unit number counted from the start of the CHR buffer. Every other PRG
// byte is the low byte of its offset in the unit, so a write at $8005 of a
// bus-conflict board sees $05 there.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

constexpr int BOARD_ANY = -1;        // this expectation is not checked
constexpr int BOARD_UNPAIRED = -2;   // the two 4 KB halves of an 8 KB slot are not one 8 KB bank
constexpr int BOARD_NOT_ROM = -3;    // the slot maps PRG RAM or open bus
constexpr int BOARD_CIRAM0 = 1000;   // a pattern slot mapped to CIRAM page 0
constexpr int BOARD_CIRAM1 = 1001;

struct board_write {
    uint16_t address;
    uint8_t value;
    uint8_t cycles_before = 4;  // CPU cycles between the previous write and this one
};

struct board_case {
    const char* what;
    uint16_t mapper;
    uint8_t submapper;
    uint32_t prg_kb;
    uint32_t chr_kb;                // 0: CHR RAM only
    std::vector<board_write> writes;
    std::array<int, 4> prg;         // 8 KB page ids at $8000, $A000, $C000, $E000
    std::array<int, 8> chr = {BOARD_ANY, BOARD_ANY, BOARD_ANY, BOARD_ANY, BOARD_ANY, BOARD_ANY, BOARD_ANY, BOARD_ANY};
    const char* nt = nullptr;       // CIRAM page per nametable quarter: "0101" vertical, 'R' = CHR ROM; null: not checked
    int wram_readable = BOARD_ANY;
    int wram_writable = BOARD_ANY;
    int wram_window = BOARD_ANY;    // prg_ram_window in 8 KB units
    uint32_t prg_ram_kb = 0;        // volatile PRG RAM
    uint32_t prg_nvram_kb = 0;      // battery-backed PRG RAM
    uint32_t chr_ram_kb = 0;        // 0 with chr_kb 0 means 8 KB
    bool vertical = false;          // the header's mirroring bit
    int chr_writable = BOARD_ANY;   // bit n: pattern slot n takes PPU writes
    uint32_t eeprom_bytes = 0;      // PRG NVRAM in bytes (the EEPROM boards' 128 or 256)
};

// The image a case loads (NES 2.0 header).
std::vector<uint8_t> board_image(const board_case& c);

// Loads the case's image, performs its writes and checks every expectation
// it sets; failures name the case.
void board_run_case(const board_case& c);

// Loads the case's image only: for tests that go on from the power-on state.
bool board_load(const board_case& c);

// What the harness reads back.
int board_prg_page(int slot8k);   // slot 0..3
int board_chr_page(int slot1k);   // slot 0..7
char board_nametable_page(int quarter);
