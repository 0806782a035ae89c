// machine_load_cartridge: what an accepted image becomes, and that a refused
// image leaves the loaded machine exactly as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runner/cyc/machine/cart.h"
#include "runner/cyc/machine/machine.h"  // machine_load_cartridge
#include "runner/cyc/machine/rom_image.h"
#include "tests/machine/cart_harness.h"
#include "tests/support/test_roms.h"

namespace {

using H = rom_header_bytes;

// Passes the whole vector, header included, to the loader and returns whether it accepted the
// image.
bool load(const std::vector<uint8_t>& image) { return machine_load_cartridge(image.data(), image.size()); }

// Reads the byte the CPU sees at an address in $8000-$FFFF through the eight 4 KB PRG windows:
// bits 12-14 pick the prg_off slot and the low 12 bits the byte in it, so $FFFC gives slot 7,
// offset $FFC. Joining with | instead of + gives the right offset only while every prg_off entry
// is a multiple of 4096.
uint8_t prg_byte(uint16_t address) { return cart.prg[cart.prg_off[(address >> 12) & 7] | (address & 0xFFF)]; }

TEST(RomLoad, Nrom128) {
    // Set beforehand so the check further down shows that a successful load clears it.
    run_ctl.native_suspended = 1;
    const std::vector<uint8_t> image = rom_build_image(H::ines(0, 1, 1).vertical(), 16384, 8192, 37);
    ASSERT_TRUE(load(image));
    EXPECT_EQ(cart.mapper, 0);
    EXPECT_EQ(cart.prg_size, 16384u);
    // PRG banks count 4 KB units, so 16384 / 4096 = 4; CHR banks count 1 KB units, so 8192 / 1024
    // = 8.
    EXPECT_EQ(cart.prg_banks, 4u);
    EXPECT_EQ(cart.chr_size, 8192u);
    EXPECT_EQ(cart.chr_banks, 8u);
    EXPECT_EQ(cart.chr_is_ram, 0);
    EXPECT_EQ(cart.chr_ram_size, 0u);
    EXPECT_EQ(cart.mirroring, MIRROR_VERTICAL);
    EXPECT_EQ(cart.prg_ram_present, 0);
    EXPECT_EQ(run_ctl.native_suspended, 0);
    EXPECT_EQ(std::memcmp(cart.prg, image.data() + 16, 16384), 0);
    EXPECT_EQ(std::memcmp(cart.chr, image.data() + 16 + 16384, 8192), 0);
    // Slot n maps the nth KB of the 8 KB CHR ROM, and none of the eight slots is writable.
    for (int slot = 0; slot < 8; ++slot) {
        EXPECT_EQ(cart.chr_writable[slot], 0);
        EXPECT_EQ(cart.chr_off[slot], uint32_t(slot) * 1024);
    }
    // $C000-$FFFF repeats the 16 KB, so the vectors come from its end.
    for (uint16_t a : {uint16_t(0x8000), uint16_t(0xBFFF), uint16_t(0xC123), uint16_t(0xFFFC), uint16_t(0xFFFD)})
        EXPECT_EQ(prg_byte(a), image[16 + (a & 0x3FFF)]) << std::hex << a;
    EXPECT_TRUE(cart_is_prg_rom(0xFFFC));
    EXPECT_EQ(cart_chr_read(0x1ABC), image[16 + 16384 + 0x1ABC]);
    // Writing the complement means any write that landed would change the byte, so an unchanged
    // read shows the write was dropped.
    cart_chr_write(0x1ABC, uint8_t(~image[16 + 16384 + 0x1ABC]));
    EXPECT_EQ(cart_chr_read(0x1ABC), image[16 + 16384 + 0x1ABC]) << "CHR ROM is not writable";
}

// PRG ROM that is not a power of two: the smaller chip behind the larger one
// repeats through the rest of the buffer, so the last bank is the image's last.
TEST(RomLoad, PrgNotAPowerOfTwoRepeatsItsSmallerPart) {
    // One PRG layout: the header and size to load, the block size the comparison walks in, and the
    // expected source block for each block of the PRG buffer.
    struct prg_case {
        const char* name;
        H header;
        uint32_t size, block;
        std::vector<uint32_t> image_blocks;  // per block of the buffer, the block of the image it holds
    };
    // In the 96 KB row the image is a 64 KB part plus a 32 KB part; the buffer rounds up to 128
    // KB, so its blocks 6 and 7 repeat image blocks 4 and 5. The 80 KB row repeats its one
    // trailing 16 KB block four times.
    const prg_case cases[] = {
        {"24 KB (NES 2.0, 2^13 x 3)", H::nes2(0, 0, 0x35, 1).byte(9, 0x0F), 24 * 1024, 8192, {0, 1, 2, 2}},
        {"80 KB UxROM", H::ines(2, 5, 0), 80 * 1024, 16384, {0, 1, 2, 3, 4, 4, 4, 4}},
        {"48 KB UxROM", H::ines(2, 3, 0), 48 * 1024, 16384, {0, 1, 2, 2}},
        {"96 KB UxROM", H::ines(2, 6, 0), 96 * 1024, 16384, {0, 1, 2, 3, 4, 5, 4, 5}},
    };
    for (const prg_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Byte 5 of the header is the CHR ROM count, so the image gets 8 KB of CHR only when the
        // header promises some.
        ASSERT_TRUE(load(rom_build_image(c.header, c.size, c.header.b[5] ? 8192 : 0)));
        EXPECT_EQ(cart.prg_size, c.size);
        // For 80 KB the buffer is 32 x 4096 = 8 x 16384 bytes, the rounded-up size rather than the
        // image's.
        ASSERT_EQ(cart.prg_banks * 4096, c.image_blocks.size() * c.block);
        for (size_t block = 0; block < c.image_blocks.size(); ++block)
            for (uint32_t i = 0; i < c.block; i += 0x1FF) {
                // Offset within the image's PRG that this buffer offset is expected to copy.
                const uint32_t from = c.image_blocks[block] * c.block + i;
                ASSERT_EQ(cart.prg[block * c.block + i], rom_pattern_byte(from, 0)) << "block " << block << " +" << i;
            }
    }
}

TEST(RomLoad, ChrRam) {
    ASSERT_TRUE(load(rom_build_image(H::ines(0, 2, 0), 32768, 0)));
    // With no CHR ROM in the header the loader supplies 8 KB of CHR RAM at the start of the CHR
    // buffer, writable through all eight slots.
    EXPECT_EQ(cart.chr_is_ram, 1);
    EXPECT_EQ(cart.chr_size, 8192u);
    EXPECT_EQ(cart.chr_ram_size, 8192u);
    EXPECT_EQ(cart.chr_ram_offset, 0u);
    for (int slot = 0; slot < 8; ++slot) EXPECT_EQ(cart.chr_writable[slot], 1);
    cart_chr_write(0x1FFF, 0x3C);
    cart_chr_write(0x0000, 0xC3);
    EXPECT_EQ(cart_chr_read(0x1FFF), 0x3C);
    EXPECT_EQ(cart_chr_read(0x0000), 0xC3);
}

TEST(RomLoad, ChrRamSmallerThanTheTableRepeats) {
    ASSERT_TRUE(load(rom_build_image(H::nes2(0, 0, 2, 0).byte(11, 0x05), 32768, 0)));  // 2 KB CHR RAM
    EXPECT_EQ(cart.chr_size, 2048u);
    EXPECT_EQ(cart.chr_banks, 4u);  // the buffer is at least 4 KB
    // $1805 modulo the 2 KB size is 5, so the write lands at chr[5] and reads back through every 2
    // KB copy.
    cart_chr_write(0x1805, 0x77);
    EXPECT_EQ(cart.chr[0x0005], 0x77);
    for (uint16_t p : {uint16_t(0x0005), uint16_t(0x0805), uint16_t(0x1005)}) EXPECT_EQ(cart_chr_read(p), 0x77);
}

TEST(RomLoad, PrgRamOf2KbRepeatsThroughTheWindow) {
    ASSERT_TRUE(load(rom_build_image(H::nes2(0, 0, 2, 1).byte(10, 0x05), 32768, 8192)));
    EXPECT_EQ(cart.prg_ram_size, 2048u);
    ASSERT_EQ(cart.prg_ram_present, 1);
    // $7FFF - $6000 = $1FFF wraps to $7FF in 2 KB, so the two writes reach the first-plus-one and
    // the last byte of the RAM.
    cart_cpu_write(0x6001, 0x5A);
    cart_cpu_write(0x7FFF, 0xA5);
    EXPECT_EQ(cart.prg_ram[1], 0x5A);
    EXPECT_EQ(cart.prg_ram[0x7FF], 0xA5);
    // Each 2 KB copy in $6000-$7FFF returns the byte, and the read reports true where RAM answers.
    for (uint16_t a : {uint16_t(0x6001), uint16_t(0x6801), uint16_t(0x7001), uint16_t(0x7801)}) {
        uint8_t v = 0;
        EXPECT_TRUE(cart_cpu_read(a, &v));
        EXPECT_EQ(v, 0x5A) << std::hex << a;
    }
}

TEST(RomLoad, PrgRamEnables) {
    ASSERT_TRUE(load(rom_build_image(H::ines(0, 2, 1).byte(8, 1), 32768, 8192)));
    cart_cpu_write(0x6010, 0x11);
    // With wram_writable cleared the second write is dropped; with wram_readable cleared reads
    // then return false and leave the caller's byte untouched.
    cart.wram_writable = 0;
    cart_cpu_write(0x6010, 0x22);
    EXPECT_EQ(cart.prg_ram[0x10], 0x11);
    cart.wram_readable = 0;
    uint8_t v = 0x99;
    EXPECT_FALSE(cart_cpu_read(0x6010, &v));
    EXPECT_EQ(v, 0x99) << "open bus leaves the bus value alone";
}

TEST(RomLoad, NoPrgRamIsOpenBus) {
    ASSERT_TRUE(load(rom_build_image(H::ines(0, 2, 1), 32768, 8192)));
    uint8_t v = 0x42;
    // The edges of both $4020-$5FFF and $6000-$7FFF read as open bus when the header gives no PRG
    // RAM.
    for (uint16_t a : {uint16_t(0x4020), uint16_t(0x5FFF), uint16_t(0x6000), uint16_t(0x7FFF)})
        EXPECT_FALSE(cart_cpu_read(a, &v)) << std::hex << a;
    cart_cpu_write(0x6000, 0x13);
    EXPECT_EQ(cart.prg_ram[0], 0);
}

TEST(RomLoad, PowerCycleKeepsNvramAndClearsVolatileRam) {
    // 8 KB volatile RAM, then 8 KB battery-backed RAM behind it.
    ASSERT_TRUE(load(rom_build_image(H::nes2(0, 0, 2, 1).byte(10, 0x77).battery(), 32768, 8192)));
    ASSERT_EQ(cart.prg_ram_size, 16384u);
    cart_cpu_write(0x6000, 0x55);
    // The battery part is set directly in the buffer; cart_reset clears only the first 8 KB and
    // keeps the battery part and exram.
    cart.prg_ram[8192] = 0xAA;
    cart.prg_ram[16383] = 0xAB;
    cart.exram[5] = 0x66;
    cart_reset();
    EXPECT_EQ(cart.prg_ram[0], 0);
    EXPECT_EQ(cart.prg_ram[8192], 0xAA);
    EXPECT_EQ(cart.prg_ram[16383], 0xAB);
    EXPECT_EQ(cart.exram[5], 0x66);

    // Battery RAM only: all of it survives.
    ASSERT_TRUE(load(rom_build_image(H::ines(0, 2, 1).byte(8, 1).battery(), 32768, 8192)));
    // With an old header and the battery flag, the whole 8 KB counts as NVRAM, so cart_reset keeps
    // the byte.
    ASSERT_EQ(cart.header.prg_nvram_size, 8192u);
    cart_cpu_write(0x6000, 0x55);
    cart_reset();
    EXPECT_EQ(cart.prg_ram[0], 0x55);

    // Without a battery everything is volatile.
    ASSERT_TRUE(load(rom_build_image(H::ines(0, 2, 1).byte(8, 1), 32768, 8192)));
    cart_cpu_write(0x6000, 0x55);
    cart.exram[5] = 0x66;
    cart_reset();
    EXPECT_EQ(cart.prg_ram[0], 0);
    EXPECT_EQ(cart.exram[5], 0);
}

TEST(RomLoad, ProbeGivesTheHeaderTheLoaderInstalls) {
    const std::vector<uint8_t> images[] = {
        rom_build_image(H::ines(0, 1, 1).vertical(), 16384, 8192),
        rom_build_image(H::ines(0, 2, 0).battery().trainer(), 32768, 0),
        rom_build_image(H::nes2(0, 0, 2, 1).byte(10, 0x77).byte(12, 1), 32768, 8192),
    };
    for (const std::vector<uint8_t>& image : images) {
        rom_header_info probed;
        ASSERT_TRUE(rom_probe_cartridge(image.data(), image.size(), &probed));
        ASSERT_TRUE(load(image));
        // memcmp compares every byte of the record, padding included, so probe and loader must
        // fill it identically.
        EXPECT_EQ(std::memcmp(&probed, &cart.header, sizeof probed), 0);
    }
}

// An NROM dump whose old header carries a tool's name in bytes 8-13 loads as
// the plain NROM cartridge it is.
TEST(RomLoad, OldHeaderWithLeftoverTextLoads) {
    // The loop copies six characters, without the terminator, into header bytes 8 to 13.
    H header = H::ines(0, 2, 1).vertical();
    const char text[] = "blargg";
    for (int i = 0; i < 6; ++i) header.b[8 + i] = uint8_t(text[i]);
    ASSERT_TRUE(load(rom_build_image(header, 32768, 8192)));
    EXPECT_EQ(cart.mapper, 0);
    EXPECT_EQ(cart.prg_ram_size, 0u);
    EXPECT_EQ(cart.prg_ram_present, 0);
    EXPECT_EQ(cart.mirroring, MIRROR_VERTICAL);
}

TEST(RomLoad, TrainerIsSkipped) {
    const std::vector<uint8_t> image = rom_build_image(H::ines(0, 2, 1).trainer(), 32768, 8192);
    ASSERT_TRUE(load(image));
    // The 512-byte trainer after the header moves the data start to 16 + 512 = 528.
    EXPECT_EQ(cart.header.data_offset, 528u);
    EXPECT_EQ(std::memcmp(cart.prg, image.data() + 528, 32768), 0);
    EXPECT_EQ(std::memcmp(cart.chr, image.data() + 528 + 32768, 8192), 0);
}

// The whole cartridge block and its buffers, byte for byte.
struct cart_snapshot {
    // block holds the raw bytes of cart, pointers and all; prg and chr copy the buffers those
    // pointers reach, sized from the bank counts.
    std::vector<uint8_t> block, prg, chr;
    static cart_snapshot take() {
        cart_snapshot s;
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&cart);
        s.block.assign(p, p + sizeof cart);
        // prg_banks counts 4 KB units and chr_banks 1 KB units, so these copy the full buffers,
        // repeated parts included.
        s.prg.assign(cart.prg, cart.prg + cart.prg_banks * 4096);
        s.chr.assign(cart.chr, cart.chr + cart.chr_banks * 1024);
        return s;
    }
    bool operator==(const cart_snapshot&) const = default;
};

