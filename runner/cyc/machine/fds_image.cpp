// fds_image.cpp - disk images: recognising the three layouts, building side
// streams, loading a whole image into the drive and replacing a side.
//
// Index
//   [SECTION] Checksums
//   [SECTION] Recognising an image
//   [SECTION] Building a side stream
//   [SECTION] Loading and replacing sides
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runner/cyc/machine/fds.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/rom_image.h"

//-----------------------------------------------------------------------------
// [SECTION] Checksums
//-----------------------------------------------------------------------------

// The drive's CRC-16: reflected polynomial 0x8408, no final inversion. Bit by
// bit on purpose: it runs over a few hundred kilobytes at load and save only.
static uint16_t crc16_step(uint16_t crc, uint8_t byte) {
    // Reflected form: the byte enters at the low end, and each of the eight right shifts drops one
    // bit, folding in the polynomial when that bit was 1.
    crc ^= byte;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0x8408) : uint16_t(crc >> 1);
    return crc;
}

// Continues a running CRC from start, so a caller can seed it with bytes that come before the
// buffer, as looks_like_qd does with the block mark; a zero length returns start unchanged.
uint16_t fds_crc16_buffer(uint16_t start, const uint8_t* bytes, size_t length) {
    uint16_t crc = start;
    for (size_t i = 0; i < length; ++i) crc = crc16_step(crc, bytes[i]);
    return crc;
}

// Folds one 64-bit item into the drive's running write hash: xor, then multiply modulo 2^64.
// Because of this, the result depends on the order of the items as well as their values.
void fds_write_hash_fold(uint64_t item) { fds_drv.write_hash = (fds_drv.write_hash ^ item) * 0x100000001B3ull; }

//-----------------------------------------------------------------------------
// [SECTION] Recognising an image
//-----------------------------------------------------------------------------

static const uint8_t k_fds_magic[4] = {'F', 'D', 'S', 0x1A};
// The first 15 bytes of block 1 on a side: its type byte 0x01 followed by fixed text. Images
// without the magic are recognised by this prefix.
static const uint8_t k_block1_start[15] = {0x01, '*', 'N', 'I', 'N', 'T', 'E', 'N', 'D', 'O', '-', 'H', 'V', 'C', '*'};
// Block 1's length including its type byte. block_length returns it for type 1, and looks_like_qd
// runs the CRC over exactly these bytes.
constexpr uint32_t DISK_HEADER_LEN = 56;

// A QD side stores each block's CRC behind it: block 1 (56 bytes) is followed
// by its CRC and then block 2's type byte.
static bool looks_like_qd(const uint8_t* bytes, size_t size) {
    // Bytes 56-57 hold the stored CRC and byte 58 holds block 2's type, so at least 59 bytes are
    // needed.
    if (size < 59 || bytes[58] != 0x02) return false;
    const uint16_t stored = uint16_t(bytes[56] | (bytes[57] << 8));
    // The stored CRC is little-endian and is seeded with the block mark, as in fds_build_side, so
    // it covers mark plus block.
    return stored == fds_crc16_buffer(crc16_step(0, FDS_BLOCK_MARK), bytes, DISK_HEADER_LEN);
}

