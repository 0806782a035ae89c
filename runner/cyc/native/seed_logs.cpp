// Seed logs for the code generator: the capture tables and their log, the
// miss log and the RAM-view list.
//
// Index
//   [SECTION] Instruction lengths
//   [SECTION] Capture tables
//   [SECTION] Capture log: write and merge
//   [SECTION] Miss log
//   [SECTION] RAM-view list
#include "runner/cyc/native/seed_logs.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "generated/build_values.h"
#include "generated/native_tables.h"
#include "platform/file_read.h"
#include "platform/file_replace.h"
#include "runner/cyc/machine/bus.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/machine/ram_views.h"
#include "runner/cyc/native/frame_runner.h"
#include "runner/cyc/native/runner_ramview.h"

// Set to 1 only by capture_log_init once its slot table is allocated, and cleared by
// capture_log_discard; capture_log_write returns -1 while it is 0.
uint8_t capture_on;
// Counts records that found no room: a full or unallocatable variant list, a chunk already at
// CAPTURE_MAX_SNAPSHOTS, or a volatile table that could not grow. It is written as a '#' note,
// which merging skips, so it restarts each run.
uint32_t captures_dropped;

//-----------------------------------------------------------------------------
// [SECTION] Instruction lengths
//-----------------------------------------------------------------------------

namespace {

// Length by addressing mode: the opcode's low two bits pick a group, bits 2-4
// the mode within it. Exceptions are patched in below.
constexpr std::array<uint8_t, 256> make_insn_length() {
    // rows: (opcode >> 2) & 7; columns: opcode & 3
    constexpr uint8_t by_row[8][4] = {
        {2, 2, 2, 2},  // c0: immediate forms of 80-E0; c1/c3: (zp,X); c2: imm (82-E2) / JAM (02-62)
        {2, 2, 2, 2},  // zp
        {1, 2, 1, 2},  // c0: implied; c1/c3: immediate; c2: accumulator / implied
        {3, 3, 3, 3},  // abs
        {2, 2, 1, 2},  // c0: branches; c1/c3: (zp),Y; c2: JAM
        {2, 2, 2, 2},  // zp,X / zp,Y
        {1, 3, 1, 3},  // c0/c2: implied; c1/c3: abs,Y
        {3, 3, 3, 3},  // abs,X / abs,Y
    };
    // Worked case: $A9 gives row (0xA9 >> 2) & 7 = 2 and column 0xA9 & 3 = 1, so by_row[2][1] = 2;
    // $AD gives row 3 and length 3.
    std::array<uint8_t, 256> t{};
    for (int op = 0; op < 256; op++) t[size_t(op)] = by_row[(op >> 2) & 7][op & 3];
    t[0x00] = 2;  // BRK skips a padding byte
    // Row 0, column 0 would give 2, so JSR, RTI and RTS are each patched here.
    t[0x20] = 3;  // JSR abs
    t[0x40] = 1;  // RTI
    t[0x60] = 1;  // RTS
    // Row 0, column 2 gives 2, which suits the immediate forms $82-$E2 but not these four, so they
    // are set to 1.
    for (int op : {0x02, 0x22, 0x42, 0x62}) t[size_t(op)] = 1;  // JAM
    return t;
}

constexpr std::array<uint8_t, 256> INSN_LENGTH = make_insn_length();

}  // namespace

// Copies the constexpr table element by element, so the exported array is a plain constant filled
// at compile time. L expands to 4 entries and L16 to 16, and sixteen L16s cover all 256 opcodes.
const uint8_t insn_length[256] = {
#define L(i) INSN_LENGTH[i], INSN_LENGTH[i + 1], INSN_LENGTH[i + 2], INSN_LENGTH[i + 3]
#define L16(i) L(i), L(i + 4), L(i + 8), L(i + 12)
    L16(0x00), L16(0x10), L16(0x20), L16(0x30), L16(0x40), L16(0x50), L16(0x60), L16(0x70),
    L16(0x80), L16(0x90), L16(0xA0), L16(0xB0), L16(0xC0), L16(0xD0), L16(0xE0), L16(0xF0),
#undef L16
#undef L
};

//-----------------------------------------------------------------------------
// [SECTION] Capture tables
//-----------------------------------------------------------------------------