std::vector<uint8_t> without_last_byte(std::vector<uint8_t> image) {
    image.pop_back();
    return image;
}

struct bad_image {
    const char* what;
    std::vector<uint8_t> image;
};

TEST(RomLoad, RefusedImagesLeaveTheMachineAsItWas) {
    const H nrom = H::ines(0, 2, 1);
    const bad_image cases[] = {
        {"empty", {}},
        {"15 bytes", std::vector<uint8_t>(nrom.b, nrom.b + 15)},
        {"wrong tag", rom_build_full(H(nrom).byte(0, 'M'))},
        {"header only", rom_build_image(nrom, 0, 0)},
        {"PRG cut short", rom_build_image(nrom, 32767, 0)},
        {"CHR one byte short", rom_build_image(nrom, 32768, 8191)},
        {"trainer cut short", without_last_byte(rom_build_image(H(nrom).trainer(), 0, 0))},
        {"PRG below 4 KB", rom_build_image(H::nes2(0, 0, 0x07, 0).byte(9, 0x0F).byte(11, 7), 14, 0)},
        {"NES 2.0 PRG exponent 27", rom_build_image(H::nes2(0, 0, 0x6C, 1).byte(9, 0x0F), 32768, 8192)},
        {"NES 2.0 PRG above 64 MB", rom_build_image(H::nes2(0, 0, 0x69, 1).byte(9, 0x0F), 32768, 8192)},
        {"unsupported board", rom_build_full(H::ines(6, 2, 1))},
        {"Disk System as a cartridge", rom_build_image(H::ines(20, 1, 0), 16384, 0)},
        {"Disk System, NES 2.0", rom_build_image(H::nes2(20, 0, 0x34, 0).byte(9, 0x0F).byte(10, 9).byte(11, 7), 8192, 0)},
        {"VS System", rom_build_full(H::ines(0, 2, 1).byte(7, 0x01))},
        {"CHR ROM and CHR RAM", rom_build_full(H::nes2(0, 0, 2, 1).byte(11, 0x07))},
        {"NROM submapper 1", rom_build_full(H::nes2(0, 1, 2, 1))},
    };
    // Header byte 8 = 1 gives this image PRG RAM, so there is RAM state for a refused load to
    // disturb.
    const std::vector<uint8_t> good = rom_build_image(H::ines(0, 1, 1).vertical().byte(8, 1), 16384, 8192);
    ASSERT_TRUE(load(good));
    cart_cpu_write(0x6123, 0x9C);  // state a reload would lose
    cart.regs.latch = 0x5D;
    // A successful load clears this flag, so finding it still 1 after each refusal shows the
    // loader stopped before that step.
    run_ctl.native_suspended = 1;
    const cart_snapshot before = cart_snapshot::take();

    for (const bad_image& c : cases) {
        EXPECT_FALSE(machine_load_cartridge(c.image.data(), c.image.size())) << c.what;
        // Every case is compared with the same snapshot, so a refusal that changed state can also
        // fail the cases after it.
        EXPECT_TRUE(cart_snapshot::take() == before) << c.what;
        EXPECT_EQ(run_ctl.native_suspended, 1) << c.what;
    }
}