// Fills out even on failure (kind NONE, or a side count of 0) so callers can read the status. A
// forced_kind of FDS_KIND_QD skips the magic check and accepts any non-empty data as QD.
bool fds_detect_image(const uint8_t* bytes, size_t size, uint32_t forced_kind, fds_image_layout* out) {
    fds_image_layout l{};
    l.data = bytes;
    l.size = size;
    l.status = FDS_STATUS_UNKNOWN;
    const bool want_qd = forced_kind == FDS_KIND_QD;
    uint64_t expected = 0;

    // The header path needs 16 bytes so that bytes[4], the side count, exists; the count is taken
    // from the header, not derived from the size.
    if (bytes && size >= 16 && std::memcmp(bytes, k_fds_magic, 4) == 0 && !want_qd) {
        l.kind = FDS_KIND_HEADER;
        l.header_len = FDS_HEADER_SIZE;
        l.side_size = FDS_SIDE_SIZE;
        l.side_count = bytes[4];
        // Computed in 64 bits so that a side count of up to 255 can never overflow the expected
        // size.
        expected = uint64_t(l.side_count) * FDS_SIDE_SIZE + FDS_HEADER_SIZE;
    } else if (bytes && size >= 15 && std::memcmp(bytes, k_block1_start, 15) == 0) {
        // Headerless data that begins with block 1 is QD when forced or when the CRC behind block
        // 1 checks out; otherwise it is plain headerless.
        l.kind = (want_qd || looks_like_qd(bytes, size)) ? FDS_KIND_QD : FDS_KIND_HEADERLESS;
    } else if (bytes && want_qd && size > 0) {
        l.kind = FDS_KIND_QD;
    }
    if (l.kind == FDS_KIND_NONE) {
        *out = l;
        return false;
    }
    // Without a header, the side count is the number of whole sides that fit: data of two and a
    // half sides gives 2, and the extra half sets size_flags value 2 below.
    if (l.kind != FDS_KIND_HEADER) {
        l.side_size = l.kind == FDS_KIND_QD ? FDS_QD_SIDE_SIZE : FDS_SIDE_SIZE;
        l.side_count = uint32_t(size / l.side_size);
        expected = uint64_t(l.side_count) * l.side_size;
    }
    // Value 1 means the image is shorter than expected, which only a header claiming more sides
    // can cause; value 2 means bytes remain beyond the last counted side.
    if (size < expected) l.size_flags |= 1;
    if (size > expected) l.size_flags |= 2;
    l.status = l.side_count ? FDS_STATUS_OK : FDS_STATUS_NO_SIDE;
    *out = l;
    // Success needs at least one side; a recognised image with no whole side returns false with
    // status NO_SIDE.
    return l.side_count != 0;
}

//-----------------------------------------------------------------------------
// [SECTION] Building a side stream
//-----------------------------------------------------------------------------

namespace {

// Reads the image relative to one side's start. Anything before the side, in
// the header or past the image's end reads 0; side-bounded reads also stop
// at the side's end.
struct side_reader {
    const fds_image_layout* l;
    uint64_t base;  // image offset of the side's first byte
    // When true, reads and the fit test stop at side_size. When false, a block may run on into the
    // next side's bytes as long as it stays inside the image.
    bool side_bounded;

    // Takes a signed index so block_length can look back before j; negative, out-of-side and
    // past-image offsets read 0 instead of failing.
    uint8_t at(int64_t j) const {
        if (j < 0) return 0;
        if (side_bounded && uint64_t(j) >= l->side_size) return 0;
        const uint64_t abs = base + uint64_t(j);
        return abs < l->size ? l->data[abs] : 0;
    }
    // Checks only the image end, whatever side_bounded says; it is used for the unbounded fit
    // test.
    bool inside_image(uint64_t j) const { return base + j < l->size; }
};

// Counts every byte put even when out is null or full, so a call with a null buffer measures the
// length and a second call fills a buffer of that size.
struct stream_writer {
    uint8_t* out;
    size_t capacity;
    uint32_t len = 0;

    void put(uint8_t b) {
        if (out && len < capacity) out[len] = b;
        len += 1;
    }
    void zeros(uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) put(0);
    }
};

// Block length from its type byte; 0 for a type that ends the block list.
uint32_t block_length(const side_reader& r, int64_t j, uint8_t type, bool qd) {
    // Lengths count the type byte itself: type 2 is the type plus one byte, and type 4 is the type
    // plus the file's data.
    switch (type) {
    case 1: return DISK_HEADER_LEN;
    case 2: return 2;
    case 3: return 16;
    case 4: {
        // File size: bytes 13 and 14 of the file header just before (its CRC too in QD).
        const int64_t back = qd ? 5 : 3;
        // Little-endian size plus the type byte: size bytes 0x00 0x01 give 1 + 256 = 257.
        return 1u + uint32_t(r.at(j - back) | (r.at(j - back + 1) << 8));
    }
    default: return 0;
    }
}

}  // namespace

