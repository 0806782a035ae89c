// Save states.
//
// Index
//   [SECTION] Constants and helpers
//   [SECTION] Writing
//   [SECTION] Reading: header and sections
//   [SECTION] Reading: checks of every field used as a size, an offset or an index
//   [SECTION] Reading: apply
//   [SECTION] Files
//   [SECTION] The runner's host section
#include "runner/cyc/runner/save_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "generated/build_values.h"
#include "generated/native_tables.h"
#include "platform/file_read.h"
#include "platform/file_replace.h"
#include "runner/cyc/disk/disk_action.h"
#include "runner/cyc/machine/apu.h"
#include "runner/cyc/machine/event_ring.h"
#include "runner/cyc/machine/expansion_audio.h"
#include "runner/cyc/machine/fds.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/ppu.h"
#include "runner/cyc/machine/trace.h"
#include "runner/cyc/native/frame_runner.h"
#include "runner/cyc/native/hooks.h"
#include "runner/cyc/native/runner_ramview.h"
#include "runner/cyc/runner/mod_state.h"
#include "runner/cyc/runner/png.h"

// Set only by host_state_load, when a state is applied, to the frame counter stored in the host
// section, cut to 32 bits.
uint32_t state_continue_frame;

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Constants and helpers
//-----------------------------------------------------------------------------

constexpr char STATE_MAGIC[8] = {'C', 'Y', 'C', 'S', 'T', 'A', 'T', 'E'};
// Capacity of a state buffer's first allocation, 1 MiB; buf_reserve doubles it from there.
constexpr size_t STATE_BUF_START = 1048576;
// Largest blob a mod state may return; the record buffer holds the name field plus this many
// bytes.
constexpr size_t MOD_BLOB_CAPACITY = 1048576;
constexpr size_t CART_SIZE = sizeof(cart_state);
constexpr size_t PPU_SIZE = sizeof(ppu_block);
constexpr size_t PICI_SIZE = sizeof(ppu_frame);
// One line record per visible scanline; the static_assert below ties the 6 to the record type.
constexpr size_t PICL_SIZE = 240 * 6;
// One byte per visible pixel, 240 rows of 256.
constexpr size_t PICB_SIZE = 240 * 256;
// Serialized sizes of the small sections, fixed by their writers and not by any struct layout;
// unused trailing bytes are written as zero and the readers require zero.
constexpr size_t TIME_SIZE = 8, REGN_SIZE = 8, ZAPP_SIZE = 24, TRAC_SIZE = 12;
constexpr uint32_t ZAPPER_LIGHT_SPAN_MAX = 6820;  // dots a flash can stay visible
// Bounds the FDS wave and modulation positions in cart_block_fits.
constexpr uint32_t FDS_WAVE_LENGTH = 64;           // wave and modulation tables

// Codes recorded under EV_STATE: a save, an applied load, and a load refused at any step.
enum : uint32_t { EVENT_STATE_SAVE = 0, EVENT_STATE_LOAD = 1, EVENT_STATE_REFUSED = 2 };

// Ensures the PICL copies of PICL_SIZE bytes cover exactly the ppu_line_snapshot records.
static_assert(sizeof(ppu_line_record) * 240 == PICL_SIZE, "line snapshot is 240 x 6 bytes");
// state_apply allocates a table of STATE_MAX_SECTIONS entries, 4096 bytes in all.
static_assert(sizeof(state_section) * STATE_MAX_SECTIONS == 4096, "the section table is 4096 bytes");

// Non-null only when state_set_host_section got both callbacks; while null, no HOST section is
// written and a file carrying one is refused.
const host_section_ops* host_ops;

// The put and get helpers use little-endian byte order whatever the host's, so files move between
// hosts.
void put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
void put32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i)); }
void put64(uint8_t* p, uint64_t v) { for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i)); }
uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t get64(const uint8_t* p) { return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32; }

// Copies message, truncated to size; a null buffer or zero size drops it silently.
void fail(char* error, size_t size, const char* message) {
    if (error && size) std::snprintf(error, size, "%s", message);
}

// CRC-32 of the game name, stored at header offset 24 and compared on load; a null name is hashed
// as the empty string.
uint32_t name_crc() {
    const char* name = build_values.game_name ? build_values.game_name : "";
    return crc32_update(0, reinterpret_cast<const uint8_t*>(name), std::strlen(name));
}

// Tags are four bytes with no terminator, which is why names such as "CPU " carry a trailing
// space.
bool tag_is(const char tag[4], const char* name) { return std::memcmp(tag, name, 4) == 0; }

// Zero when the cartridge has no CHR RAM; then no CHRR section is written and a file carrying one
// is refused.
uint32_t chr_ram_size() { return cart.chr_ram_size; }

//-----------------------------------------------------------------------------
// [SECTION] Writing
//-----------------------------------------------------------------------------

