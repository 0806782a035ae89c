// Disk images: layouts, side streams, CRCs, loading and side replacement.
#include <gtest/gtest.h>

#include <cstring>

#include "runner/cyc/machine/fds.h"
#include "runner/cyc/machine/machine_state.h"
#include "tests/machine/fds_test_disk.h"

namespace {

// Calls fds_build_side twice: first with no buffer to get the length, then to fill a buffer of
// that size. The second call must report the same length.
std::vector<uint8_t> build(const std::vector<uint8_t>& image, uint32_t side, bool side_bounded, bool fixed_crc,
                           uint32_t forced = 0) {
    fds_image_layout l;
    EXPECT_TRUE(fds_detect_image(image.data(), image.size(), forced, &l));
    const uint32_t len = fds_build_side(&l, side, side_bounded, fixed_crc, nullptr, 0);
    std::vector<uint8_t> out(len);
    EXPECT_EQ(fds_build_side(&l, side, side_bounded, fixed_crc, out.data(), out.size()), len);
    return out;
}

// Block boundaries of a stream: the position of every start mark.
std::vector<size_t> marks(const std::vector<uint8_t>& s, size_t count) {
    std::vector<size_t> out;
    // Scanning starts after the lead-in, which is all zeros.
    size_t i = FDS_LEAD_IN;
    while (out.size() < count && i < s.size()) {
        if (s[i] == FDS_BLOCK_MARK) {
            out.push_back(i);
            const uint8_t type = s[i + 1];
            // Lengths count the block's type byte. The disk header is 56 bytes, the file count 2
            // and a file header 16.
            size_t len = type == 1 ? 56 : type == 2 ? 2 : type == 3 ? 16 : 0;
            // A data block's size is read from the previous file header, which ends 2 CRC bytes
            // and a gap before this mark. Its size field sits at offsets 13-14 of that 16-byte
            // block, so i - FDS_GAP - 5 is the low byte. For a 224-byte file, len is 225.
            if (type == 4) len = 1 + (s[i - FDS_GAP - 2 - 3] | (s[i - FDS_GAP - 2 - 2] << 8));
            // Skips the mark, the block, its 2 CRC bytes and the gap that follows.
            i += 1 + len + 2 + FDS_GAP;
        } else {
            ++i;
        }
    }
    return out;
}

void load(const std::vector<uint8_t>& image, int32_t boot_side = 0, int32_t profile = 0) {
    fds_load_options o;
    fds_options_init(&o);
    o.boot_side = boot_side;
    o.profile = profile;
    ASSERT_TRUE(fds_load_disk(image.data(), image.size(), &o));
    // Clears the adapter registers after each load so every test starts with the motor off and the
    // head at position 0. The replace test depends on this.
    std::memset(&cart.regs.fds, 0, sizeof cart.regs.fds);
}

}  // namespace

TEST(FdsCrc, ByteAndCheckProperty) {
    const uint8_t mark = 0x80;
    // The CRC starts from 0 and runs over the start mark. Appending the CRC low byte first makes
    // the whole block check to 0, and the stream tests below rely on that.
    EXPECT_EQ(fds_crc16_buffer(0, &mark, 1), 0x8408);
    std::vector<uint8_t> block = {0x80, 0x02, 0x07};
    const uint16_t crc = fds_crc16_buffer(0, block.data(), block.size());
    block.push_back(uint8_t(crc));
    block.push_back(uint8_t(crc >> 8));
    EXPECT_EQ(fds_crc16_buffer(0, block.data(), block.size()), 0);
}

