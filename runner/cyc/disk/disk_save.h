// disk_save.h - disk saves. The user's disk image is never written: every
// side whose working stream differs from the stream built at load goes into
// a disk-save file of our own, put back at start-up and written again when
// the drive has been idle for 60 frames, at an eject, after 3600 frames of
// unsaved changes and at exit. The same changes can be exchanged as an IPS
// patch in Mesen's disk-save layout (the plain .fds layout of the image).
// Files are replaced atomically: a failed write keeps the previous file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/cyc/machine/fds.h"

enum : int32_t { DISK_SAVE_IDLE = 1, DISK_SAVE_EJECT = 2, DISK_SAVE_EXIT = 3, DISK_SAVE_TIMEOUT = 4 };

constexpr size_t DISK_SAVE_HEADER = 40;
constexpr size_t DISK_SAVE_RECORD_HEADER = 12;
constexpr uint32_t DISK_SAVE_MAX_RECORD = 1048576;
constexpr uint32_t DISK_SAVE_IDLE_FRAMES = 60;
constexpr int32_t DISK_SAVE_TIMEOUT_FRAMES = 3600;

// The identity of the loaded image, stored in every disk save.
struct disk_fingerprint {
    uint32_t crc32;      // of the disk data (side count x side size bytes after the header)
    uint32_t data_size;
    uint64_t fnv1a64;
    uint16_t sides;
    uint16_t side_size;  // 65500, or 0 (65536's low bits) for QD
};

struct disk_save_state {
    const char* save_path;    // null: the disk save lives in memory only
    const char* export_path;
    const uint8_t* image;     // the image bytes as loaded (kept by the start-up)
    size_t image_size;
    fds_load_options options;
    fds_image_layout image_info;
    disk_fingerprint fingerprint;
    char status_text[96];
    uint64_t saved_generation;
    long unsaved_since;       // -1: nothing unsaved
    uint32_t idle_frames;
    long frame;               // of the last tick
    uint32_t saves_written, save_failures;
    // A failing write is retried at every idle period, eject and exit; its
    // message is printed once until a write succeeds again.
    uint8_t save_failure_reported, export_failure_reported, export_cut_reported;
    uint8_t loaded;           // a save was put back at start-up
    uint32_t loaded_kind;     // 0 disk save, 1 Mesen save
    uint32_t loaded_sides;
    uint32_t loaded_size;
};

// "<program folder>/saves/<image stem>.<extension>"; creates the folder. False
// when it cannot be made or does not fit.
bool save_path_make(const char* image_path, const char* extension, char* out, size_t capacity);
// The same name without making the folder. False when it does not fit.
bool save_path_name(const char* image_path, const char* extension, char* out, size_t capacity);

// Once, after the disk is in the drive and before power-on: puts back the
// disk save and imports a Mesen save. False (with its message printed) ends the run.
bool disk_save_open(const char* save_path, const char* import_path, const char* export_path, const uint8_t* image,
                    size_t image_size, const fds_load_options* options);
const char* disk_save_open_error();  // why the last disk_save_open failed ("" when it did not)
// Whether disk_save_open would put this save back on the image (a missing save
// or no disk image: yes); reads only. False with disk_save_open's reason.
bool disk_save_judge(const char* save_path, const uint8_t* image, size_t image_size, bool qd_layout, char* reason,
                     size_t capacity);
bool disk_save_write(int32_t reason);  // DISK_SAVE_*
void disk_save_tick(long frame);       // after each frame, with the frames completed
void disk_save_frame(long frame);      // the window's name for the same tick
const char* disk_save_status();
bool disk_save_export_ips(const char* path);
const disk_save_state* disk_save_info();

void disk_identity(const fds_image_layout* image, disk_fingerprint* out);
// The file for these sides (ascending); writes only when out is large enough.
size_t disk_save_serialize(const uint32_t* sides, uint32_t count, uint8_t* out, size_t capacity);
