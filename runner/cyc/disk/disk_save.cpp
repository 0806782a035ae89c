// disk_save.cpp - the disk-save file, its autosave timing, and the import and
// export of Mesen's IPS disk saves.
//
// Index
//   [SECTION] Paths and files
//   [SECTION] Fingerprint and file format
//   [SECTION] Opening and writing
//   [SECTION] Mesen IPS import and export
#include "runner/cyc/disk/disk_save.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/file_read.h"
#include "platform/file_replace.h"
#include "platform/platform_paths.h"
#include "runner/cyc/disk/disk_action.h"
#include "runner/cyc/machine/event_ring.h"
#include "runner/cyc/machine/rom_image.h"

namespace {

// The state of the one open disk save. disk_save_open resets all of it.
disk_save_state g_save = {};

// Every disk save begins with these 8 bytes. parse_save rejects anything else as corrupt.
const uint8_t k_magic[8] = {'T', 'L', 'F', 'D', 'S', 'A', 'V', 0x1A};
constexpr uint32_t VERSION = 1;
// A CRC-32 of all preceding bytes, stored at the end of the file.
constexpr size_t TRAILER = 4;
// One side's size in the plain layout used by the IPS import and export.
constexpr uint32_t MESEN_SIDE = FDS_SIDE_SIZE;
// The largest file the format can describe: 255 records of the largest length.
constexpr uint64_t DISK_SAVE_CAP =
    DISK_SAVE_HEADER + 255 * uint64_t(DISK_SAVE_RECORD_HEADER + DISK_SAVE_MAX_RECORD) + TRAILER;

// All of the disk-save format's numbers are little-endian.
void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t get16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t get32(const uint8_t* p) { return get16(p) | get16(p + 2) << 16; }
uint64_t get64(const uint8_t* p) { return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32; }

const char* plural(uint32_t n) { return n == 1 ? "" : "s"; }

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Paths and files
//-----------------------------------------------------------------------------

namespace {

// The "saves" folder beside the program, or "./saves" when the program's folder is unknown. The
// program path is cut to 899 characters, so the result fits the 920-byte buffers.
void saves_folder(char* out, size_t capacity) {
    const std::string program = platform_exe_dir();
    std::snprintf(out, capacity, "%.899s/saves", program.empty() ? "." : program.c_str());
}

}  // namespace

// Creates only the last folder level, and an existing folder is accepted. A non-folder of that
// name fails with errno set to ENOTDIR.
bool save_path_make(const char* image_path, const char* extension, char* out, size_t capacity) {
    if (!image_path || !extension) return false;
    char folder[920];
    saves_folder(folder, sizeof folder);
    if (::mkdir(folder, 0777) != 0 && errno != EEXIST) return false;
    struct stat st;
    if (::stat(folder, &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return save_path_name(image_path, extension, out, capacity);
}

// Takes the image's file name after the last '/' or '\', drops its last extension and adds the
// given one. "games/demo.fds" with "sav" gives "<program folder>/saves/demo.sav". False when the
// result would not fit.
bool save_path_name(const char* image_path, const char* extension, char* out, size_t capacity) {
    if (!image_path || !extension) return false;
    char folder[920];
    saves_folder(folder, sizeof folder);
    const char* name = image_path;
    for (const char* p = image_path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    const char* dot = std::strrchr(name, '.');
    const size_t stem = dot ? size_t(dot - name) : std::strlen(name);
    const int n = std::snprintf(out, capacity, "%s/%.*s.%s", folder, int(stem), name, extension);
    return n >= 0 && size_t(n) < capacity;
}

//-----------------------------------------------------------------------------
// [SECTION] Fingerprint and file format
//-----------------------------------------------------------------------------

void disk_identity(const fds_image_layout* image, disk_fingerprint* out) {
    *out = disk_fingerprint{};
    // Hashes only the side area (side_count * side_size bytes after header_len) with both CRC-32
    // and 64-bit FNV-1a. The hashes and the sizes together identify the image a save belongs to.
    const uint64_t data_size = uint64_t(image->side_count) * image->side_size;
    uint32_t crc = 0;
    uint64_t fnv = 0xCBF29CE484222325ull;
    // Bytes missing from a short image count as zeros in both hashes.
    static const uint8_t zeros[4096] = {};
    // Real bytes are hashed first, then the zero block as often as needed. An image 100 bytes
    // short of its sides therefore ends with one 100-byte chunk of zeros.
    for (uint64_t at = 0; at < data_size;) {
        const uint64_t abs = image->header_len + at;
        const uint8_t* src = zeros;
        uint64_t n = data_size - at;
        if (abs < image->size) {
            src = image->data + abs;
            if (n > image->size - abs) n = image->size - abs;
        } else if (n > sizeof zeros) {
            n = sizeof zeros;
        }
        crc = crc32_chain(crc, src, size_t(n));
        for (uint64_t i = 0; i < n; ++i) fnv = (fnv ^ src[i]) * 0x100000001B3ull;
        at += n;
    }
    out->crc32 = crc;
    out->data_size = uint32_t(data_size);
    out->fnv1a64 = fnv;
    out->sides = uint16_t(image->side_count);
    out->side_size = uint16_t(image->side_size);
}

// Call it first with a null out to learn the size, then with a buffer of that size. The header
// holds the magic, version, fingerprint, option bytes and record count at byte 35, and is
// otherwise zero. Each record has the side at byte 0, the length at 4 and the data's CRC at 8,
// followed by the data. The file ends with the trailer CRC.
size_t disk_save_serialize(const uint32_t* sides, uint32_t count, uint8_t* out, size_t capacity) {
    size_t size = DISK_SAVE_HEADER + TRAILER;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t len = 0;
        fds_side_data(sides[i], &len);
        size += DISK_SAVE_RECORD_HEADER + len;
    }
    if (!out || capacity < size) return size;

    const disk_fingerprint& fp = g_save.fingerprint;
    std::memset(out, 0, DISK_SAVE_HEADER);
    std::memcpy(out, k_magic, 8);
    put32(out + 8, VERSION);
    put32(out + 12, fp.crc32);
    put64(out + 16, fp.fnv1a64);
    put32(out + 24, fp.data_size);
    put16(out + 28, fp.sides);
    put16(out + 30, fp.side_size);
    // These option bytes are written but parse_save does not read them.
    out[32] = g_save.options.profile != FDS_PROFILE_MESEN;
    out[33] = g_save.options.crc_mode == 1;
    out[34] = g_save.options.write_at == 1 ? 2 : 0;
    // The count is one byte. disk_save_write refuses more than 255 changed sides before this file
    // is used.
    out[35] = uint8_t(count);
    uint8_t* p = out + DISK_SAVE_HEADER;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t len = 0;
        const uint8_t* data = fds_side_data(sides[i], &len);
        std::memset(p, 0, DISK_SAVE_RECORD_HEADER);
        p[0] = uint8_t(sides[i]);
        put32(p + 4, len);
        put32(p + 8, crc32_chain(0, data, len));
        std::memcpy(p + DISK_SAVE_RECORD_HEADER, data, len);
        p += DISK_SAVE_RECORD_HEADER + len;
    }
    put32(p, crc32_chain(0, out, size_t(p - out)));
    return size;
}

namespace {

// data points into the file buffer and is valid only while that buffer lives.
struct save_record {
    uint32_t side;
    const uint8_t* data;
    uint32_t len;
};

// Checks a whole disk-save file in the order that decides the message; null
// when it is fit to apply to the image of this fingerprint.
const char* parse_save(const uint8_t* f, size_t size, const disk_fingerprint& fp, std::vector<save_record>* records) {
    const char* corrupt = "corrupt or truncated";
    if (size < DISK_SAVE_HEADER + TRAILER || std::memcmp(f, k_magic, 8) != 0) return corrupt;
    const size_t trailer = size - TRAILER;
    if (get32(f + trailer) != crc32_chain(0, f, trailer)) return corrupt;
    const uint32_t version = get32(f + 8);
    if (version >= 2) return "written by a newer version";
    if (version == 0) return corrupt;
    const uint32_t sides = get16(f + 28);
    // Bytes 36 to 39 must be zero, and a save cannot hold more records than the image has sides.
    if (get32(f + 36) != 0 || f[35] > sides) return corrupt;
    size_t at = DISK_SAVE_HEADER;
    int64_t previous = -1;
    for (uint32_t i = 0; i < f[35]; ++i) {
        if (trailer - at < DISK_SAVE_RECORD_HEADER) return corrupt;
        const uint8_t* r = f + at;
        const uint32_t len = get32(r + 4);
        // Side numbers must strictly increase, which rules out duplicate records.
        if (r[1] || r[2] || r[3] || r[0] >= sides || int64_t(r[0]) <= previous) return corrupt;
        // Comparing with the remaining space, after the header check above, avoids overflowing at
        // + len.
        if (len == 0 || len > DISK_SAVE_MAX_RECORD || len > trailer - at - DISK_SAVE_RECORD_HEADER) return corrupt;
        if (get32(r + 8) != crc32_chain(0, r + DISK_SAVE_RECORD_HEADER, len)) return corrupt;
        records->push_back({r[0], r + DISK_SAVE_RECORD_HEADER, len});
        previous = r[0];
        at += DISK_SAVE_RECORD_HEADER + len;
    }
    // Bytes left between the last record and the trailer make the file corrupt.
    if (at != trailer) return corrupt;
    if (get32(f + 12) != fp.crc32 || get64(f + 16) != fp.fnv1a64 || get32(f + 24) != fp.data_size ||
        get16(f + 28) != fp.sides || get16(f + 30) != fp.side_size)
        return "made for a different disk image";
    return nullptr;
}

// Reads the disk save for the image of this fingerprint and checks it whole.
// Returns the file (free it) with its records; null with *missing when there
// is none yet, else null with the reason, naming the file, in why.
uint8_t* read_checked_save(const char* save_path, const disk_fingerprint& fp, std::vector<save_record>* records,
                           size_t* size, bool* missing, char* why, size_t why_size) {
    *missing = false;
    file_read_result read;
    // Files larger than the format can describe fail to read.
    uint8_t* file = file_read_whole(save_path, DISK_SAVE_CAP, size, &read);
    // A missing file is not an error: there is simply no save yet.
    if (!file && read.status == FILE_READ_MISSING) {
        *missing = true;
        return nullptr;
    }
    if (!file) {
        std::snprintf(why, why_size, "cannot read disk save %s: %s", save_path, file_read_why(&read));
        return nullptr;
    }
    if (const char* problem = parse_save(file, *size, fp, records)) {
        std::free(file);
        std::snprintf(why, why_size, "disk save %s is %s; not applied, left as it is (move it away to start from the image)",
                      save_path, problem);
        return nullptr;
    }
    return file;
}

bool import_mesen(const char* path);

}  // namespace

// Checks a save without applying it. True when it fits this image, when there is none yet, when no
// path is given, or when the image is not recognised as a disk image. On false, reason names the
// file and the problem.
bool disk_save_judge(const char* save_path, const uint8_t* image, size_t image_size, bool qd_layout, char* reason,
                     size_t capacity) {
    if (capacity) reason[0] = 0;
    fds_image_layout layout;
    if (!save_path || !fds_detect_image(image, image_size, qd_layout ? uint32_t(FDS_KIND_QD) : 0u, &layout)) return true;
    disk_fingerprint fp;
    disk_identity(&layout, &fp);
    std::vector<save_record> records;
    size_t size = 0;
    bool missing = false;
    uint8_t* file = read_checked_save(save_path, fp, &records, &size, &missing, reason, capacity);
    std::free(file);
    return file || missing;
}

//-----------------------------------------------------------------------------
// [SECTION] Opening and writing
//-----------------------------------------------------------------------------

namespace {

// The last open failure. Cleared at each disk_save_open and shown by the window's box.
char g_open_error[1200];

// A reason the disk save cannot be opened: kept for the window's box and printed.
[[gnu::format(printf, 1, 2)]] bool open_failed(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_open_error, sizeof g_open_error, format, args);
    va_end(args);
    std::fprintf(stderr, "%s\n", g_open_error);
    return false;
}

}  // namespace

const char* disk_save_open_error() { return g_open_error; }

// Resets all state and fingerprints the untouched image, then puts back the saved sides. The
// generation is marked saved before the Mesen import, so imported sides count as unsaved and reach
// the disk save at the next write. A false return leaves the text in g_open_error.
bool disk_save_open(const char* save_path, const char* import_path, const char* export_path, const uint8_t* image,
                    size_t image_size, const fds_load_options* options) {
    g_save = disk_save_state{};
    g_open_error[0] = 0;
    g_save.save_path = save_path;
    g_save.export_path = export_path;
    for (const char* target : {save_path, export_path})
        if (target) file_replace_sweep(target, false);
    g_save.image = image;
    g_save.image_size = image_size;
    fds_options_init(&g_save.options);
    if (options) g_save.options = *options;
    g_save.unsaved_since = -1;
    fds_detect_image(image, image_size, g_save.options.qd_layout ? uint32_t(FDS_KIND_QD) : 0u, &g_save.image_info);
    disk_identity(&g_save.image_info, &g_save.fingerprint);

    if (import_path || export_path) {
        const fds_image_layout& l = g_save.image_info;
        if (l.kind == FDS_KIND_QD) {
            return open_failed("--fds-export-ips / --fds-import-ips: Mesen 0.9.9 has no .qd saves");
        }
        // Mesen saves are patches of the plain layout. A headered image of 2 sides must be exactly
        // header_len + 2 * MESEN_SIDE bytes.
        if (image_size != l.header_len + uint64_t(l.side_count) * MESEN_SIDE) {
            return open_failed("--fds-export-ips / --fds-import-ips: the image is not a whole number of sides (%zu bytes)",
                               image_size);
        }
    }
    std::snprintf(g_save.status_text, sizeof g_save.status_text, "%s", save_path ? "NO SAVE YET" : "SAVING OFF");

    if (save_path) {
        size_t size = 0;
        bool missing = false;
        std::vector<save_record> records;
        char why[sizeof g_open_error];
        uint8_t* file = read_checked_save(save_path, g_save.fingerprint, &records, &size, &missing, why, sizeof why);
        if (missing) {
            std::printf("fds: no disk save yet at %s; writes will be saved there\n", save_path);
        } else if (!file) {
            return open_failed("%s", why);
        } else {
            // Sides are put back in file order. A failure part-way leaves the earlier sides
            // already replaced.
            for (const save_record& r : records) {
                if (!fds_replace_side(r.side, r.data, r.len)) {
                    std::free(file);
                    return open_failed("disk save %s: side %u could not be put back", save_path, r.side);
                }
            }
            std::free(file);
            const uint32_t n = uint32_t(records.size());
            std::printf("fds: disk save %s: %u changed side%s put back\n", save_path, n, plural(n));
            g_save.loaded = 1;
            g_save.loaded_kind = 0;
            g_save.loaded_sides = n;
            g_save.loaded_size = uint32_t(size);
            std::snprintf(g_save.status_text, sizeof g_save.status_text, "SAVE LOADED");
        }
    }
    g_save.saved_generation = fds_disk_generation();  // what was put back counts as saved
    return import_path ? import_mesen(import_path) : true;
}

// Does nothing when the machine is not a disk system or nothing changed since the last save. Each
// working side is compared with the image's side, so the file always holds every side that differs
// from the image. A save alone rebuilds the disk from the image.
bool disk_save_write(int32_t reason) {
    if (!machine_is_fds() || fds_disk_generation() == g_save.saved_generation) return true;

    // Always the complete difference from the image, not from the previous save.
    std::vector<uint32_t> changed;
    for (uint32_t side = 0; side < fds_side_count(); ++side) {
        uint32_t len = 0, orig_len = 0;
        const uint8_t* data = fds_side_data(side, &len);
        const uint8_t* orig = fds_side_initial(side, &orig_len);
        if (len != orig_len || std::memcmp(data, orig, len) != 0) changed.push_back(side);
    }
    const uint32_t count = uint32_t(changed.size());
    bool ok = true;
    if (g_save.save_path) {
        const size_t size = disk_save_serialize(changed.data(), count, nullptr, 0);
        std::vector<uint8_t> file(size);
        disk_save_serialize(changed.data(), count, file.data(), file.size());
        // The count is one byte: more changed sides than that cannot be described.
        ok = count <= 255 && file_replace_atomic(g_save.save_path, file.data(), file.size());
        // The event value packs the reason and the outcome, so reason 1 with success records 3.
        event_record_ex(EV_FDS_SAVE, uint16_t(reason * 2 + (ok ? 1 : 0)), count, uint32_t(size));
        if (ok) {
            g_save.saves_written += 1;
            g_save.save_failure_reported = 0;
            std::printf("[cyc disk] f=%ld saved %u changed side%s to %s\n", g_save.frame, count, plural(count),
                        g_save.save_path);
            std::fflush(stdout);
            std::snprintf(g_save.status_text, sizeof g_save.status_text, "SAVED F%ld", g_save.frame);
        } else {
            g_save.save_failures += 1;
            // The failure message prints once until a write succeeds. The status text changes on
            // every failure.
            if (!g_save.save_failure_reported)
                std::fprintf(stderr, "cannot write disk save %s; previous file retained\n", g_save.save_path);
            g_save.save_failure_reported = 1;
            std::snprintf(g_save.status_text, sizeof g_save.status_text, "SAVE FAILED F%ld", g_save.frame);
        }
    }
    // The export also runs when there is no disk-save path, and its failure fails the whole write.
    if (g_save.export_path && !disk_save_export_ips(g_save.export_path)) ok = false;
    if (ok) {
        g_save.saved_generation = fds_disk_generation();
        g_save.unsaved_since = -1;
    } else {
        g_save.unsaved_since = g_save.frame;  // the next idle period tries again
        g_save.idle_frames = 0;
    }
    return ok;
}

// Call once per frame. A write happens after DISK_SAVE_IDLE_FRAMES consecutive frames with the
// motor stopped. Otherwise it happens DISK_SAVE_TIMEOUT_FRAMES after the first unsaved frame, even
// while the motor keeps running.
void disk_save_tick(long frame) {
    g_save.frame = frame;
    if (!machine_is_fds() || fds_disk_generation() == g_save.saved_generation) {
        g_save.unsaved_since = -1;
        return;
    }
    if (g_save.unsaved_since < 0) {
        g_save.unsaved_since = frame;
        g_save.idle_frames = 0;
        if (g_save.save_path) std::snprintf(g_save.status_text, sizeof g_save.status_text, "UNSAVED");
    }
    if (fds_motor_running()) {
        g_save.idle_frames = 0;
    } else if (++g_save.idle_frames >= DISK_SAVE_IDLE_FRAMES) {
        disk_save_write(DISK_SAVE_IDLE);
        // Returning here keeps the same frame from also trying the timeout write.
        return;
    }
    if (frame - g_save.unsaved_since >= DISK_SAVE_TIMEOUT_FRAMES) disk_save_write(DISK_SAVE_TIMEOUT);
}

void disk_save_frame(long frame) { disk_save_tick(frame); }
const char* disk_save_status() { return g_save.status_text; }
const disk_save_state* disk_save_info() { return &g_save; }

//-----------------------------------------------------------------------------
// [SECTION] Mesen IPS import and export
//-----------------------------------------------------------------------------

namespace {

// IPS numbers are big-endian.
uint32_t be24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

// Applies an IPS patch to a copy of the image; false when the patch is not valid.
bool apply_ips(const uint8_t* patch, size_t size, std::vector<uint8_t>* out) {
    if (size < 8 || std::memcmp(patch, "PATCH", 5) != 0) return false;
    struct record {
        uint32_t offset, length;
        const uint8_t* bytes;  // null for a fill record
        uint8_t fill;
    };
    std::vector<record> records;
    size_t at = 5;
    uint64_t end = 0;
    int64_t truncate = -1;
    for (;;) {
        if (size - at < 3) return false;
        if (std::memcmp(patch + at, "EOF", 3) == 0) {
            // Three bytes after "EOF" are read as a truncation size. Fewer trailing bytes are
            // ignored.
            if (size - at - 3 >= 3) truncate = be24(patch + at + 3);
            break;
        }
        if (size - at < 5) return false;
        record r{be24(patch + at), be16(patch + at + 3), nullptr, 0};
        at += 5;
        // A zero length marks a fill record: a 2-byte count followed by one fill byte.
        if (r.length) {
            if (size - at < r.length) return false;
            r.bytes = patch + at;
            at += r.length;
        } else {
            if (size - at < 3) return false;
            r.length = be16(patch + at);
            r.fill = patch[at + 2];
            at += 3;
        }
        records.push_back(r);
        if (uint64_t(r.offset) + r.length > end) end = uint64_t(r.offset) + r.length;
    }
    if (end > out->size()) out->resize(size_t(end), 0);
    for (const record& r : records) {
        if (r.bytes) std::memcpy(out->data() + r.offset, r.bytes, r.length);
        else std::memset(out->data() + r.offset, r.fill, r.length);
    }
    return truncate < 0 || uint64_t(truncate) >= out->size();
}

// The patched image must be detected, as not QD, with the working disk's side count. Each side is
// rebuilt with the current profile and CRC options, and only sides that differ from the working
// stream are replaced and counted. A failure part-way leaves earlier sides replaced.
bool import_sides(const std::vector<uint8_t>& patched, uint32_t* count) {
    fds_image_layout l;
    if (!fds_detect_image(patched.data(), patched.size(), 0, &l) || l.side_count != fds_side_count()) return false;
    const bool side_bounded = g_save.options.profile != FDS_PROFILE_MESEN;
    const bool fixed_crc = g_save.options.crc_mode == 1;
    for (uint32_t side = 0; side < l.side_count; ++side) {
        // The first call sizes the stream, and the second fills it.
        std::vector<uint8_t> stream(fds_build_side(&l, side, side_bounded, fixed_crc, nullptr, 0));
        fds_build_side(&l, side, side_bounded, fixed_crc, stream.data(), stream.size());
        uint32_t len = 0;
        const uint8_t* working = fds_side_data(side, &len);
        if (len == stream.size() && std::memcmp(working, stream.data(), len) == 0) continue;
        if (!fds_replace_side(side, stream.data(), uint32_t(stream.size()))) return false;
        *count += 1;
    }
    return true;
}

bool import_mesen(const char* path) {
    size_t size = 0;
    file_read_result read;
    uint8_t* patch = file_read_whole(path, FILE_CAP_IPS, &size, &read);
    if (!patch) {
        std::fprintf(stderr, "cannot read %s%s%s\n", path, read.reason[0] ? ": " : "", read.reason);
        return false;
    }
    // The patch is applied to a copy of the original image, not of the working sides.
    std::vector<uint8_t> patched(g_save.image, g_save.image + g_save.image_size);
    uint32_t count = 0;
    const bool ok = apply_ips(patch, size, &patched) && import_sides(patched, &count);
    std::free(patch);
    if (!ok) {
        std::fprintf(stderr, "%s is not a Mesen disk save for this image\n", path);
        return false;
    }
    std::printf("fds: Mesen save %s: %u side%s from it%s\n", path, count, plural(count),
                g_save.save_path ? " (written to the disk save at the next save)" : "");
    g_save.loaded = 1;
    g_save.loaded_kind = 1;
    g_save.loaded_sides = count;
    g_save.loaded_size = uint32_t(size);
    std::snprintf(g_save.status_text, sizeof g_save.status_text, "MESEN SAVE LOADED");
    return true;
}

// A working stream back in the plain layout: block bytes only, no marks,
// CRCs or gaps. Returns false when a block had to be cut at the slot's end.
bool stream_to_plain(const uint8_t* s, uint32_t len, uint8_t* slot) {
    uint32_t out = 0, j = 0, file_size = 0;
    bool cut = false;
    for (;;) {
        while (j < len && s[j] != FDS_BLOCK_MARK) ++j;
        // Moves to the type byte. Stops when no mark remains or the mark is the stream's last
        // byte.
        if (++j >= len) break;
        const uint8_t type = s[j];
        uint32_t block = 1;
        switch (type) {
        case 1: block = 56; break;
        case 2: block = 2; break;
        case 3:
            block = 16;
            if (j + 14 < len) file_size = s[j + 13] | uint32_t(s[j + 14]) << 8;
            break;
        case 4: block = file_size + 1; break;
        default: break;
        }
        // A block running past the stream's end ends the conversion without copying it.
        if (uint64_t(j) + block > len) break;
        for (uint32_t k = 0; k < block; ++k) {
            if (out < MESEN_SIDE) slot[out++] = s[j + k];
            else cut = true;
        }
        // Skips the block and its two CRC bytes. Gap bytes before the next mark are passed over by
        // the search.
        j += block + 2;
    }
    return !cut;
}

// A literal record: a 3-byte offset, a 2-byte length of 1 to 65535, then the bytes. A zero length
// would be read back as a fill.
void ips_record(std::vector<uint8_t>& p, uint32_t offset, const uint8_t* bytes, uint32_t length) {
    const uint8_t head[5] = {uint8_t(offset >> 16), uint8_t(offset >> 8), uint8_t(offset), uint8_t(length >> 8),
                             uint8_t(length)};
    p.insert(p.end(), head, head + 5);
    p.insert(p.end(), bytes, bytes + length);
}

// A fill record: the offset, a zero length, a 2-byte count and the value.
void ips_fill(std::vector<uint8_t>& p, uint32_t offset, uint32_t length, uint8_t value) {
    const uint8_t rec[8] = {uint8_t(offset >> 16), uint8_t(offset >> 8), uint8_t(offset), 0, 0,
                            uint8_t(length >> 8),  uint8_t(length),      value};
    p.insert(p.end(), rec, rec + 8);
}

constexpr uint32_t IPS_MAX_RECORD = 65535;
constexpr uint32_t FILL_START = 4;     // a record whose first 4 bytes are equal is a fill
constexpr uint32_t LITERAL_BREAK = 14; // a literal ends before a run of 14 equal bytes

// Emits records only for bytes that differ from the source, where source bytes past its end read
// as zero to match apply_ips's zero growth. Four equal differing bytes at a record's start make a
// fill. For the differing bytes "AAAAAAB", a 6-byte fill of 'A' is followed by a literal "B".
std::vector<uint8_t> make_ips(const uint8_t* src, size_t src_size, const std::vector<uint8_t>& target) {
    std::vector<uint8_t> p = {'P', 'A', 'T', 'C', 'H'};
    const uint32_t size = uint32_t(target.size());
    auto source = [&](uint32_t i) -> uint8_t { return i < src_size ? src[i] : 0; };
    uint32_t i = 0;
    while (i < size) {
        if (source(i) == target[i]) {
            ++i;
            continue;
        }
        const uint32_t start = i;
        uint32_t len = 0, run = 0;
        bool fill = false;
        while (i < size && len < IPS_MAX_RECORD && source(i) != target[i]) {
            // run counts how many identical bytes end the record so far.
            run = (len > 0 && target[i] == target[i - 1]) ? run + 1 : 1;
            ++len;
            ++i;
            if (len == FILL_START && run == FILL_START) {
                fill = true;
                while (i < size && len < IPS_MAX_RECORD && target[i] == target[start] && source(i) != target[i]) {
                    ++len;
                    ++i;
                }
                break;
            }
            // "XY" followed by 14 equal differing bytes backs up to a literal of "XY". The next
            // pass then starts at the run and turns it into a fill.
            if (run == LITERAL_BREAK) {
                len -= LITERAL_BREAK;
                i -= LITERAL_BREAK;
                break;
            }
        }
        if (fill) ips_fill(p, start, len, target[start]);
        else ips_record(p, start, target.data() + start, len);
    }
    p.insert(p.end(), {'E', 'O', 'F'});
    return p;
}

}  // namespace

// Rebuilds the whole working disk in the plain layout, with a header carrying the magic and side
// count when the image had one. The result is diffed against the original image file and written
// to path in full on every save.
bool disk_save_export_ips(const char* path) {
    const fds_image_layout& l = g_save.image_info;
    const size_t header = l.kind == FDS_KIND_HEADER ? FDS_HEADER_SIZE : 0;
    const uint32_t sides = fds_side_count();
    std::vector<uint8_t> target(header + size_t(sides) * MESEN_SIDE, 0);
    if (header) {
        const uint8_t magic[5] = {'F', 'D', 'S', 0x1A, uint8_t(sides)};
        std::memcpy(target.data(), magic, 5);
    }
    bool cut = false;
    for (uint32_t side = 0; side < sides; ++side) {
        uint32_t len = 0;
        const uint8_t* s = fds_side_data(side, &len);
        if (!stream_to_plain(s, len, target.data() + header + size_t(side) * MESEN_SIDE)) cut = true;
    }
    const std::vector<uint8_t> patch = make_ips(g_save.image, g_save.image_size, target);
    const bool ok = file_replace_atomic(path, patch.data(), patch.size());
    if (cut && !g_save.export_cut_reported)
        std::fprintf(stderr, "--fds-export-ips: a side's blocks exceed 65500 bytes; cut there\n");
    g_save.export_cut_reported |= cut;
    if (!ok && !g_save.export_failure_reported) std::fprintf(stderr, "cannot write %s\n", path);
    // Set only by a failure and cleared by a success, so a later failure is reported again. The
    // cut message prints once per open.
    g_save.export_failure_reported = !ok;
    return ok;
}