namespace {

// Distinct byte sequences seen starting an instruction at one RAM slot, with a hit count each. The
// uint16_t capacity is why growth stops below 65536 entries.
struct variant_list {
    uint16_t count, capacity;
    capture_variant* items;
};

// Per-chunk list of 1026-byte memory copies, each carrying the bitmap of PCs matched against it.
struct snapshot_list {
    uint32_t count, capacity;
    capture_snapshot* items;
};

// One cell of an open-addressing table keyed by (address, value, image_id); used marks an occupied
// cell, so a calloc'd table starts empty.
struct volatile_entry {
    uint32_t image_id;
    uint32_t count;
    uint16_t address;
    uint8_t value;
    uint8_t used;
};

// Null while the capture is off; each slot's list is grown on demand in ramview_capture_insn.
variant_list* capture_insns;  // RAM_SLOT_COUNT lists
snapshot_list capture_chunks[RAM_VIEW_CHUNKS];
volatile_entry* capture_volatile;
// volatile_capacity is 0 or 1024 doubled, always a power of two, which the "& (capacity - 1)"
// masks rely on; volatile_used counts occupied cells.
uint32_t volatile_capacity, volatile_used;

constexpr uint32_t COUNT_MAX = 4294967295u;
constexpr uint32_t VOLATILE_FIRST_CAPACITY = 1024;

// Clamps instead of wrapping: a = 4294967290 and b = 10 exceeds COUNT_MAX - b = 4294967285, so the
// result is COUNT_MAX.
inline uint32_t add_saturating(uint32_t a, uint32_t b) { return a > COUNT_MAX - b ? COUNT_MAX : a + b; }

// Chunks 0 and 1 start at $0000 and $0400; later ones skip ahead by $5800, so chunk 2 is $6000 and
// chunk 3 is $6400.
inline uint16_t chunk_base(uint32_t chunk) {
    return uint16_t(chunk < 2 ? chunk * 1024 : chunk * 1024 + 0x5800);
}

// An address machine_peek cannot read yields 0 rather than stale data.
inline uint8_t peek_or_zero(uint16_t address) {
    uint8_t value = 0;
    return machine_peek(address, &value) ? value : 0;
}

// Operands vary at this slot: two recorded variants share the opcode.
bool operands_vary(uint16_t pc, uint8_t opcode) {
    // Counts this slot's variants whose first byte is the opcode, and is true at the second one.
    // capture_record_insn adds the current variant before calling the chunk capture, so the list
    // already includes it.
    const uint32_t slot = ramview_slot(pc);
    if (slot == RAM_VIEW_NO_SLOT || !capture_insns) return false;
    const variant_list& list = capture_insns[slot];
    int same_opcode = 0;
    for (uint32_t i = 0; i < list.count; i++)
        if (list.items[i].bytes[0] == opcode && ++same_opcode >= 2) return true;
    return false;
}

uint32_t volatile_hash(uint16_t address, uint8_t value, uint32_t image_id) {
    return (uint32_t(address) * 0x9E3779B1u) ^ (uint32_t(value) * 0x9E37u) ^ image_id;
}

// Doubles the capacity, or starts at 1024, then reinserts every used entry with linear probing.
// Reinsertion is needed because the mask changes with the capacity. On allocation failure the old
// table stays in place and false is returned.
bool volatile_grow() {
    const uint32_t capacity = volatile_capacity ? volatile_capacity * 2 : VOLATILE_FIRST_CAPACITY;
    volatile_entry* table = static_cast<volatile_entry*>(std::calloc(capacity, sizeof(volatile_entry)));
    if (!table) return false;
    for (uint32_t i = 0; i < volatile_capacity; i++) {
        const volatile_entry& e = capture_volatile[i];
        if (!e.used) continue;
        uint32_t at = volatile_hash(e.address, e.value, e.image_id) & (capacity - 1);
        while (table[at].used) at = (at + 1) & (capacity - 1);
        table[at] = e;
    }
    std::free(capture_volatile);
    capture_volatile = table;
    volatile_capacity = capacity;
    return true;
}

}  // namespace