TEST(FdsDetect, Layouts) {
    const auto sides = test_two_sides();
    const std::vector<uint8_t> with_header = test_fds_image(sides, true);
    const std::vector<uint8_t> bare = test_fds_image(sides, false);
    std::vector<uint8_t> bare_plus = bare;
    // A single extra byte is still accepted as headerless but sets size flag 2.
    bare_plus.push_back(0);
    std::vector<uint8_t> zero_sides = with_header;
    // Byte 4 of the header holds the side count.
    zero_sides[4] = 0;
    const std::vector<uint8_t> short_bare(bare.begin(), bare.begin() + 1000);
    const std::vector<uint8_t> qd = test_qd_image(sides);
    const std::vector<uint8_t> junk(70000, 0x55);

    struct row {
        const char* name;
        const std::vector<uint8_t>* image;
        uint32_t forced;
        bool ok;
        uint32_t kind, sides, flags, status;
    } rows[] = {
        {"header, 2 sides", &with_header, 0, true, FDS_KIND_HEADER, 2, 0, FDS_STATUS_OK},
        {"headerless, exact", &bare, 0, true, FDS_KIND_HEADERLESS, 2, 0, FDS_STATUS_OK},
        {"headerless, one byte more", &bare_plus, 0, true, FDS_KIND_HEADERLESS, 2, 2, FDS_STATUS_OK},
        {"header announces 0 sides", &zero_sides, 0, false, FDS_KIND_HEADER, 0, 2, FDS_STATUS_NO_SIDE},
        {"shorter than one side", &short_bare, 0, false, FDS_KIND_HEADERLESS, 0, 2, FDS_STATUS_NO_SIDE},
        {"QD by its stored CRC", &qd, 0, true, FDS_KIND_QD, 2, 0, FDS_STATUS_OK},
        {"QD asked for", &bare, FDS_KIND_QD, true, FDS_KIND_QD, 1, 2, FDS_STATUS_OK},
        {"unknown bytes", &junk, 0, false, FDS_KIND_NONE, 0, 0, FDS_STATUS_UNKNOWN},
        {"unknown bytes as QD", &junk, FDS_KIND_QD, true, FDS_KIND_QD, 1, 2, FDS_STATUS_OK},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fds_image_layout l;
        EXPECT_EQ(fds_detect_image(r.image->data(), r.image->size(), r.forced, &l), r.ok);
        EXPECT_EQ(l.kind, r.kind);
        EXPECT_EQ(l.side_count, r.sides);
        EXPECT_EQ(l.size_flags, r.flags);
        EXPECT_EQ(l.status, r.status);
    }
    fds_image_layout l;
    // Null or zero-length input is refused even when QD is forced.
    EXPECT_FALSE(fds_detect_image(nullptr, 0, 0, &l));
    EXPECT_FALSE(fds_detect_image(with_header.data(), 0, FDS_KIND_QD, &l));
}

TEST(FdsStream, BlocksMarksGapsAndCrc) {
    const auto image = test_fds_image(test_two_sides(), true);
    const auto s = build(image, 0, false, false);
    ASSERT_GE(s.size(), FDS_SIDE_SIZE);
    for (size_t i = 0; i < FDS_LEAD_IN; ++i) ASSERT_EQ(s[i], 0) << i;
    EXPECT_EQ(s[FDS_LEAD_IN], 0x80);
    EXPECT_EQ(0, std::memcmp(&s[FDS_LEAD_IN + 1], "\x01*NINTENDO-HVC*", 15));

    // Every block checks to 0 over its mark, bytes and CRC, and is followed by the gap.
    const auto m = marks(s, 6);
    ASSERT_EQ(m.size(), 6u);
    // These are the disk header, file count, file header, a 224-byte file's data block (225 with
    // its type byte), a second file header and an 8-byte file's data block.
    const size_t lengths[] = {56, 2, 16, 225, 16, 9};
    for (size_t b = 0; b < m.size(); ++b) {
        SCOPED_TRACE(b);
        // The check runs over the mark, the block bytes and the 2 CRC bytes.
        EXPECT_EQ(fds_crc16_buffer(0, &s[m[b]], 1 + lengths[b] + 2), 0);
        for (size_t g = 0; g < FDS_GAP; ++g) ASSERT_EQ(s[m[b] + 1 + lengths[b] + 2 + g], 0);
    }
    // Side B is its own stream.
    const auto sb = build(image, 1, false, false);
    // Byte 21 of the disk header holds the side number.
    EXPECT_EQ(sb[FDS_LEAD_IN + 1 + 21], 1);  // side number in the disk header
}