bool buf_reserve(state_buf* b, size_t more) {
    // Once an allocation fails every later append is a no-op, so callers check failed once at the
    // end.
    if (b->failed) return false;
    if (b->length + more <= b->capacity) return true;
    // Example: an empty buffer reserving 2,000 bytes gets 1,048,576; one at length 1,048,000
    // reserving 2,000 more doubles to 2,097,152.
    size_t capacity = b->capacity ? b->capacity : STATE_BUF_START;
    while (capacity < b->length + more) capacity *= 2;
    // On failure b->data still holds the old block, which the caller frees.
    uint8_t* grown = static_cast<uint8_t*>(std::realloc(b->data, capacity));
    if (!grown) {
        b->failed = true;
        return false;
    }
    b->data = grown;
    b->capacity = capacity;
    return true;
}

// TIME layout: scanlines and line as 16-bit values, then active; bytes 5 to 7 stay zero, as
// time_section_fits demands.
void serialize_time(uint8_t out[TIME_SIZE]) {
    std::memset(out, 0, TIME_SIZE);
    put16(out, extra_lines.scanlines);
    put16(out + 2, extra_lines.line);
    out[4] = extra_lines.active;
}

// REGN layout: pal then phase, six zero bytes after.
void serialize_region(uint8_t out[REGN_SIZE]) {
    std::memset(out, 0, REGN_SIZE);
    out[0] = region.pal;
    out[1] = region.phase;
}

// ZAPP layout: dot counter, light deadline, aim x and y as 16-bit (an aim of -1 is stored as
// 0xFFFF and read back through int16_t), port, trigger, two zero bytes.
void serialize_zapper(uint8_t out[ZAPP_SIZE]) {
    std::memset(out, 0, ZAPP_SIZE);
    put64(out, zapper.dot_counter);
    put64(out + 8, zapper.light_until);
    put16(out + 16, uint16_t(zapper.aim_x));
    put16(out + 18, uint16_t(zapper.aim_y));
    out[20] = zapper.port;
    out[21] = zapper.trigger;
}

// All twelve bytes are written, so no clearing is needed.
void serialize_trace(uint8_t out[TRAC_SIZE]) {
    put64(out, trace_hash);
    put32(out + 8, trace_cycle);
}

// The machine sections, "CPU " to "FDSH".
void append_machine(state_buf* b) {
    // Sized for ZAPP, the largest small section, and reused for TIME, REGN and TRAC.
    uint8_t small[ZAPP_SIZE];
    state_buf_append(b, "CPU ", &cpu, sizeof cpu);
    state_buf_append(b, "HW  ", &hw, sizeof hw);
    serialize_time(small);
    state_buf_append(b, "TIME", small, TIME_SIZE);
    // REGN exists only on PAL machines, matching the version 4 that state_serialize writes for
    // them.
    if (region.pal) {
        serialize_region(small);
        state_buf_append(b, "REGN", small, REGN_SIZE);
    }
    // ZAPP only when a Zapper port is set; version 3 files require it.
    if (zapper.port) {
        serialize_zapper(small);
        state_buf_append(b, "ZAPP", small, ZAPP_SIZE);
    }
    // The cart block is copied so its prg and chr pointers can be nulled in the file without
    // touching the live block; apply_machine puts the live pointers back.
    cart_state* copy = static_cast<cart_state*>(std::malloc(CART_SIZE));
    if (!copy) {
        b->failed = true;
        return;
    }
    // Called before the copy, so the copied block includes whatever it updates.
    fds_catch_up();
    std::memcpy(copy, &cart, CART_SIZE);
    copy->prg = nullptr;
    copy->chr = nullptr;
    state_buf_append(b, "CART", copy, CART_SIZE);
    std::free(copy);
    // CHR RAM contents live behind the chr pointer, which the cart block does not carry, so they
    // get their own section.
    if (const uint32_t size = chr_ram_size()) state_buf_append(b, "CHRR", cart.chr + cart.chr_ram_offset, size);
    state_buf_append(b, "PPU ", &ppu, PPU_SIZE);
    state_buf_append(b, "PICI", &ppu_picture, PICI_SIZE);
    state_buf_append(b, "PICL", ppu_line_snapshot, PICL_SIZE);
    state_buf_append(b, "PICB", bg_opaque_mask, PICB_SIZE);
    // Called before the APU block is copied, as with fds_catch_up above.
    apu_sync();
    state_buf_append(b, "APU ", &apu, sizeof apu);
    serialize_trace(small);
    state_buf_append(b, "TRAC", small, TRAC_SIZE);
    if (machine_is_fds()) {
        // A first call with a null buffer returns the size needed; the second fills the blob.
        const size_t size = fds_disk_state_save(nullptr, 0);
        uint8_t* blob = static_cast<uint8_t*>(std::malloc(size));
        if (!blob) {
            b->failed = true;
            return;
        }
        fds_disk_state_save(blob, size);
        state_buf_append(b, "FDSM", blob, size);
        std::free(blob);
        state_buf_append(b, "FDSH", &fds_auto, sizeof fds_auto);
    }
}