// Runs once: a second call while on does nothing. If calloc fails the capture stays off and every
// capture entry point returns early or records nothing into slots. The chunk lists and volatile
// table are grown lazily on first use.
void capture_log_init() {
    if (capture_on) return;
    capture_insns = static_cast<variant_list*>(std::calloc(RAM_SLOT_COUNT, sizeof(variant_list)));
    if (capture_insns) capture_on = 1;
}

// Frees each slot's list before the slot array, then the chunk lists and the volatile table, and
// resets every counter. capture_log_init can then start over.
void capture_log_discard() {
    if (capture_insns)
        for (uint32_t s = 0; s < RAM_SLOT_COUNT; s++) std::free(capture_insns[s].items);
    std::free(capture_insns);
    capture_insns = nullptr;
    for (snapshot_list& list : capture_chunks) {
        std::free(list.items);
        list = snapshot_list{};
    }
    std::free(capture_volatile);
    capture_volatile = nullptr;
    volatile_capacity = volatile_used = 0;
    captures_dropped = 0;
    capture_on = 0;
}

// Reads the opcode and its length - 1 operand bytes from live memory and records them with count
// 1, as a slot variant and against a snapshot of the chunk. Addresses without a slot and the stack
// page $0100-$01FF are ignored.
void capture_record_insn(uint16_t pc) {
    const uint32_t slot = ramview_slot(pc);
    if (slot == RAM_VIEW_NO_SLOT || (pc >= 0x100 && pc <= 0x1FF)) return;
    // Bytes past the instruction's length stay zero, as capture_variant expects.
    uint8_t bytes[3] = {peek_or_zero(pc), 0, 0};
    const uint32_t length = insn_length[bytes[0]];
    for (uint32_t k = 1; k < length; k++) bytes[k] = peek_or_zero(uint16_t(pc + k));
    // This must come before the chunk capture, because operands_vary reads this slot's variant
    // list to decide how many bytes to compare.
    ramview_capture_insn(slot, bytes, length, 1);
    ramview_capture_chunk(slot / RAM_VIEW_CHUNK_SLOTS, pc, nullptr, bytes, length, 1);
}

// A linear search finds an identical (length, bytes) variant and adds to its count. Otherwise the
// variant is appended, with capacity doubling 2, 4, … 32768. At 32768 entries the next doubling
// fails the 65535 check, and the record is dropped.
void ramview_capture_insn(uint32_t slot, const uint8_t* bytes, uint32_t length, uint32_t count) {
    if (!capture_insns || slot >= RAM_SLOT_COUNT) return;
    variant_list& list = capture_insns[slot];
    for (uint32_t i = 0; i < list.count; i++) {
        capture_variant& v = list.items[i];
        if (v.length == length && std::memcmp(v.bytes, bytes, length) == 0) {
            v.count = add_saturating(v.count, count);
            return;
        }
    }
    if (list.count == list.capacity) {
        // Computed in 32 bits, so doubling 32768 yields 65536 and trips the limit instead of
        // wrapping the uint16_t field to 0.
        const uint32_t capacity = list.capacity ? uint32_t(list.capacity) * 2 : 2;
        capture_variant* grown =
            capacity > 65535 ? nullptr
                             : static_cast<capture_variant*>(std::realloc(list.items, capacity * sizeof(capture_variant)));
        // A failed realloc leaves the old block in place, so the list stays valid and only this
        // record is lost.
        if (!grown) {
            captures_dropped += 1;
            return;
        }
        list.items = grown;
        list.capacity = uint16_t(capacity);
    }
    capture_variant& v = list.items[list.count++];
    v = capture_variant{};
    v.length = uint8_t(length);
    std::memcpy(v.bytes, bytes, length);
    v.count = count;
}