TEST(FdsStream, FixedCrcBytes) {
    const auto s = build(test_fds_image(test_two_sides(), true), 0, false, true);
    for (size_t m : marks(s, 2)) {
        const size_t len = s[m + 1] == 1 ? 56 : 2;
        // With fixed CRCs, every block carries these two constant bytes in place of its computed
        // CRC.
        EXPECT_EQ(s[m + 1 + len], 0x4D);
        EXPECT_EQ(s[m + 2 + len], 0x62);
    }
}

TEST(FdsStream, QdKeepsItsOwnCrcBytes) {
    const auto sides = test_two_sides();
    // The side-bounded build with fixed CRCs is used here, and the QD stream still carries the CRC
    // stored in the image.
    const auto s = build(test_qd_image(sides), 0, true, true);  // fixed CRC must not apply to QD
    const auto blocks = test_side_blocks(sides[0]);
    // The disk header and its stored CRC appear behind the first mark.
    const uint8_t mark = 0x80;
    // The CRC is seeded with the mark, then run over the 56 header bytes.
    const uint16_t crc = fds_crc16_buffer(fds_crc16_buffer(0, &mark, 1), blocks.data(), 56);
    EXPECT_EQ(s[FDS_LEAD_IN + 1 + 56], uint8_t(crc));
    EXPECT_EQ(s[FDS_LEAD_IN + 1 + 57], uint8_t(crc >> 8));
    // 59 bytes are the mark, the 56 header bytes and the 2 CRC bytes.
    EXPECT_EQ(fds_crc16_buffer(0, &s[FDS_LEAD_IN], 59), 0);
    EXPECT_GE(s.size(), FDS_QD_SIDE_SIZE);
}

TEST(FdsStream, EndOfBlockListByBuild) {
    const auto sides = test_two_sides();
    auto image = test_fds_image(sides, true);
    const size_t blocks_len = test_side_blocks(sides[0]).size();
    // Offset 16 skips the image header. The stray byte lands 10 bytes past the end of the block
    // list.
    image[16 + blocks_len + 10] = 0xAB;  // a stray byte after the file list

    const auto bounded = build(image, 0, true, false);
    const auto unbounded = build(image, 0, false, false);
    // Both are the same up to the last file's gap.
    const size_t end = FDS_LEAD_IN + blocks_len + 6 * 3 + 6 * FDS_GAP;
    ASSERT_EQ(0, std::memcmp(bounded.data(), unbounded.data(), end));
    // The side-bounded build wraps everything after the list in one more block. Its mark comes
    // first, the stray byte follows 10 bytes later, and the block runs to the side's end.
    EXPECT_EQ(bounded[end], 0x80);
    EXPECT_EQ(bounded[end + 1 + 10], 0xAB);
    EXPECT_EQ(bounded.size(), end + 1 + (FDS_SIDE_SIZE - blocks_len));
    EXPECT_EQ(unbounded[end], 0);
    // The image-bounded build pads with zeros to exactly one side.
    EXPECT_EQ(unbounded.size(), size_t(FDS_SIDE_SIZE));
}

