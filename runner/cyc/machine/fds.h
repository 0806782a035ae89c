// fds.h - the Disk System: disk images and side streams, the drive and its
// registers, the wavetable sound unit and the disk automation (mapper 20).
//
// The drive never reads the user's image: at load every side becomes a side
// stream (lead-in gap, start marks, block CRCs, gaps) that the head walks one
// byte every 150 CPU cycles. Changes live in the working streams; the stream
// as built at load is kept beside it so disk saves can tell what changed.
//
// Index
//   [SECTION] Images and side streams
//   [SECTION] Drive block and registers
//   [SECTION] Sound unit
//   [SECTION] Disk automation
//   [SECTION] Board framework entry points
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

//-----------------------------------------------------------------------------
// [SECTION] Images and side streams
//-----------------------------------------------------------------------------

enum : uint32_t { FDS_KIND_NONE = 0, FDS_KIND_HEADER = 1, FDS_KIND_HEADERLESS = 2, FDS_KIND_QD = 3 };
enum : uint32_t { FDS_STATUS_OK = 0, FDS_STATUS_UNKNOWN = 1, FDS_STATUS_NO_SIDE = 2 };
enum : int32_t { FDS_PROFILE_MESEN = 0, FDS_PROFILE_MESEN2 = 1, FDS_PROFILE_HARDWARE = 2 };

constexpr uint32_t FDS_SIDE_SIZE = 65500;     // .fds layouts
constexpr uint32_t FDS_QD_SIDE_SIZE = 65536;  // QD layout: blocks carry their own CRC bytes
constexpr uint32_t FDS_HEADER_SIZE = 16;
constexpr uint32_t FDS_LEAD_IN = 3537;        // zero bytes before the first block
constexpr uint32_t FDS_GAP = 122;             // zero bytes after every block
constexpr uint8_t FDS_BLOCK_MARK = 0x80;

struct fds_image_layout {
    const uint8_t* data;   // not owned
    uint64_t size;
    uint64_t header_len;   // 16 for FDS_KIND_HEADER, else 0
    uint32_t side_size;    // 65500 or 65536
    uint32_t side_count;
    uint32_t size_flags;   // bit 0 shorter than expected, bit 1 longer
    uint32_t kind;         // FDS_KIND_*
    uint32_t status;       // FDS_STATUS_*
};

// Filled from the command line; all zero means the defaults. The first 16
// bytes are copied into the drive block and compared by save states.
struct fds_load_options {
    int32_t profile;        // FDS_PROFILE_*
    int32_t crc_mode;       // 0 computed, 1 fixed bytes 4D 62
    int32_t write_at;       // 0 at the head, 1 two bytes behind it
    uint8_t crc_check;      // report CRC errors in $4030 under every profile
    uint8_t write_protect;
    uint8_t qd_layout;      // read the image as QD
    uint8_t reserved;
    int32_t boot_side;      // side inserted at load; out of range: none
};
static_assert(sizeof(fds_load_options) == 20, "fds_load_options layout");

struct fds_side {
    uint8_t* data;      // working stream: what the drive reads and writes
    uint32_t len;
    uint8_t* orig;      // the stream as built at load; never changed
    uint32_t orig_len;
};

void fds_options_init(fds_load_options* options);
// forced_kind: 0 automatic, FDS_KIND_QD to force QD. True when a side was found.
bool fds_detect_image(const uint8_t* bytes, size_t size, uint32_t forced_kind, fds_image_layout* out);
// Full stream length; writes only the bytes that fit. 0 for a side past the count.
uint32_t fds_build_side(const fds_image_layout* layout, uint32_t side, bool side_bounded, bool fixed_crc,
                        uint8_t* out, size_t capacity);