// Returns the full stream length, which may exceed capacity; only the first capacity bytes are
// written. Each block becomes a mark, the block bytes, two CRC bytes unless QD, and a gap, all
// behind a lead-in of zeros.
uint32_t fds_build_side(const fds_image_layout* layout, uint32_t side, bool side_bounded, bool fixed_crc,
                        uint8_t* out, size_t capacity) {
    // A null layout or an out-of-range side yields an empty stream.
    if (!layout || side >= layout->side_count) return 0;
    const bool qd = layout->kind == FDS_KIND_QD;
    // base skips the image header (header_len, which fds_detect_image leaves at 0 for headerless
    // and QD layouts) and all earlier sides.
    const side_reader r{layout, layout->header_len + uint64_t(side) * layout->side_size, side_bounded};
    stream_writer w{out, capacity};

    w.zeros(FDS_LEAD_IN);
    uint64_t j = 0;
    while (j < layout->side_size) {
        const uint8_t type = r.at(int64_t(j));
        const uint32_t len = block_length(r, int64_t(j), type, qd);
        if (len == 0) {
            // The rest of the side follows unchanged behind one mark.
            if (side_bounded) {
                w.put(FDS_BLOCK_MARK);
                for (uint64_t k = j; k < layout->side_size; ++k) w.put(r.at(int64_t(k)));
            }
            break;
        }
        // QD blocks carry their stored CRC, which is copied through as part of the block.
        const uint64_t advance = uint64_t(len) + (qd ? 2 : 0);
        // Bounded mode needs the block and its CRC to end strictly before the side end; unbounded
        // mode only needs its last byte inside the image. A block that does not fit ends the
        // stream with no mark.
        const bool fits = side_bounded ? j + advance < layout->side_size : r.inside_image(j + advance - 1);
        if (!fits) break;

        w.put(FDS_BLOCK_MARK);
        // Seeded with the mark, as in looks_like_qd. In QD the stored CRC bytes are fed in as
        // well, but the computed value is never written.
        uint16_t crc = crc16_step(0, FDS_BLOCK_MARK);
        for (uint64_t k = 0; k < advance; ++k) {
            const uint8_t b = r.at(int64_t(j + k));
            crc = crc16_step(crc, b);
            w.put(b);
        }
        if (!qd) {
            // Low byte first; fixed_crc writes a constant pair instead of the computed CRC.
            w.put(fixed_crc ? 0x4D : uint8_t(crc & 0xFF));
            w.put(fixed_crc ? 0x62 : uint8_t(crc >> 8));
        }
        w.zeros(FDS_GAP);
        j += advance;
    }
    // Pads every stream to at least side_size: with a side_size of 100, a 60-byte stream would
    // gain 40 zeros.
    if (w.len < layout->side_size) w.zeros(layout->side_size - w.len);
    return w.len;
}

