// Image builder for the cartridge tests.
#include "tests/machine/cart_harness.h"

// Byte 4 counts 16 KB PRG units and byte 5 counts 8 KB CHR units. Mapper bits 0-3 go to the top of
// byte 6 and bits 4-7 to the top of byte 7, so mapper $45 gives $50 and $40.
rom_header_bytes rom_header_bytes::ines(uint16_t mapper, uint8_t prg_16k, uint8_t chr_8k) {
    rom_header_bytes h;
    h.b[4] = prg_16k;
    h.b[5] = chr_8k;
    h.b[6] = uint8_t((mapper & 0x0F) << 4);
    h.b[7] = uint8_t(mapper & 0xF0);
    return h;
}

// Byte 7 bits 2-3 set to binary 10 mark NES 2.0. Byte 8 packs submapper above mapper bits 8-11, so
// mapper $123 with submapper 2 gives $21.
rom_header_bytes rom_header_bytes::nes2(uint16_t mapper, uint8_t submapper, uint8_t prg_16k, uint8_t chr_8k) {
    rom_header_bytes h = ines(mapper, prg_16k, chr_8k);
    h.b[7] |= 0x08;
    h.b[8] = uint8_t((submapper << 4) | ((mapper >> 8) & 0x0F));
    return h;
}

// The (i >> 10) * 7 term shifts the pattern each 1 KB, and salt adds $55 so CHR differs from PRG.
uint8_t rom_pattern_byte(size_t i, int salt) { return uint8_t(i * 131 + (i >> 10) * 7 + size_t(salt) * 0x55 + 1); }

size_t rom_declared_prg(const rom_header_bytes& h) {
    // Byte 9's low nibble adds 256-unit steps only for NES 2.0 headers, so b[4] = 2 with b[9] =
    // $01 gives 258 * 16 KB.
    const size_t units = h.b[4] + ((h.b[7] & 0x0C) == 0x08 ? (h.b[9] & 0x0F) << 8 : 0);
    return units * 16384;
}

size_t rom_declared_chr(const rom_header_bytes& h) {
    // CHR takes byte 9's high nibble instead.
    const size_t units = h.b[5] + ((h.b[7] & 0x0C) == 0x08 ? (h.b[9] >> 4) << 8 : 0);
    return units * 8192;
}

std::vector<uint8_t> rom_build_image(const rom_header_bytes& header, size_t prg_bytes, size_t chr_bytes,
                                     size_t tail) {
    std::vector<uint8_t> image(header.b, header.b + 16);
    // Bit 2 of byte 6 inserts a 512-byte trainer of $7A before PRG.
    if (header.b[6] & 4) image.insert(image.end(), 512, 0x7A);
    for (size_t i = 0; i < prg_bytes; ++i) image.push_back(rom_pattern_byte(i, 0));
    for (size_t i = 0; i < chr_bytes; ++i) image.push_back(rom_pattern_byte(i, 1));
    image.insert(image.end(), tail, 0xEE);
    return image;
}

std::vector<uint8_t> rom_build_full(const rom_header_bytes& header) {
    return rom_build_image(header, rom_declared_prg(header), rom_declared_chr(header));
}