// Replaces the disk only when every side was built; otherwise nothing changes.
bool fds_load_disk(const uint8_t* image, size_t size, const fds_load_options* options);
// Refused for a missing side, empty bytes, or the inserted side with the motor on.
bool fds_replace_side(uint32_t side, const uint8_t* bytes, uint32_t length);
uint32_t fds_side_count();
const uint8_t* fds_side_data(uint32_t side, uint32_t* length);     // null when the side does not exist
const uint8_t* fds_side_initial(uint32_t side, uint32_t* length);  // the stream as built at load
uint64_t fds_disk_generation();
uint32_t fds_disk_writes();
uint16_t fds_crc16_buffer(uint16_t start, const uint8_t* bytes, size_t length);
// True when the stream begins (after its zero lead-in) with a whole disk header block.
bool fds_stream_has_disk_header(const uint8_t* stream, uint32_t length, const uint8_t** header);

//-----------------------------------------------------------------------------
// [SECTION] Drive block and registers
//-----------------------------------------------------------------------------

// Saved byte for byte by snapshots and save states: the layout is fixed.
struct fds_drive {
    int32_t profile;
    int32_t crc_mode;
    int32_t write_at;
    uint8_t crc_check;
    uint8_t write_protect;
    uint8_t qd_layout;
    uint8_t reserved15;
    int32_t boot_side;
    uint8_t reserved20[4];
    fds_side* sides;          // owned
    uint32_t side_count;
    int32_t inserted;         // -1 when the drive is empty
    uint8_t raw_image;        // loaded in the QD layout
    uint8_t reserved41[7];
    uint64_t write_hash;      // FNV-1a-64 fold of every change to the disk
    uint32_t disk_writes;     // bytes the drive changed since the load
    uint8_t reserved60[4];
    uint64_t generation;      // moves with every change of a working stream
    uint8_t run_open;         // write run: consecutive stored bytes
    uint8_t reserved73[3];
    int32_t run_side;
    uint32_t run_start;
    uint32_t run_bytes;
    uint32_t run_changed;
    uint32_t block_state;     // written-block detector: 0 idle, 1 mark seen, 2 in block
    uint32_t block_start;
    uint32_t block_crc_bytes;
    uint32_t block_type;
    uint8_t reserved108[4];
};
static_assert(sizeof(fds_drive) == 112, "fds_drive is 112 bytes");
static_assert(offsetof(fds_drive, sides) == 24 && offsetof(fds_drive, write_hash) == 48 &&
                  offsetof(fds_drive, generation) == 64 && offsetof(fds_drive, run_open) == 72 &&
                  offsetof(fds_drive, run_side) == 76 && offsetof(fds_drive, block_type) == 104,
              "fds_drive layout");

extern fds_drive fds_drv;

constexpr size_t FDS_STATE_BLOB_HEADER = 96;

void fds_step();                                           // one CPU cycle of the Disk System (the reference step)

// The bus clocks the Disk System lazily: a cycle only counts one step owed,
// and the owed steps run once the count reaches the horizon, the first step
// that can raise an IRQ, record an event or move the drive (the timer's zero,
// the end of a byte delay, a rewind, an envelope step). The steps before it
// only count, so they run as one jump: the timer and the delay in one
// subtraction, the wave from one pitch change to the next. Whoever reads the
// register block outside the step calls fds_catch_up first, whoever changes
// it fds_sync; the register ports, hashes, dumps, snapshots and the audio
// level here do it themselves.
struct fds_lazy_clock {
    uint32_t owed;     // steps the bus has clocked that have not run yet
    uint32_t horizon;  // owed count at which the steps must run; 1 = every step
};
extern fds_lazy_clock fds_lazy;
// 1: every clock runs fds_step as it comes (the reference the lazy clock is
// held to by tests). 0 at load.
extern uint8_t fds_reference_step;
constexpr uint32_t FDS_HORIZON_FAR = 1u << 30;  // nothing due: recomputed long before any counter wraps

