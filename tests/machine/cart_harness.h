// cart_harness.h - small iNES / NES 2.0 images built in code for the
// cartridge tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A 16-byte header; the setters return *this so a case reads as one line.
struct rom_header_bytes {
    uint8_t b[16] = {'N', 'E', 'S', 0x1A};

    static rom_header_bytes ines(uint16_t mapper, uint8_t prg_16k, uint8_t chr_8k);
    static rom_header_bytes nes2(uint16_t mapper, uint8_t submapper, uint8_t prg_16k, uint8_t chr_8k);
    rom_header_bytes& vertical() { b[6] |= 1; return *this; }
    rom_header_bytes& battery() { b[6] |= 2; return *this; }
    rom_header_bytes& trainer() { b[6] |= 4; return *this; }
    rom_header_bytes& four_screen() { b[6] |= 8; return *this; }
    rom_header_bytes& byte(int index, uint8_t value) { b[index] = value; return *this; }
};

// Pattern of PRG byte i (salt 0) or CHR byte i (salt 1): every 1 KB differs.
uint8_t rom_pattern_byte(size_t i, int salt);

// Header, a trainer when the header says so, then PRG and CHR filled with the
// pattern, then `tail` bytes of $EE that a loader must ignore. PRG and CHR
// lengths are given in bytes so an image can be cut short on purpose.
std::vector<uint8_t> rom_build_image(const rom_header_bytes& header, size_t prg_bytes, size_t chr_bytes,
                                     size_t tail = 0);

// An image whose PRG and CHR sizes are those its header declares.
std::vector<uint8_t> rom_build_full(const rom_header_bytes& header);

// The PRG/CHR sizes the header declares (iNES units, or NES 2.0 plain form).
size_t rom_declared_prg(const rom_header_bytes& header);
size_t rom_declared_chr(const rom_header_bytes& header);