// Skips the zero lead-in, then requires a mark followed by a type-1 block with all of its bytes
// present. On success, header points at that type byte.
bool fds_stream_has_disk_header(const uint8_t* stream, uint32_t length, const uint8_t** header) {
    if (!stream) return false;
    uint32_t i = 0;
    while (i < length && stream[i] == 0) ++i;
    // The check length - i >= 57 makes sure the mark plus the 56-byte block fit before the end.
    if (i >= length || stream[i] != FDS_BLOCK_MARK || length - i < DISK_HEADER_LEN + 1) return false;
    if (stream[i + 1] != 0x01) return false;
    if (header) *header = stream + i + 1;
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Loading and replacing sides
//-----------------------------------------------------------------------------

fds_drive fds_drv;

// All-zero options mean profile 0, crc_mode 0, no forced QD layout and boot side 0.
void fds_options_init(fds_load_options* options) { std::memset(options, 0, sizeof *options); }

static void free_sides(fds_side* sides, uint32_t count) {
    if (!sides) return;
    for (uint32_t i = 0; i < count; ++i) {
        std::free(sides[i].data);
        std::free(sides[i].orig);
    }
    std::free(sides);
}

// Builds every side before touching the global drive, so a failed load leaves the current disk in
// place.
bool fds_load_disk(const uint8_t* image, size_t size, const fds_load_options* options) {
    fds_load_options opts;
    fds_options_init(&opts);
    if (options) opts = *options;

    fds_image_layout layout;
    // qd_layout forces the QD reading of the image.
    if (!fds_detect_image(image, size, opts.qd_layout ? uint32_t(FDS_KIND_QD) : 0u, &layout)) return false;

    // Only the MESEN profile builds unbounded sides.
    const bool side_bounded = opts.profile != FDS_PROFILE_MESEN;
    const bool fixed_crc = opts.crc_mode == 1;
    fds_side* sides = static_cast<fds_side*>(std::calloc(layout.side_count, sizeof(fds_side)));
    if (!sides) return false;
    for (uint32_t i = 0; i < layout.side_count; ++i) {
        // First pass with a null buffer measures the length; the second pass fills the buffer, and
        // the two lengths must agree.
        const uint32_t len = fds_build_side(&layout, i, side_bounded, fixed_crc, nullptr, 0);
        fds_side& s = sides[i];
        // At least 1 byte, so malloc is never asked for 0.
        s.data = static_cast<uint8_t*>(std::malloc(std::max<size_t>(len, 1)));
        s.orig = static_cast<uint8_t*>(std::malloc(std::max<size_t>(len, 1)));
        if (!s.data || !s.orig || fds_build_side(&layout, i, side_bounded, fixed_crc, s.data, len) != len) {
            // Frees sides 0 to i, including the one that failed. calloc left its pointers null,
            // and free ignores null.
            free_sides(sides, i + 1);
            return false;
        }
        // orig keeps the as-loaded copy that fds_side_initial returns; fds_replace_side changes
        // only data.
        std::memcpy(s.orig, s.data, len);
        s.len = s.orig_len = len;
    }

    // Releases the previous disk, then clears all drive state (generation, write hash, counters)
    // before filling it in.
    free_sides(fds_drv.sides, fds_drv.side_count);
    std::memset(&fds_drv, 0, sizeof fds_drv);
    std::memcpy(&fds_drv, &opts, 16);
    fds_drv.boot_side = opts.boot_side;
    fds_drv.raw_image = layout.kind == FDS_KIND_QD;
    fds_drv.sides = sides;
    fds_drv.side_count = layout.side_count;
    // A boot_side outside 0 to side_count-1 leaves no side inserted (-1).
    const bool boot_ok = opts.boot_side >= 0 && uint32_t(opts.boot_side) < layout.side_count;
    fds_drv.inserted = boot_ok ? opts.boot_side : -1;
    return true;
}

bool fds_replace_side(uint32_t side, const uint8_t* bytes, uint32_t length) {
    // Refuses the inserted side while the motor runs. Generation rises once for a size change and
    // once for a content change, so comparing fds_disk_generation shows whether a side changed.
    if (side >= fds_drv.side_count || !bytes || length == 0) return false;
    if (int32_t(side) == fds_drv.inserted && cart.regs.fds.motor_on) return false;
    fds_side& s = fds_drv.sides[side];
    if (length != s.len) {
        uint8_t* grown = static_cast<uint8_t*>(std::realloc(s.data, length));
        if (!grown) return false;
        s.data = grown;
        s.len = length;
        fds_drv.generation += 1;
    }
    if (std::memcmp(s.data, bytes, length) != 0) {
        std::memcpy(s.data, bytes, length);
        fds_drv.generation += 1;
    }
    // Side number at bit 40 and up, the CRC-32 of the new bytes below it; this is folded in even
    // when nothing changed.
    fds_write_hash_fold((uint64_t(side) << 40) | crc32_chain(0, bytes, length));
    // Keeps the head inside a shrunken inserted side; length is at least 1 here, so length - 1 is
    // valid.
    if (int32_t(side) == fds_drv.inserted && cart.regs.fds.position >= length) cart.regs.fds.position = length - 1;
    return true;
}

// Returns 0 before any disk is loaded.
uint32_t fds_side_count() { return fds_drv.sides ? fds_drv.side_count : 0; }

const uint8_t* fds_side_data(uint32_t side, uint32_t* length) {
    if (side >= fds_side_count()) return nullptr;
    if (length) *length = fds_drv.sides[side].len;
    return fds_drv.sides[side].data;
}

const uint8_t* fds_side_initial(uint32_t side, uint32_t* length) {
    if (side >= fds_side_count()) return nullptr;
    if (length) *length = fds_drv.sides[side].orig_len;
    return fds_drv.sides[side].orig;
}

uint64_t fds_disk_generation() { return fds_drv.generation; }
uint32_t fds_disk_writes() { return fds_drv.disk_writes; }