void fds_run_owed();  // runs the owed steps, the last one as fds_step
// One clock: fds_disk_tick, inline for the bus's common cycle.
inline void fds_disk_clock() {
    if (++fds_lazy.owed >= fds_lazy.horizon) fds_run_owed();
}
void fds_catch_up();  // brings the block up to the bus for a reader; the horizon stays where it was
void fds_sync();      // the same before a change from outside; the next clock runs a whole step
bool fds_read_register(uint16_t address, uint8_t* value);  // value: open bus on entry; true when handled
void fds_write_register(uint16_t address, uint8_t value);
bool fds_irq_pending();
bool fds_eject();                         // false when empty; cancels a pending automatic swap
bool fds_insert(int32_t side);            // false when occupied or no such side; cancels a pending swap
bool fds_eject_tagged(uint16_t cause);    // the same without cancelling (the automation: cause 2)
bool fds_insert_tagged(int32_t side, uint16_t cause);
int32_t fds_inserted_side();
bool machine_is_fds();
bool fds_motor_running();
bool fds_write_pending();                 // motor running with a write run open
void fds_reset();                         // power-on reset of registers, transfer state and sound
void fds_flush_write_run();
size_t fds_drive_size();
void fds_drive_save(void* out);           // the 112 bytes
void fds_drive_restore(const void* block);  // keeps the live sides pointer and count
size_t fds_disk_state_save(uint8_t* buffer, size_t capacity);  // writes only when it fits
// False when the blob does not fit the loaded disk; with apply, installs it.
bool fds_disk_state_load(const uint8_t* blob, size_t size, bool apply);
void fds_dump_state(FILE* file);
uint64_t fds_hash_state(uint64_t h);
uint64_t fds_hash_disk(uint64_t h);
void fds_write_hash_fold(uint64_t item);  // FNV-1a-64 step into write_hash

//-----------------------------------------------------------------------------
// [SECTION] Sound unit
//-----------------------------------------------------------------------------

constexpr size_t FDS_SOUND_RECORD_SIZE = 171;

// The unit's state outside the register block: the output filter and the
// frame's step counts for "fds.audio".
struct fds_sound_extra {
    double lp_state;
    uint32_t wave_steps, mod_steps;
};
extern fds_sound_extra fds_snd;

void fds_sound_clock();
uint32_t fds_sound_horizon();        // cycles up to the next envelope step, at least 1
void fds_sound_quiet(uint32_t n);    // n cycles short of that horizon
double fds_sound_output();
// With audio output on the unit keeps its level after each of its last
// FDS_LEVEL_HISTORY steps, so a mixer behind the bus can read them.
constexpr uint32_t FDS_LEVEL_HISTORY = 512;
uint32_t fds_sound_steps();  // steps run so far (wraps)
void fds_sound_levels(uint32_t first, uint32_t n, double* out);  // the levels after steps first..first+n-1
bool fds_sound_read(uint16_t address, uint8_t* value);  // $4040-$407F, $4090, $4092
void fds_sound_write(uint16_t address, uint8_t value);  // $4040-$408A
void fds_sound_reset();
void fds_sound_set_profile(int32_t profile);
size_t fds_sound_snapshot(uint8_t* out);  // FDS_SOUND_RECORD_SIZE bytes
void fds_sound_frame_event();             // end of frame: "fds.audio" with the step counts
void fds_sound_dump(FILE* file);
void fds_mod_update();                    // recompute mod_out

//-----------------------------------------------------------------------------
// [SECTION] Disk automation
//-----------------------------------------------------------------------------

struct fds_auto_settings {
    uint8_t auto_swap;
    uint8_t fast_load;
    uint16_t id_check;     // BIOS address whose opcode fetch starts the disk-ID check; 0: none
    uint16_t id_pointer;   // zero-page address of the pointer to the 10-byte request
    uint8_t reserved[2];
};
static_assert(sizeof(fds_auto_settings) == 8, "fds_auto_settings is 8 bytes");