// "HOST" and one "MOD " per registered state; false with the message set.
bool append_host_and_mods(state_buf* b, char* error, size_t error_size) {
    if (host_ops && host_ops->save) {
        const size_t length = host_ops->save(nullptr, 0);
        // Allocates at least one byte so a zero-length host section still gets a buffer, leaving
        // null to mean failure.
        uint8_t* section = static_cast<uint8_t*>(std::malloc(length ? length : 1));
        if (!section) {
            b->failed = true;
            return true;
        }
        const size_t written = host_ops->save(section, length);
        // A second call writing a different length than the size query reported refuses the whole
        // save.
        if (written != length) {
            std::free(section);
            fail(error, error_size, "host section failed");
            return false;
        }
        state_buf_append(b, "HOST", section, length);
        std::free(section);
    }
    // One record reused for every mod: a fixed name field followed by up to MOD_BLOB_CAPACITY
    // bytes of blob.
    uint8_t* record = static_cast<uint8_t*>(std::malloc(MOD_STATE_NAME_SIZE + MOD_BLOB_CAPACITY));
    if (!record) {
        b->failed = true;
        return true;
    }
    for (int i = 0; i < mod_state_count(); ++i) {
        const char* name = mod_state_name(i);
        const mod_state_save_cb save = mod_state_save_fn(i);
        // Entries lacking a name or a save callback contribute no section.
        if (!name || !save) continue;
        // Clearing the field NUL-pads short names, so find_mod's strncmp over the whole field
        // matches; longer names are truncated by snprintf.
        std::memset(record, 0, MOD_STATE_NAME_SIZE);
        std::snprintf(reinterpret_cast<char*>(record), MOD_STATE_NAME_SIZE, "%s", name);
        const uint32_t result = uint32_t(save(record + MOD_STATE_NAME_SIZE, MOD_BLOB_CAPACITY));
        // A blob reported larger than the buffer refuses the save outright, rather than writing a
        // partial state.
        if (result > MOD_BLOB_CAPACITY) {
            char message[160];
            std::snprintf(message, sizeof message, "mod state '%s' does not fit; nothing saved", name);
            fail(error, error_size, message);
            std::free(record);
            return false;
        }
        // The section length is the name field plus the size the callback reported.
        state_buf_append(b, "MOD ", record, MOD_STATE_NAME_SIZE + result);
    }
    std::free(record);
    return true;
}

}  // namespace

// Each section is a 4-byte tag, a 32-bit little-endian length, then the payload; a null data
// pointer is allowed only with zero length, as for "END ".
void state_buf_append(state_buf* b, const char tag[4], const void* data, size_t length) {
    if (!buf_reserve(b, 8 + length)) return;
    std::memcpy(b->data + b->length, tag, 4);
    put32(b->data + b->length + 4, uint32_t(length));
    if (length) std::memcpy(b->data + b->length + 8, data, length);
    b->length += 8 + length;
}

// A build whose machine structs or RAM-view table change size yields a different hash, and its
// states are refused as "another build"; the 6 is the line-record size that the static_assert
// checks.
uint32_t state_layout_hash() {
    const uint64_t sizes[8] = {sizeof(cpu_regs),  sizeof(hw_state),       sizeof(cart_state), sizeof(ppu_block),
                               sizeof(apu_state), sizeof(fds_auto_state), 6,                  ram_view_table_count};
    uint8_t bytes[64];
    for (int i = 0; i < 8; ++i) put64(bytes + 8 * i, sizes[i]);
    return fnv1a32(bytes, sizeof bytes);
}