// If the file cannot be opened the stream yields nothing and the vector comes back empty, which
// the test treats as a failure.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST(RomLoad, PublicNromCartridges) {
    struct public_rom {
        const char* path;
        uint32_t prg;
    };
    const public_rom roms[] = {
        {"nestest/nestest.nes", 16384},
        {"accuracycoin/AccuracyCoin.nes", 32768},
    };
    for (const public_rom& r : roms) SKIP_WITHOUT_TEST_ROM(r.path);
    for (const public_rom& r : roms) {
        const std::vector<uint8_t> image = read_file(test_rom_path(r.path));
        ASSERT_FALSE(image.empty()) << r.path;
        ASSERT_TRUE(load(image)) << r.path;
        EXPECT_EQ(cart.prg_size, r.prg) << r.path;
        EXPECT_EQ(cart.chr_size, 8192u) << r.path;
        EXPECT_EQ(std::memcmp(cart.prg, image.data() + 16, r.prg), 0) << r.path;
        EXPECT_EQ(std::memcmp(cart.chr, image.data() + 16 + r.prg, 8192), 0) << r.path;
        // $FFFC and $FFFD are the fourth- and third-last PRG bytes for 32 KB, and also for 16 KB
        // through the repeat: $FFFC & $3FFF = $3FFC = 16380.
        EXPECT_EQ(prg_byte(0xFFFC), image[16 + r.prg - 4]) << r.path;
        EXPECT_EQ(prg_byte(0xFFFD), image[16 + r.prg - 3]) << r.path;
    }
}

}  // namespace