// Searches the chunk's snapshots newest first for one whose bytes at the PC's offset equal the
// instruction. A match sets that PC's bit and adds the count. Otherwise a new snapshot copies 1026
// bytes, from source when it is given or else from live memory. There are at most
// CAPTURE_MAX_SNAPSHOTS per chunk.
void ramview_capture_chunk(uint32_t chunk, uint16_t pc, const uint8_t* source, const uint8_t* bytes, uint32_t length,
                           uint32_t count) {
    if (chunk >= RAM_VIEW_CHUNKS) return;
    snapshot_list& list = capture_chunks[chunk];
    const uint16_t base = chunk_base(chunk);
    // Wraps in 16 bits: pc $6412 in chunk 3 (base $6400) gives offset $12.
    const uint32_t offset = uint16_t(pc - base);
    // When two variants share this opcode, only the opcode byte is compared, so code whose
    // operands change in place folds into one snapshot.
    const uint32_t compared = operands_vary(pc, bytes[0]) ? 1 : length;
    for (uint32_t i = list.count; i-- > 0;) {
        capture_snapshot& s = list.items[i];
        // The bound keeps memcmp inside the 1026 data bytes. For example, offset 1024 with 3 bytes
        // needs 1027, so it never matches and a new snapshot is taken.
        if (offset + compared <= CAPTURE_SNAPSHOT_BYTES && std::memcmp(&s.data[offset], bytes, compared) == 0) {
            s.pc_bits[offset >> 3] |= uint8_t(1u << (offset & 7));
            s.count = add_saturating(s.count, count);
            return;
        }
    }
    // The cap is checked before any growth, so a full chunk never allocates.
    if (list.count >= CAPTURE_MAX_SNAPSHOTS) {
        captures_dropped += 1;
        return;
    }
    if (list.count == list.capacity) {
        const uint32_t capacity = list.capacity ? list.capacity * 2 : 2;
        capture_snapshot* grown =
            static_cast<capture_snapshot*>(std::realloc(list.items, capacity * sizeof(capture_snapshot)));
        if (!grown) {
            captures_dropped += 1;
            return;
        }
        list.items = grown;
        list.capacity = capacity;
    }
    capture_snapshot& s = list.items[list.count++];
    s = capture_snapshot{};
    for (uint32_t k = 0; k < CAPTURE_SNAPSHOT_BYTES; k++)
        s.data[k] = source ? source[k] : peek_or_zero(uint16_t(base + k));
    // The two bytes after the chunk (offsets 1024 and 1025) are copied but get no PC bit, since
    // pc_bits holds 1024 bits.
    if (offset < 1024) s.pc_bits[offset >> 3] |= uint8_t(1u << (offset & 7));
    s.count = count;
}