bool state_serialize(uint8_t** data, size_t* length, char* error, size_t error_size) {
    *data = nullptr;
    *length = 0;
    uint8_t header[sizeof(state_header)];
    std::memcpy(header, STATE_MAGIC, 8);
    // Version 4 for PAL, else 3 with a Zapper, else 2; the reader accepts 1 to 4 and the version
    // decides which optional sections must be present, e.g. an NTSC Zapper save gets 3, so ZAPP is
    // required.
    put32(header + 8, region.pal ? 4 : zapper.port ? 3 : 2);
    put32(header + 12, machine_prg_rom_hash());
    put32(header + 16, build_values.metadata_digest);
    put32(header + 20, state_layout_hash());
    put32(header + 24, name_crc());
    put32(header + 28, frame_counter);

    state_buf b{};
    // If this allocation fails, b.failed is set and every append below is skipped until the check
    // after "END ".
    if (buf_reserve(&b, sizeof header)) {
        std::memcpy(b.data, header, sizeof header);
        b.length = sizeof header;
    }
    append_machine(&b);
    if (!append_host_and_mods(&b, error, error_size)) {
        std::free(b.data);
        return false;
    }
    // The terminator that state_split_sections requires to end the data exactly.
    state_buf_append(&b, "END ", nullptr, 0);
    if (b.failed) {
        std::free(b.data);
        fail(error, error_size, "out of memory");
        return false;
    }
    // On success the caller owns *data and frees it with free.
    event_record_ex(EV_STATE, EVENT_STATE_SAVE, frame_counter, uint32_t(b.length));
    *data = b.data;
    *length = b.length;
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Reading: header and sections
//-----------------------------------------------------------------------------

int state_split_sections(const uint8_t* data, size_t length, state_section* table, char* error, size_t error_size) {
    // Checks run in order magic, version, program identity (PRG hash, metadata digest, name CRC),
    // then struct layout, and the first failure names the refusal.
    if (length < sizeof(state_header) || std::memcmp(data, STATE_MAGIC, 8) != 0) {
        fail(error, error_size, "not a save state");
        return -1;
    }
    const uint32_t version = get32(data + 8);
    if (version < 1 || version > 4) {
        fail(error, error_size, "save state of another version");
        return -1;
    }
    if (get32(data + 12) != machine_prg_rom_hash() || get32(data + 16) != build_values.metadata_digest ||
        get32(data + 24) != name_crc()) {
        fail(error, error_size, "save state of another program");
        return -1;
    }
    if (get32(data + 20) != state_layout_hash()) {
        fail(error, error_size, "save state of another build");
        return -1;
    }
    size_t offset = sizeof(state_header);
    // Loops while a full 8-byte section header remains and the table has room; the table's entries
    // point into data, which must outlive them.
    for (int count = 0; length - offset >= 8 && count < STATE_MAX_SECTIONS; ++count) {
        state_section& s = table[count];
        std::memcpy(s.tag, data + offset, 4);
        s.length = get32(data + offset + 4);
        // Cannot underflow, since the loop condition left at least 8 bytes; a length running past
        // the end stops the scan as truncated.
        if (length - offset - 8 < s.length) break;
        s.data = data + offset + 8;
        offset += 8 + size_t(s.length);
        if (tag_is(s.tag, "END ")) {
            // count is the index of "END ", so the sections before it number count; e.g. header,
            // CPU and END return 1.
            if (offset == length) return count;
            fail(error, error_size, "trailing bytes after the save state");
            return -1;
        }
    }
    // Reached when the bytes run out, a section overruns them, or the table fills, before any "END
    // ".
    fail(error, error_size, "truncated save state");
    return -1;
}

namespace {

// Sections of a split file, with the header's version that decides which optional sections must
// exist.
struct state_view {
    const state_section* table;
    int count;
    uint32_t version;
};

// Returns the first match, so a repeated fixed section is ignored after its first copy.
const state_section* find_first(const state_view& v, const char* tag) {
    for (int i = 0; i < v.count; ++i)
        if (tag_is(v.table[i].tag, tag)) return &v.table[i];
    return nullptr;
}

// The last "MOD " section carrying name.
const state_section* find_mod(const state_view& v, const char* name) {
    const state_section* found = nullptr;
    for (int i = 0; i < v.count; ++i) {
        const state_section& s = v.table[i];
        // The length guard ensures a matching section holds at least the name field, so mod_blob's
        // length subtraction cannot go negative.
        if (tag_is(s.tag, "MOD ") && s.length >= MOD_STATE_NAME_SIZE &&
            std::strncmp(reinterpret_cast<const char*>(s.data), name, MOD_STATE_NAME_SIZE) == 0)
            found = &s;
    }
    return found;
}

// A missing section never has the length.
bool has_length(const state_section* s, size_t length) { return s && s->length == length; }

//-----------------------------------------------------------------------------
// [SECTION] Reading: checks of every field used as a size, an offset or an index
//-----------------------------------------------------------------------------

// The incoming blocks, staged here so that checks read whole structures and a
// refused load never touches the live ones.
cart_state incoming_cart;
// Kept at file scope rather than on the stack; check_sections fills both, and apply_machine copies
// them to the live blocks only after every check has passed.
ppu_block incoming_ppu;

// Every mandatory section must be present at its exact size, and CHRR must be present exactly when
// the cartridge has CHR RAM, at that size.
bool fixed_sections_match(const state_view& v) {
    static const struct {
        const char* tag;
        size_t length;
    } fixed[] = {{"CPU ", sizeof(cpu_regs)}, {"HW  ", sizeof(hw_state)}, {"CART", CART_SIZE},
                 {"PPU ", PPU_SIZE},         {"PICI", PICI_SIZE},        {"PICL", PICL_SIZE},
                 {"PICB", PICB_SIZE},        {"APU ", sizeof(apu_state)}, {"TRAC", TRAC_SIZE}};
    for (const auto& f : fixed)
        if (!has_length(find_first(v, f.tag), f.length)) return false;
    const state_section* chrr = find_first(v, "CHRR");
    const uint32_t chr_ram = chr_ram_size();
    return chr_ram ? has_length(chrr, chr_ram) : chrr == nullptr;
}

// The cartridge block must describe the loaded cartridge, and every bank
// offset must land inside the memory it indexes.
bool cart_block_fits(const cart_state& in) {
    const cart_state& live = cart;
    // Every size, mapper and flag field, and the header bytes, must equal the loaded cartridge's.
    if (in.prg_size != live.prg_size || in.prg_banks != live.prg_banks || in.chr_size != live.chr_size ||
        in.chr_banks != live.chr_banks || in.chr_is_ram != live.chr_is_ram || in.chr_ram_offset != live.chr_ram_offset ||
        in.chr_ram_size != live.chr_ram_size || in.prg_ram_size != live.prg_ram_size || in.mapper != live.mapper ||
        in.is_fds != live.is_fds || in.prg_ram_present != live.prg_ram_present ||
        in.watch_ppu_bus != live.watch_ppu_bus || in.needs_m2 != live.needs_m2 ||
        std::memcmp(&in.header, &live.header, sizeof in.header) != 0)
        return false;
    for (int i = 0; i < 2; ++i)
        if (in.eeprom[i].size != live.eeprom[i].size) return false;
    // The Datach length may not exceed its bit array, and mirroring may not pass the last mode.
    if (in.datach.length > sizeof in.datach.bits || in.mirroring > MIRROR_SINGLE_HIGH) return false;
    for (int i = 0; i < 8; ++i) {
        const uint32_t entry = in.prg_off[i];
        // A PRG offset not flagged RAM or open bus must leave a whole 4 KiB window; with 32,768
        // bytes of PRG it may be at most 28,672, and with under 4,096 no such offset passes.
        if (!(entry & (PRG_OFF_RAM | PRG_OFF_OPEN_BUS)) && (live.prg_size < 4096 || entry > live.prg_size - 4096))
            return false;
        const bool ciram = in.ciram_slots & (1u << i);
        if (ciram || in.chr_is_ram) continue;  // CIRAM offsets are masked; CHR RAM wraps by its size
        // CHR ROM offsets must leave a whole 1 KiB window, e.g. at most 7,168 for 8,192 bytes;
        // with under 1 KiB they must equal the live offsets.
        if (live.chr_size < 1024 ? in.chr_off[i] != live.chr_off[i] : in.chr_off[i] > live.chr_size - 1024)
            return false;
    }
    // MMC5: the CHR mode is a shift count, nt indexes ExRAM's attribute
    // area (at most row 29, column 31), the duty steps shift the duty masks.
    const mmc5_regs& m = in.regs.mmc5;
    if (m.chr_mode > 3 || m.prg_mode > 3 || m.nt >= 30 * 32 || m.pulse_step[0] > 7 || m.pulse_step[1] > 7)
        return false;
    // FDS wave and modulation positions index 64-entry tables; wave_write is a 0 or 1 flag.
    const fds_regs& f = in.regs.fds;
    return f.wave_pos < FDS_WAVE_LENGTH && f.mod_pos < FDS_WAVE_LENGTH && f.wave_write <= 1;
}

// The PPU's indexes into its own small arrays, and fine X, a shift count of
// the background shifters.
bool ppu_block_indexes_fit(const ppu_state& s) {
    // oam2_addr must index inside oam2, while oamc_index may equal its size, one past the last
    // byte.
    return s.oam2_addr < sizeof s.oam2 && s.oamc_index <= sizeof s.oam2 && s.fine_x <= 7;
}

// Sequencer steps shift the duty byte and pick the triangle's level; levels
// and volumes index the mixer tables.
bool apu_block_fits(const apu_state& a) {
    return a.pulse1_step < 8 && a.pulse2_step < 8 && a.tri_step < 32 && a.tri_out < 16 && a.pulse1_env_vol < 16 &&
           a.pulse2_env_vol < 16 && a.noise_env_vol < 16 && a.dmc_level < 128;
}

// Clock and raster positions of an NTSC machine; the PAL limits are checked
// with the region section.
bool ntsc_clock_fits(const hw_state& h, const ppu_state& p) {
    // Limits of the 262-line, 341-dot NTSC frame; tick and align bound the clock phase.
    return h.tick <= 11 && h.align <= 3 && p.scanline <= 261 && p.dot <= 340;
}

// Version 1 files must lack TIME, later ones need it at exactly 8 bytes; without one the zeroed
// bytes stand in, and they pass.
bool time_section_fits(const state_view& v) {
    const state_section* s = find_first(v, "TIME");
    if (v.version == 1 ? s != nullptr : !has_length(s, TIME_SIZE)) return false;
    uint8_t t[TIME_SIZE] = {};
    if (s) std::memcpy(t, s->data, TIME_SIZE);
    const uint16_t scanlines = get16(t), line = get16(t + 2);
    const uint8_t active = t[4];
    if (scanlines > 262 || line > 262 || active > 1) return false;
    // Extra scanlines are accepted only on an MMC3 machine.
    if (scanlines && !machine_is_mmc3()) return false;
    // A line number is set exactly when the extra lines are active.
    if (active ? line == 0 : line != 0) return false;
    return t[5] == 0 && t[6] == 0 && t[7] == 0;
}

// ZAPP is forbidden up to version 2, required in 3, optional in 4 but then exactly 24 bytes.
bool zapper_section_fits(const state_view& v) {
    const state_section* s = find_first(v, "ZAPP");
    if (v.version <= 2 && s) return false;
    if (v.version == 3 && !has_length(s, ZAPP_SIZE)) return false;
    if (v.version == 4 && s && s->length != ZAPP_SIZE) return false;
    if (!s) return true;
    const uint8_t* z = s->data;
    const uint64_t dots = get64(z), light_until = get64(z + 8);
    const int16_t x = int16_t(get16(z + 16)), y = int16_t(get16(z + 18));
    // Port 1 or 2, trigger 0 or 1, padding zero.
    if (z[20] < 1 || z[20] > 2 || z[21] > 1 || z[22] || z[23]) return false;
    const bool on_screen = x >= 0 && x < 256 && y >= 0 && y < 240;
    // The aim is either on the 256 by 240 picture or (-1, -1), the unaimed value apply_machine
    // uses.
    if (!on_screen && !(x == -1 && y == -1)) return false;
    // A flash may end at most 6,820 dots after the current dot; a deadline already past is fine.
    return !(dots < light_until && light_until - dots > ZAPPER_LIGHT_SPAN_MAX);
}

bool region_section_fits(const state_view& v, const hw_state& h, const ppu_state& p) {
    const state_section* s = find_first(v, "REGN");
    // REGN is required in version 4 and forbidden otherwise, and its pal byte must match the
    // running machine.
    if (v.version == 4 ? !has_length(s, REGN_SIZE) : s != nullptr) return false;
    uint8_t r[REGN_SIZE] = {};
    if (s) std::memcpy(r, s->data, REGN_SIZE);
    if (r[0] != region.pal) return false;
    // NTSC requires phase 0; PAL requires pal exactly 1 and a phase of 0 to 4.
    if (r[0] == 0 ? r[1] != 0 : (r[0] != 1 || r[1] >= 5)) return false;
    for (int i = 2; i < 8; ++i)
        if (r[i]) return false;
    // A version 4 file is PAL, so a PAL machine checks its longer frame (up to scanline 311) and
    // looser tick; other versions use the NTSC limits.
    if (v.version == 4) return r[0] == 1 && h.tick <= 16 && h.align < 4 && p.scanline <= 311 && p.dot <= 340;
    return ntsc_clock_fits(h, p);
}

bool disk_sections_fit(const state_view& v) {
    const state_section* fdsm = find_first(v, "FDSM");
    const state_section* fdsh = find_first(v, "FDSH");
    // The disk loader is called with apply false, only to validate the blob against the loaded
    // disk.
    return fdsm && has_length(fdsh, sizeof(fds_auto_state)) && fds_disk_state_load(fdsm->data, fdsm->length, false);
}

bool host_section_fits(const state_view& v) {
    const state_section* s = find_first(v, "HOST");
    // With no host callbacks a HOST section refuses the load; with them the section must exist and
    // pass a load with apply false.
    if (!host_ops || !host_ops->load) return s == nullptr;
    return s && host_ops->load(s->data, s->length, false);
}

// Blob of a mod state's section, or (null, 0) when the file has none.
void mod_blob(const state_view& v, const char* name, const void** data, size_t* length) {
    // Subtracting the name field is safe because find_mod only returns sections at least that
    // long.
    const state_section* s = find_mod(v, name);
    *data = s ? s->data + MOD_STATE_NAME_SIZE : nullptr;
    *length = s ? s->length - MOD_STATE_NAME_SIZE : 0;
}

// The first failing check's message, or null when the file may be applied.
const char* check_sections(const state_view& v, char* mod_message, size_t mod_message_size) {
    // Must come first: the copies below dereference find_first results without null checks,
    // relying on this proof that each section exists at its size.
    if (!fixed_sections_match(v)) return "save state sections do not match this machine";
    std::memcpy(&incoming_cart, find_first(v, "CART")->data, CART_SIZE);
    std::memcpy(&incoming_ppu, find_first(v, "PPU ")->data, PPU_SIZE);
    hw_state in_hw;
    std::memcpy(&in_hw, find_first(v, "HW  ")->data, sizeof in_hw);
    apu_state in_apu;
    std::memcpy(&in_apu, find_first(v, "APU ")->data, sizeof in_apu);
    if (!cart_block_fits(incoming_cart) || !ppu_block_indexes_fit(incoming_ppu.st) || !apu_block_fits(in_apu))
        return "save state sections do not match this machine";
    if (!time_section_fits(v)) return "invalid CPU budget enhancement state";
    if (!zapper_section_fits(v)) return "invalid Zapper state";
    if (!region_section_fits(v, in_hw, incoming_ppu.st)) return "save state has incompatible region or invalid clock phase";
    // A disk machine must carry valid disk sections; any other machine refuses a file carrying
    // either one.
    if (machine_is_fds()) {
        if (!disk_sections_fit(v)) return "save state of another disk image or FDS options";
    } else if (find_first(v, "FDSM") || find_first(v, "FDSH")) {
        return "save state of a disk program";
    }
    if (!host_section_fits(v)) return "save state's host section does not match this host";
    // Each mod's check gets its blob, or (null, 0) when the file has none; the first false refuses
    // the whole load, with the message built in the caller's buffer.
    for (int i = 0; i < mod_state_count(); ++i) {
        const mod_state_check_cb check = mod_state_check_fn(i);
        if (!check) continue;
        const void* blob;
        size_t length;
        mod_blob(v, mod_state_name(i), &blob, &length);
        if (!check(blob, length)) {
            std::snprintf(mod_message, mod_message_size, "mod state '%s' is incompatible; nothing loaded",
                          mod_state_name(i));
            return mod_message;
        }
    }
    return nullptr;
}

//-----------------------------------------------------------------------------
// [SECTION] Reading: apply
//-----------------------------------------------------------------------------

void apply_machine(const state_view& v) {
    // Runs only after check_sections passed, so every mandatory section found here exists at its
    // expected size.
    std::memcpy(&cpu, find_first(v, "CPU ")->data, sizeof cpu);
    std::memcpy(&hw, find_first(v, "HW  ")->data, sizeof hw);

    // Optional sections that are absent reset their state to the values the checks assumed: no
    // aim, NTSC, no extra lines.
    zapper = zapper_state{};
    zapper.aim_x = zapper.aim_y = -1;
    if (const state_section* s = find_first(v, "ZAPP")) {
        zapper.dot_counter = get64(s->data);
        zapper.light_until = get64(s->data + 8);
        zapper.aim_x = int16_t(get16(s->data + 16));
        zapper.aim_y = int16_t(get16(s->data + 18));
        zapper.port = s->data[20];
        zapper.trigger = s->data[21];
    }
    region = region_state{};
    if (const state_section* s = find_first(v, "REGN")) region = {s->data[0], s->data[1]};
    extra_lines = extra_lines_state{};
    if (const state_section* s = find_first(v, "TIME"))
        extra_lines = {get16(s->data), get16(s->data + 2), s->data[4]};

    // The file's cart block has null prg and chr, so the live pointers are saved and put back.
    uint8_t* prg = cart.prg;
    uint8_t* chr = cart.chr;
    // Called before the live cart block is replaced.
    fds_sync();
    cart = incoming_cart;
    cart.prg = prg;
    cart.chr = chr;
    // After cart is replaced, because the copy goes through the restored chr pointer; the length
    // equals the CHR RAM size checked earlier.
    if (const state_section* s = find_first(v, "CHRR")) std::memcpy(cart.chr + cart.chr_ram_offset, s->data, s->length);

    ppu = incoming_ppu;
    std::memcpy(&ppu_picture, find_first(v, "PICI")->data, PICI_SIZE);
    std::memcpy(ppu_line_snapshot, find_first(v, "PICL")->data, PICL_SIZE);
    std::memcpy(bg_opaque_mask, find_first(v, "PICB")->data, PICB_SIZE);
    // Called before the live APU block is overwritten.
    apu_sync();
    std::memcpy(&apu, find_first(v, "APU ")->data, sizeof apu);
    const uint8_t* t = find_first(v, "TRAC")->data;
    trace_hash = get64(t);
    trace_cycle = get32(t + 8);

    if (machine_is_fds()) {
        const state_section* fdsm = find_first(v, "FDSM");
        fds_disk_state_load(fdsm->data, fdsm->length, true);
        // The automation settings in use (its first six bytes) are the run's own.
        const size_t kept = offsetof(fds_auto_state, reserved6);
        std::memcpy(reinterpret_cast<uint8_t*>(&fds_auto) + kept, find_first(v, "FDSH")->data + kept,
                    sizeof fds_auto - kept);
    }
}

// Derived state that a state does not carry.
void reset_derived(uint32_t frame) {
    ppu_invalidate_path_cache();
    cart_vrc7_rebuild();  // the file carries the VRC7's registers, not its FM core
    // Every usable view is validated again at its next entry.
    for (uint32_t i = 0; ramview_index.states && i < ramview_index.view_count; ++i)
        if (ramview_index.states[i] != VIEW_UNUSABLE) ramview_index.states[i] = VIEW_UNKNOWN;
    // Per-frame run flags and hook state are cleared so the next frame starts fresh, and the frame
    // counter takes the header's value.
    run_ctl.frame_done = 0;
    run_ctl.line_callback_due = 0;
    run_ctl.cpu_stop = 0;
    hook_site_handled = -1;
    hook_exit = 0;
    frame_counter = frame;
}

void apply_host_and_mods(const state_view& v) {
    // The host check already passed, so the section exists here.
    if (host_ops && host_ops->load) {
        const state_section* s = find_first(v, "HOST");
        host_ops->load(s->data, s->length, true);
    }
    for (int i = 0; i < mod_state_count(); ++i) {
        const char* name = mod_state_name(i);
        const mod_state_load_cb load = mod_state_load_fn(name);
        if (!load) continue;
        const void* blob;
        size_t length;
        mod_blob(v, name, &blob, &length);
        // A mod refusing its state at this point is reported but does not undo the load, since the
        // machine state is already applied.
        if (!load(blob, length)) std::fprintf(stderr, "[cyc state] mod '%s' did not take its state\n", name);
    }
}

}  // namespace

// Split, check, apply, then reset derived state, then host and mods; any refusal before applying
// leaves the live machine untouched and records a refused event.
bool state_apply(const uint8_t* data, size_t length, char* error, size_t error_size) {
    state_section* table = static_cast<state_section*>(std::malloc(sizeof(state_section) * STATE_MAX_SECTIONS));
    if (!table) {
        fail(error, error_size, "out of memory");
        return false;
    }
    const int count = state_split_sections(data, length, table, error, error_size);
    const char* refusal = nullptr;
    char mod_message[160];
    if (count >= 0) {
        // The version is read from header offset 8, already validated by the split.
        const state_view v{table, count, get32(data + 8)};
        refusal = check_sections(v, mod_message, sizeof mod_message);
        if (!refusal) {
            apply_machine(v);
            // The frame number stored at header offset 28.
            reset_derived(get32(data + 28));
            apply_host_and_mods(v);
            event_record_ex(EV_STATE, EVENT_STATE_LOAD, frame_counter, uint32_t(length));
            std::free(table);
            return true;
        }
        // refusal may point into mod_message, so it is copied into error before that buffer goes
        // out of scope; a failed split has already set its own message.
        fail(error, error_size, refusal);
    }
    std::free(table);
    event_record_ex(EV_STATE, EVENT_STATE_REFUSED, frame_counter, 0);
    return false;
}

//-----------------------------------------------------------------------------
// [SECTION] Files
//-----------------------------------------------------------------------------

bool state_save_file(const char* path, char* error, size_t error_size) {
    uint8_t* data;
    size_t length;
    if (!state_serialize(&data, &length, error, error_size)) return false;
    // Writes the whole buffer through file_replace_atomic, which is given the path and the bytes.
    const bool ok = file_replace_atomic(path, data, length);
    std::free(data);
    if (!ok) fail(error, error_size, "cannot write the save state file");
    return ok;
}

bool state_load_file(const char* path, char* error, size_t error_size) {
    size_t size = 0;
    file_read_result read;
    uint8_t* data = file_read_whole(path, FILE_CAP_STATE, &size, &read);
    if (!data) {
        char message[128];
        // A missing file, or an unreadable one with no reason given, reads as "no save state
        // there"; otherwise the reason, when there is one, follows a colon.
        if (read.status == FILE_READ_MISSING || (read.status == FILE_READ_UNREADABLE && !read.reason[0]))
            std::snprintf(message, sizeof message, "no save state there");
        else
            std::snprintf(message, sizeof message, "cannot read the save state file%s%s", read.reason[0] ? ": " : "",
                          read.reason);
        fail(error, error_size, message);
        return false;
    }
    // An empty file is refused here with a read message rather than reaching the header checks.
    if (size == 0) {
        std::free(data);
        fail(error, error_size, "cannot read the save state file");
        return false;
    }
    const bool ok = state_apply(data, size, error, error_size);
    std::free(data);
    return ok;
}

// Both callbacks are required; anything less clears the host section.
void state_set_host_section(const host_section_ops* ops) { host_ops = ops && ops->save && ops->load ? ops : nullptr; }

//-----------------------------------------------------------------------------
// [SECTION] The runner's host section
//-----------------------------------------------------------------------------

size_t host_state_save(void* destination, size_t capacity) {
    if (!destination || capacity < HOST_STATE_SIZE) return HOST_STATE_SIZE;
    const disk_action_ctl* c = disk_action_controller();
    uint8_t* out = static_cast<uint8_t*>(destination);
    std::memset(out, 0, HOST_STATE_SIZE);
    put32(out, 1);
    put32(out + 4, uint32_t(disk_last_ejected_side()));
    put64(out + 8, frame_counter);
    put64(out + 16, uint64_t(int64_t(c->insert_at_frame)));
    put32(out + 24, uint32_t(c->pending_side));
    put32(out + 28, uint32_t(c->last_side));
    out[32] = c->waiting_for_write ? 1 : 0;
    return HOST_STATE_SIZE;
}

// Rejects a wrong length, a version other than 1 or a negative frame; with apply false it only
// validates.
bool host_state_load(const void* data, size_t length, bool apply) {
    const uint8_t* in = static_cast<const uint8_t*>(data);
    if (!in || length != HOST_STATE_SIZE || get32(in) != 1 || int64_t(get64(in + 8)) < 0) return false;
    if (!apply) return true;
    disk_action_ctl* c = disk_action_controller();
    // The saved frame, cut to 32 bits, is handed to the runner through state_continue_frame.
    state_continue_frame = uint32_t(get64(in + 8));
    disk_set_last_side(int32_t(get32(in + 4)));
    // Truncating to 32 bits undoes the save's sign extension: an insert frame of -1 saved as all
    // ones returns as -1.
    c->insert_at_frame = int32_t(uint32_t(get64(in + 16)));
    c->pending_side = int32_t(get32(in + 24));
    c->last_side = int32_t(get32(in + 28));
    c->waiting_for_write = in[32] != 0 ? 1 : 0;
    return true;
}