// A block that runs past the side: the side-bounded build stops before it;
// the image-bounded build reads on into the next side.
TEST(FdsStream, BlockCrossingTheSideEnd) {
    test_side a;
    // The data is sized so that the four blocks (56 + 2 + 16 + 1 + data) total 65520 bytes, 20
    // more than 65500.
    a.files.push_back({0, "BIG", 0x6000, 0, std::vector<uint8_t>(65500 - 56 - 2 - 16 - 1 + 20, 0x11)});
    std::vector<uint8_t> image = {'F', 'D', 'S', 0x1A, 2};
    image.resize(16, 0);
    auto blocks = test_side_blocks(a);
    image.insert(image.end(), blocks.begin(), blocks.end());
    // Everything after the blocks, through the second side, is filled with 0x22 so that reads past
    // the side end are visible.
    image.resize(16 + 2 * FDS_SIDE_SIZE, 0x22);

    const auto bounded = build(image, 0, true, false);
    const auto unbounded = build(image, 0, false, false);
    // This is the offset of the fourth mark: the lead-in, then each earlier block's mark, bytes,
    // CRC and gap.
    const size_t data_mark = FDS_LEAD_IN + (1 + 56 + 2 + FDS_GAP) + (1 + 2 + 2 + FDS_GAP) + (1 + 16 + 2 + FDS_GAP);
    EXPECT_EQ(bounded[data_mark], 0);  // not emitted
    ASSERT_GT(unbounded.size(), data_mark + 2);
    EXPECT_EQ(unbounded[data_mark], 0x80);
    EXPECT_EQ(unbounded[data_mark + 1], 0x04);
}

// Out-of-range reads are 0 in every build: a file-data block at the very
// start of a side finds no file header before it, and a truncated image
// reads zeros past its end.
TEST(FdsStream, ReadsOutsideTheImageAreZero) {
    std::vector<uint8_t> image = test_fds_image(test_two_sides(), false);
    // These bytes sit where the size field of a file header just before side 1 would be read.
    image[FDS_SIDE_SIZE - 3] = 0xFF;  // bytes just before side 1 would give a huge size
    image[FDS_SIDE_SIZE - 2] = 0xFF;
    image[FDS_SIDE_SIZE] = 0x04;      // side 1 opens with a file-data block
    const uint8_t one_byte_block[2] = {0x80, 0x04};
    // With the size read as 0, the data block holds only its type byte, so its CRC covers the mark
    // and 0x04.
    const uint16_t crc = fds_crc16_buffer(0, one_byte_block, 2);
    for (bool side_bounded : {false, true}) {
        SCOPED_TRACE(side_bounded);
        const auto s = build(image, 1, side_bounded, false);
        EXPECT_EQ(s[FDS_LEAD_IN], 0x80);
        EXPECT_EQ(s[FDS_LEAD_IN + 1], 0x04);
        EXPECT_EQ(s[FDS_LEAD_IN + 2], uint8_t(crc));
        EXPECT_EQ(s[FDS_LEAD_IN + 3], uint8_t(crc >> 8));
    }
    // A header that promises a side the file does not hold: that side reads as zeros.
    std::vector<uint8_t> short_header = test_fds_image(test_two_sides(), true);
    // The header still announces two sides, but the file holds only 200 block bytes.
    short_header.resize(16 + 200);
    const auto unbounded = build(short_header, 1, false, false);
    EXPECT_EQ(unbounded, std::vector<uint8_t>(FDS_SIDE_SIZE, 0));
    auto bounded = build(short_header, 1, true, false);
    // The side-bounded build emits one block: the lead-in, a mark, then a whole side of zeros.
    ASSERT_EQ(bounded.size(), size_t(FDS_LEAD_IN + 1 + FDS_SIDE_SIZE));
    EXPECT_EQ(bounded[FDS_LEAD_IN], 0x80);
    bounded[FDS_LEAD_IN] = 0;
    EXPECT_EQ(bounded, std::vector<uint8_t>(bounded.size(), 0));
}

TEST(FdsLoad, InsertedSideAndCounters) {
    const auto image = test_fds_image(test_two_sides(), true);
    struct row {
        int32_t boot;
        int32_t inserted;
    } rows[] = {{0, 0}, {1, 1}, {-1, -1}, {2, -1}, {255, -1}};
    for (const row& r : rows) {
        load(image, r.boot);
        EXPECT_EQ(fds_inserted_side(), r.inserted) << r.boot;
        EXPECT_EQ(fds_side_count(), 2u);
        EXPECT_EQ(fds_disk_generation(), 0u);
        EXPECT_EQ(fds_drv.write_hash, 0u);
    }
    uint32_t len = 0;
    // Side 2 is out of range for a two-sided disk.
    EXPECT_EQ(fds_side_data(2, &len), nullptr);
    EXPECT_EQ(fds_side_initial(2, &len), nullptr);
}