// The table is grown before inserting whenever 2 * used + 2 exceeds the capacity. The first call
// grows from 0 to 1024, and at used 512 it grows to 2048. Staying at most half full guarantees the
// probe loop below reaches a free cell.
void ramview_capture_volatile(uint16_t address, uint8_t value, uint32_t image_id, uint32_t count) {
    if (2 * volatile_used + 2 > volatile_capacity && !volatile_grow()) {
        captures_dropped += 1;
        return;
    }
    // The key is hashed, masked to the power-of-two capacity, then probed linearly until a free
    // cell or the same key is found.
    uint32_t at = volatile_hash(address, value, image_id) & (volatile_capacity - 1);
    for (;;) {
        volatile_entry& e = capture_volatile[at];
        if (!e.used) {
            e = volatile_entry{image_id, count, address, value, 1};
            volatile_used += 1;
            return;
        }
        if (e.image_id == image_id && e.address == address && e.value == value) {
            e.count = add_saturating(e.count, count);
            return;
        }
        at = (at + 1) & (volatile_capacity - 1);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Capture log: write and merge
//-----------------------------------------------------------------------------

namespace {

// A log is built in memory and then replaces the old one atomically: a full
// disk or a crash mid-write keeps the records merged over earlier runs.
struct memory_file {
    char* bytes = nullptr;
    size_t length = 0;
    FILE* file = nullptr;
    // open_memstream keeps bytes and length pointing at the stream's growing buffer; they are
    // final once the stream is closed.
    FILE* open() { return file = open_memstream(&bytes, &length); }
    // The stream must close successfully before the buffer is complete. Only then is the whole log
    // handed to file_replace_atomic, and on any failure the old file stays untouched. Clearing
    // file stops the destructor from closing it twice.
    bool replace(const char* path) {
        const bool complete = std::fclose(file) == 0;
        file = nullptr;
        return complete && file_replace_atomic(path, bytes, length);
    }
    // Covers the early returns: the stream is closed if replace never ran, and the buffer is
    // always freed.
    ~memory_file() {
        if (file) std::fclose(file);
        std::free(bytes);
    }
};

// The log of earlier runs, or null: errno ENOENT when there is none yet, else
// the reason it was refused is printed (it is then neither merged nor rewritten).
FILE* open_old_log(const char* path) {
    // errno is ENOENT only for a missing file and EINVAL otherwise. Callers read it only when null
    // is returned, and treat a missing log as an empty one.
    file_read_result read;
    FILE* file = file_open_regular(path, "r", FILE_CAP_SEED_LOG, &read);
    if (!file && read.status != FILE_READ_MISSING)
        std::fprintf(stderr, "cannot read %s: %s; not rewritten\n", path, file_read_why(&read));
    errno = read.status == FILE_READ_MISSING ? ENOENT : EINVAL;
    return file;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads 2 * count characters and stops at the first non-hex one, including the terminator, so a
// short string returns false. out may then be partly written.
bool hex_bytes(const char* text, uint32_t count, uint8_t* out) {
    for (uint32_t i = 0; i < count; i++) {
        const int hi = hex_digit(text[2 * i]), lo = hex_digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = uint8_t(hi << 4 | lo);
    }
    return true;
}

// Returns false only when the line is not a three-field insn record, so the caller goes on to
// other kinds. A well-formed insn line with a bad address, length or hex is consumed and skipped.
// For example, "A9" gives 1 byte and "20FF60" gives 3; a 7-character text gives 3 bytes and drops
// its last character.
bool merge_insn(const char* line) {
    unsigned address = 0, count = 0;
    char text[16];
    if (std::sscanf(line, "insn %x %15s %u", &address, text, &count) != 3) return false;
    const size_t chars = std::strlen(text);
    if (address > 0xFFFF || chars < 2 || chars > 7) return true;
    const uint32_t slot = ramview_slot(uint16_t(address));
    uint8_t bytes[3] = {};
    if (slot == RAM_VIEW_NO_SLOT || !hex_bytes(text, uint32_t(chars / 2), bytes)) return true;
    ramview_capture_insn(slot, bytes, uint32_t(chars / 2), count);
    return true;
}

// Same contract as merge_insn: out-of-range fields consume the line but record nothing.
bool merge_volatile(const char* line) {
    unsigned address = 0, value = 0, image = 0, count = 0;
    if (std::sscanf(line, "volatile %x %x %x %u", &address, &value, &image, &count) != 4) return false;
    if (address <= 0xFFFF && value <= 0xFF) ramview_capture_volatile(uint16_t(address), uint8_t(value), image, count);
    return true;
}

// A code line and its data line: the snapshot's PCs are recorded again.
void merge_snapshot(unsigned address, unsigned count, const char* pcs, const char* data_line) {
    // The data line must be "data " plus exactly 2052 hex digits (5 + 2 * 1026). The address must
    // be a chunk's first slot.
    if (std::strlen(data_line) != 5 + 2 * CAPTURE_SNAPSHOT_BYTES || address > 0xFFFF) return;
    const uint32_t slot = ramview_slot(uint16_t(address));
    if (slot == RAM_VIEW_NO_SLOT || slot % RAM_VIEW_CHUNK_SLOTS != 0) return;
    uint8_t data[CAPTURE_SNAPSHOT_BYTES];
    if (!hex_bytes(data_line + 5, CAPTURE_SNAPSHOT_BYTES, data)) return;
    // The snapshot's count is credited once, with the first PC inside the chunk. Later PCs pass 0,
    // so they only set their bits.
    bool first = true;
    for (const char* p = pcs; *p;) {
        char* end = nullptr;
        const unsigned long pc = std::strtoul(p, &end, 16);
        if (end == p) break;
        // PCs outside this chunk are skipped. Each kept PC's instruction bytes and length are
        // taken from the snapshot data itself.
        if (pc >= address && pc < address + RAM_VIEW_CHUNK_SLOTS) {
            const uint32_t offset = uint32_t(pc - address);
            ramview_capture_chunk(slot / RAM_VIEW_CHUNK_SLOTS, uint16_t(pc), data, &data[offset],
                                  insn_length[data[offset]], first ? count : 0);
            first = false;
        }
        p = end;
        while (*p == ',' || *p == ' ') p++;
    }
}

}  // namespace

// Reads one character at a time, drops '\r' and stops at '\n' or end of file. The buffer doubles
// from 256, keeping a byte free for the terminator. An empty line in the middle returns "", not
// null. Null means end of file or a failed allocation, and the merge loop stops on either.
char* capture_log_read_line(FILE* file) {
    size_t capacity = 256, used = 0;
    char* line = static_cast<char*>(std::malloc(capacity));
    if (!line) return nullptr;
    int c;
    while ((c = std::fgetc(file)) != EOF && c != '\n') {
        if (c == '\r') continue;
        if (used + 1 >= capacity) {
            char* grown = static_cast<char*>(std::realloc(line, capacity * 2));
            if (!grown) {
                std::free(line);
                return nullptr;
            }
            line = grown;
            capacity *= 2;
        }
        line[used++] = char(c);
    }
    // A last line without a newline is still returned.
    if (c == EOF && used == 0) {  // the end of the file, without a partial line
        std::free(line);
        return nullptr;
    }
    line[used] = '\0';
    return line;
}

// Each line is tried as insn, then volatile, then a code header that must be followed by a data
// line. '#' notes and unknown lines are skipped. Counts are added into the live tables. A missing
// file returns true; a refused file returns false and has been reported.
bool capture_log_merge(const char* path) {
    FILE* file = open_old_log(path);
    if (!file) return errno == ENOENT;
    char* line = capture_log_read_line(file);
    while (line) {
        char* next = nullptr;
        unsigned address = 0, count = 0;
        char hash[16];
        // %n stores the position after the count and any following whitespace, which is where the
        // PC list begins. %n is not counted in sscanf's result, and the list must be nonempty.
        int after = -1;
        if (merge_insn(line) || merge_volatile(line)) {
            // merged (or rejected as a record of its own kind)
        } else if (std::sscanf(line, "code %x %15s %u %n", &address, hash, &count, &after) == 3 && after > 0 &&
                   line[after] != '\0') {
            // If the line after a code header is not a data line, it is kept as next and parsed on
            // the next pass instead of being lost.
            next = capture_log_read_line(file);
            if (next && std::strncmp(next, "data ", 5) == 0) {
                merge_snapshot(address, count, line + after, next);
                std::free(next);
                next = nullptr;
            }
        }
        std::free(line);
        line = next ? next : capture_log_read_line(file);
    }
    std::fclose(file);
    return true;
}

// Returns -1 while the capture is off or when the new file cannot be written, and -2 when the old
// file is refused. The old log is merged first, so the rewritten file holds the union of both,
// with counts summed. It writes insn lines in slot order, code/data pairs per chunk, then volatile
// entries.
int32_t capture_log_write(const char* path, const char* program_name) {
    if (!capture_on) return -1;
    if (!capture_log_merge(path)) return -2;
    memory_file text;
    FILE* file = text.open();
    if (!file) return -1;
    std::fprintf(file,
                 "# RAM code that ran on the interpreter with no compiled view (cycle backend).\n"
                 "# Written by %s --capture-log (merged across runs); game.toml [game] cycle_capture_file.\n"
                 "# insn ADDR BYTES COUNT | code ADDR HASH COUNT PCS + data HEX (1026 bytes) | volatile ADDR VALUE "
                 "IMAGE COUNT\n",
                 program_name);
    // Only insn lines are counted in the return value.
    int32_t lines = 0;
    for (uint32_t slot = 0; slot < RAM_SLOT_COUNT; slot++) {
        const variant_list& list = capture_insns[slot];
        for (uint32_t i = 0; i < list.count; i++) {
            const capture_variant& v = list.items[i];
            std::fprintf(file, "insn %04X ", ramview_slot_address(slot));
            for (uint32_t k = 0; k < v.length; k++) std::fprintf(file, "%02X", v.bytes[k]);
            std::fprintf(file, " %u\n", v.count);
            lines += 1;
        }
    }
    for (uint32_t chunk = 0; chunk < RAM_VIEW_CHUNKS; chunk++) {
        const uint16_t base = chunk_base(chunk);
        for (uint32_t i = 0; i < capture_chunks[chunk].count; i++) {
            const capture_snapshot& s = capture_chunks[chunk].items[i];
            // FNV-1a over the 1026 data bytes. Merging reads this field but does not check it.
            uint32_t hash = 0x811C9DC5u;
            for (uint8_t b : s.data) hash = (hash ^ b) * 0x01000193u;
            std::fprintf(file, "code %04X %08X %u ", base, hash, s.count);
            bool first = true;
            // PCs come from the 1024 bitmap bits in ascending order, comma separated, for example
            // "6400,6412", the form merge_snapshot parses.
            for (uint32_t k = 0; k < 1024; k++) {
                if (!(s.pc_bits[k >> 3] >> (k & 7) & 1)) continue;
                std::fprintf(file, first ? "%04X" : ",%04X", unsigned(base + k));
                first = false;
            }
            std::fputs("\ndata ", file);
            for (uint8_t b : s.data) std::fprintf(file, "%02X", b);
            std::fputc('\n', file);
        }
    }
    // Entries appear in hash-table order, not address order.
    for (uint32_t i = 0; i < volatile_capacity; i++) {
        const volatile_entry& e = capture_volatile[i];
        if (e.used) std::fprintf(file, "volatile %04X %02X %08X %u\n", e.address, e.value, e.image_id, e.count);
    }
    // The line starts with '#', which no merge parser accepts, so the dropped count is not carried
    // into later runs.
    if (captures_dropped) std::fprintf(file, "# %u captures dropped (too many snapshots of one chunk)\n", captures_dropped);
    return text.replace(path) ? lines : -1;
}

//-----------------------------------------------------------------------------
// [SECTION] Miss log
//-----------------------------------------------------------------------------

namespace {

// Writes this run's RAM instruction starts entirely as '#' lines, so miss_log_merge skips them. It
// writes nothing when the counters are absent or all zero.
void miss_ram_section(FILE* file) {
    if (!miss_counters.ram_starts) return;
    uint32_t m = 0;
    for (uint32_t a = 0; a < 65536; a++) m += miss_counters.ram_starts[a] != 0;
    if (m == 0) return;
    std::fprintf(file,
                 "#\n# %u RAM addresses also started an instruction this run (not seedable).\n"
                 "# 'opcodes' is how many distinct opcode bytes ever began an instruction\n"
                 "# there; 1 means only operands change at that address.\n# address count opcodes\n",
                 m);
    uint32_t one = 0, several = 0;
    for (uint32_t a = 0; a < 65536; a++) {
        if (!miss_counters.ram_starts[a]) continue;
        uint32_t opcodes = 0;
        // Distinct opcodes are the set bits summed over the address's 32 entries in opcode_sets.
        // Without opcode_sets the count is 0, and the address is tallied as having one opcode.
        if (miss_counters.opcode_sets)
            for (uint32_t k = 0; k < 32; k++) opcodes += uint32_t(__builtin_popcount(miss_counters.opcode_sets[a * 32 + k]));
        (opcodes <= 1 ? one : several) += 1;
        std::fprintf(file, "# %04X %u %u\n", a, miss_counters.ram_starts[a], opcodes);
    }
    std::fprintf(file, "# %u addresses with one opcode, %u with several\n", one, several);
}

}  // namespace

// Accepts three line forms. "4k:CHUNK:ADDR COUNT" is what miss_log_write emits. "BANK:ADDR COUNT"
// splits a bank into two chunks by address bit 12. A bare "ADDR COUNT" is placed through the
// current bus mapping. Each chunk owns 32768 counters indexed by the address's low 15 bits, hence
// total / 32768 chunks.
bool miss_log_merge(const char* path) {
    FILE* file = open_old_log(path);
    if (!file) return errno == ENOENT;
    const uint64_t total = miss_counter_count();
    const uint64_t chunks = total / 32768;
    char line[128];
    while (std::fgets(line, sizeof line, file)) {
        if (line[0] == '#') continue;
        unsigned a = 0, b = 0, count = 0;
        uint64_t chunk = 0;
        uint32_t address = 0;
        if (std::sscanf(line, "4k:%x:%x %u", &a, &b, &count) >= 2) {
            chunk = a;
            address = b;
        } else if (std::sscanf(line, "%x:%x %u", &a, &b, &count) >= 2) {
            // Worked case: "03:9ABC" has bit 12 set, so chunk = (3 * 2) | 1 = 7, masked by chunks
            // - 1. A bank at or past half the chunk count is skipped.
            if (a >= (chunks + 1) / 2) continue;
            chunk = ((uint64_t(a) * 2) | ((b >> 12) & 1)) & (chunks - 1);
            address = b;
        } else if (std::sscanf(line, "%x %u", &a, &count) >= 1) {
            // The bare form maps only $8000-$FFFF, through whatever PRG chunk the bus maps there
            // now.
            if (a < 0x8000 || a > 0xFFFF) continue;
            chunk = bus_prg_chunk(uint16_t(a));
            address = a;
        } else {
            continue;
        }
        // All three forms meet this common range check, including the chunk of the 4k form, which
        // was not checked above.
        if (address < 0x8000 || address > 0xFFFF || chunk >= chunks) continue;
        const uint64_t index = chunk << 15 | (address & 0x7FFF);
        if (index < total) {
            uint32_t& counter = miss_counters.rom_starts[index];
            // A missing or zero count still counts the start once.
            counter = add_saturating(counter, count ? count : 1);
        }
    }
    std::fclose(file);
    return true;
}

// Returns 0 without writing anything when no ROM counters exist. n is counted before merging, so
// the summary line reports this run only. The merged counters are then written in the "4k:" form
// with the RAM section, and the file is replaced atomically. The summary prints even when writing
// fails, but not after a refused old file (-2).
int miss_log_write(const char* path, const char* program_name) {
    if (!miss_counters.rom_starts) return 0;
    const uint64_t total = miss_counter_count();
    uint32_t n = 0;
    for (uint64_t i = 0; i < total; i++) n += miss_counters.rom_starts[i] != 0;
    if (!miss_log_merge(path)) return -2;
    memory_file text;
    bool written = false;
    if (FILE* file = text.open()) {
        std::fprintf(file,
                     "# ROM instruction starts executed by the interpreter: PRG bank, address, count.\n"
                     "# Written by %s --miss-log (merged across runs).\n",
                     program_name);
        for (uint64_t i = 0; i < total; i++) {
            if (!miss_counters.rom_starts[i]) continue;
            uint32_t chunk = 0;
            uint16_t address = 0;
            // miss_index_split turns a counter index back into the chunk and address that the
            // "4k:" form records.
            miss_index_split(i, &chunk, &address);
            std::fprintf(file, "4k:%02X:%04X %u\n", chunk, address, miss_counters.rom_starts[i]);
        }
        miss_ram_section(file);
        written = text.replace(path);
    }
    std::printf("miss-log: %u ROM addresses started an instruction on the interpreter this run -> %s\n", n, path);
    return written ? 0 : -1;
}

//-----------------------------------------------------------------------------
// [SECTION] RAM-view list
//-----------------------------------------------------------------------------

void ramview_list_write(FILE* file) {
    // Indexed by a view's state value. A state past VIEW_UNUSABLE, or an empty state table, prints
    // "-".
    static const char* const STATE_NAMES[] = {"unknown", "valid", "invalid", "unusable"};
    std::fputs("# RAM views: index hash first-last entries folded-bytes runs state\n", file);
    for (uint32_t v = 0; v < ram_view_table_count; v++) {
        const ram_view* view = ram_view_table[v];
        uint32_t folded = 0;
        // folded is the total length of all the view's runs.
        for (uint32_t r = 0; r < view->run_count; r++) folded += view->runs[r].length;
        const char* state = "-";
        if (ramview_states_size() && ramview_index.states[v] <= VIEW_UNUSABLE) state = STATE_NAMES[ramview_index.states[v]];
        std::fprintf(file, "view %u %08X %04X-%04X %u %u %u %s\n", v, view->view_hash, view->entries[0],
                     view->entries[view->entry_count - 1], view->entry_count, folded, view->run_count, state);
    }
}

// The game's name when the build has a game, else "cyc_interp"; it goes into each log's header
// line.
const char* seed_log_program_name() { return build_has_game() ? build_values.game_name : "cyc_interp"; }