// Saved byte for byte by snapshots and save states.
struct fds_auto_state {
    uint8_t auto_swap;
    uint8_t fast_load;
    uint16_t id_check;
    uint16_t id_pointer;
    uint8_t reserved6[2];
    uint64_t anchor_cycle;
    uint8_t anchor_seen;
    uint8_t activity;         // bit 0 disk-ID request, bit 1 transfer, bit 2 rewind
    uint8_t reserved18[2];
    uint32_t status_reads;
    uint8_t spin_up;
    uint8_t reserved25[3];
    int32_t activity_hold;
    uint8_t busy;
    uint8_t span_open;
    uint8_t reserved34[2];
    int32_t span_first;
    int32_t span_last;
    int32_t span_load_frames;
    uint32_t span_idle;
    uint32_t spans;
    uint32_t id_requests;
    uint8_t step;             // 0 idle, 1 eject due, 2 holding the disk out
    uint8_t hold;
    uint8_t target;
    uint8_t armed;
    uint8_t fallbacks;
    uint8_t no_fallback;
    uint8_t ejected_side;
    uint8_t reserved67;
    uint16_t poll_frames;
    uint16_t quiet_frames;
    uint32_t swaps;
    uint32_t reinserts;
};
static_assert(sizeof(fds_auto_state) == 80, "fds_auto_state is 80 bytes");
static_assert(offsetof(fds_auto_state, anchor_cycle) == 8 && offsetof(fds_auto_state, activity_hold) == 28 &&
                  offsetof(fds_auto_state, span_first) == 36 && offsetof(fds_auto_state, step) == 60 &&
                  offsetof(fds_auto_state, poll_frames) == 68 && offsetof(fds_auto_state, swaps) == 72,
              "fds_auto_state layout");

struct fds_auto_report {
    uint8_t auto_swap;
    uint8_t fast_load;
    uint8_t anchor_known;
    uint8_t busy;
    int32_t pending_side;  // -1 when no swap is pending
    uint32_t swaps;
    uint32_t reinserts;
    uint32_t spans;        // closed spans, plus one while a span is open
    uint32_t id_requests;
};

extern fds_auto_state fds_auto;

// Whether fds_auto_watch_read can act on a read of address: only at the two
// bytes of the armed disk-ID check.
[[gnu::always_inline]] inline bool fds_auto_watches(uint16_t address) {
    return fds_auto.id_check != 0 && uint16_t(address - fds_auto.id_check) <= 1;
}

void fds_auto_configure(const fds_auto_settings* settings);
void fds_auto_reset();
void fds_auto_cancel();
void fds_auto_frame();
void fds_auto_watch_read(uint16_t address);
void fds_auto_match_disk_id();
bool fds_auto_disk_busy();
void fds_auto_status(fds_auto_report* out);
fds_auto_state* fds_auto_state_get(size_t* size);
uint64_t fds_auto_hash(uint64_t h);
void fds_auto_note_transfer();
void fds_auto_note_rewind();
void fds_auto_note_scan();
void fds_auto_note_status_read();

//-----------------------------------------------------------------------------
// [SECTION] Board framework entry points
//-----------------------------------------------------------------------------
// The names the board framework (cart.cpp) calls.

bool fds_cpu_read(uint16_t address, uint8_t* value);  // registers $4020-$40FF; true when handled
void fds_cpu_write(uint16_t address, uint8_t value);  // registers $4020-$40FF
void fds_disk_tick();                                 // once per CPU cycle: one step owed, run at the horizon
bool fds_irq_line();                                  // fds_irq_pending
double fds_audio_sample();                            // fds_sound_output
uint32_t fds_audio_clock();                           // steps the bus has clocked (run and owed; wraps)
// The level after each of the steps first..first+n-1, all clocked already
// and none more than FDS_LEVEL_HISTORY - 1 behind fds_audio_clock.
void fds_audio_levels(uint32_t first, uint32_t n, double* out);