TEST(FdsLoad, RefusedImageKeepsThePreviousDisk) {
    load(test_fds_image(test_two_sides(), true), 1);
    // A marker value that a refused load must leave unchanged.
    fds_drv.generation = 7;
    uint32_t before_len = 0;
    const uint8_t* before = fds_side_data(0, &before_len);
    const std::vector<uint8_t> junk(1000, 0x33);
    EXPECT_FALSE(fds_load_disk(junk.data(), junk.size(), nullptr));
    uint32_t len = 0;
    EXPECT_EQ(fds_side_data(0, &len), before);
    EXPECT_EQ(len, before_len);
    EXPECT_EQ(fds_inserted_side(), 1);
    EXPECT_EQ(fds_disk_generation(), 7u);
}

TEST(FdsLoad, OptionsAreCopiedAndQdFlagged) {
    fds_load_options o;
    fds_options_init(&o);
    o.profile = 2;
    o.crc_mode = 1;
    o.write_at = 1;
    o.write_protect = 1;
    o.qd_layout = 1;
    const auto image = test_qd_image(test_two_sides());
    ASSERT_TRUE(fds_load_disk(image.data(), image.size(), &o));
    // The options are compared byte for byte against the first 16 bytes of fds_drv.
    EXPECT_EQ(0, std::memcmp(&fds_drv, &o, 16));
    EXPECT_EQ(fds_drv.raw_image, 1);
}

TEST(FdsReplace, GenerationHashAndRefusals) {
    load(test_fds_image(test_two_sides(), true), 0);
    uint32_t len = 0;
    const uint8_t* s1 = fds_side_data(1, &len);
    std::vector<uint8_t> same(s1, s1 + len);

    // Identical bytes: no generation step, but the write hash moves.
    EXPECT_TRUE(fds_replace_side(1, same.data(), uint32_t(same.size())));
    EXPECT_EQ(fds_disk_generation(), 0u);
    EXPECT_NE(fds_drv.write_hash, 0u);

    // Different content and length: one step each.
    std::vector<uint8_t> changed = same;
    // The flipped byte and the added byte each advance the generation once, taking it from 0 to 2.
    changed[5000] ^= 1;
    changed.push_back(0);
    EXPECT_TRUE(fds_replace_side(1, changed.data(), uint32_t(changed.size())));
    EXPECT_EQ(fds_disk_generation(), 2u);
    EXPECT_EQ(0, std::memcmp(fds_side_data(1, &len), changed.data(), changed.size()));
    EXPECT_EQ(len, changed.size());
    uint32_t orig_len = 0;
    // The initial copy still holds the loaded bytes after the side is replaced.
    EXPECT_EQ(0, std::memcmp(fds_side_initial(1, &orig_len), same.data(), same.size()));

    // Side 2 is out of range, the data is null and the length is 0, so all three are refused.
    EXPECT_FALSE(fds_replace_side(2, same.data(), 10));
    EXPECT_FALSE(fds_replace_side(1, nullptr, 10));
    EXPECT_FALSE(fds_replace_side(1, same.data(), 0));

    // The inserted side with the motor running is refused; the head is kept
    // inside a shorter stream.
    cart.regs.fds.motor_on = 1;
    // Side 0 is the inserted side, so with the motor on it cannot be replaced.
    EXPECT_FALSE(fds_replace_side(0, same.data(), 100));
    cart.regs.fds.motor_on = 0;
    cart.regs.fds.position = 500;
    // The head at 500 is clamped to 99, the last index of the 100-byte stream.
    EXPECT_TRUE(fds_replace_side(0, same.data(), 100));
    EXPECT_EQ(cart.regs.fds.position, 99u);
}
