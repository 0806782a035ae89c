// disk_bios.cpp - BIOS selection and verification, and the test whether a
// game file is a disk image.
#include "runner/cyc/disk/disk_bios.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "generated/build_values.h"
#include "platform/file_read.h"
#include "platform/platform_paths.h"
#include "runner/cyc/disk/disk_save.h"
#include "runner/cyc/machine/fds.h"
#include "runner/cyc/machine/rom_image.h"

namespace {

// bios_select recognises the config candidate by comparing against this pointer, so list entries
// must use these constants and not copies of the text.
const char* const SOURCE_CLI = "--fds-bios";
const char* const SOURCE_CONFIG = "config.ini [FDS] Bios";
const char* const SOURCE_BUILTIN = "game.toml [fds] bios";

// A null pointer and "" both count as empty.
bool empty(const char* s) { return !s || !*s; }

// snprintf truncates to capacity; a null text is written as "".
void copy_text(char* out, size_t capacity, const char* text) { std::snprintf(out, capacity, "%s", text ? text : ""); }

// Reads the side file's expected values; a later line overrides an earlier one.
void read_side_file(const char* bios_path, uint32_t* crc, uint32_t* size) {
    // Values that are missing or do not parse leave the caller's values as they are, and an absent
    // side file changes nothing.
    char side[1024];
    if (!bios_side_file_path(bios_path, side, sizeof side)) return;
    file_read_result read;
    FILE* f = file_open_regular(side, "r", FILE_CAP_CONFIG, &read);
    if (!f) return;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        unsigned value = 0;
        // crc32 is accepted in hex after 0x, either quoted or bare; any other line is tried as
        // size.
        if (std::sscanf(line, " crc32 = \"0x%x\"", &value) == 1 || std::sscanf(line, " crc32 = 0x%x", &value) == 1)
            *crc = value;
        else if (std::sscanf(line, " size = %u", &value) == 1)
            *size = value;
    }
    std::fclose(f);
}

// Opens the file as a regular file with no size cap only to test that it can be read. The reason
// for a failure goes into why when it is given.
bool readable(const char* path, file_read_result* why = nullptr) {
    file_read_result read;
    FILE* f = file_open_regular(path, "rb", UINT64_MAX, why ? why : &read);
    if (!f) return false;
    std::fclose(f);
    return true;
}

// Joins relative to the program's folder, or to "." when that folder is unknown. Returns "" for an
// empty name or an unreadable file, and callers take that to mean nothing is shipped.
std::string beside_program(const char* relative) {
    if (empty(relative)) return "";
    const std::string dir = platform_exe_dir();
    const std::string path = (dir.empty() ? std::string(".") : dir) + "/" + relative;
    return readable(path.c_str()) ? path : "";
}

// A copy of the demo disk, wherever it lies: its contents match one of the
// digests the build took from the disk it assembled. A build without them
// knows the demo disk only as the file beside the program.
bool is_demo_disk(const char* image_path, const std::string& demo_image) {
    if (empty(image_path)) return false;
    const char* digests = build_values.demo_digests;
    // Without digests, the image is identified by path: the same file, or the same full path
    // ignoring case.
    if (empty(digests)) return !demo_image.empty() && platform_same_file(image_path, demo_image.c_str());
    size_t size = 0;
    file_read_result why;
    uint8_t* bytes = file_read_whole(image_path, FILE_CAP_IMAGE, &size, &why);
    if (!bytes) return false;
    // The CRC covers the whole image file.
    const uint32_t crc = crc32_chain(0, bytes, size);
    std::free(bytes);
    unsigned expected_crc = 0;
    unsigned long long expected_size = 0;
    int used = 0;
    // digests holds pairs of hex CRC and decimal size separated by whitespace. %n records how far
    // each pair reached so p can move past it, and the loop stops at the first entry that fails to
    // parse. A match needs both CRC and size.
    for (const char* p = digests; std::sscanf(p, " %x:%llu%n", &expected_crc, &expected_size, &used) == 2; p += used)
        if (expected_crc == crc && expected_size == size) return true;
    return false;
}

// The open BIOS runs only programs written for its own interface: it is taken
// for the demo disk and refused, with that reason, for any other image.
void judge_open_bios(const bios_request* request, bool keep, bios_check* out) {
    // Applies only when a shipped open BIOS exists, the checked file has the BIOS size, and its
    // CRC equals the shipped one; otherwise out is left unchanged.
    const std::string bios = demo_bios_path();
    if (bios.empty() || out->size != BIOS_SIZE) return;
    bios_check shipped;
    // A nonzero expected value skips the build value and the side file. Only the computed crc32
    // matters here, so any status other than UNREADABLE is ignored.
    if (bios_check_file(bios.c_str(), 1, false, &shipped) == BIOS_UNREADABLE || shipped.crc32 != out->crc32) return;
    const std::string image = demo_image_path();
    // Source and path are saved because bios_check_file clears out before it refills it.
    const char* source = out->source;
    char path[sizeof out->path];
    copy_text(path, sizeof path, out->path);
    if (is_demo_disk(request->image_path, image)) {
        // Rechecks the chosen file against the shipped CRC, so it passes as OK and its image is
        // kept when keep is set.
        bios_check_file(path, shipped.crc32, keep, out);
        std::snprintf(out->message, sizeof out->message, "Open demo BIOS OK (CRC %08X), for the demo disk", out->crc32);
    } else {
        std::snprintf(out->message, sizeof out->message,
                      "This is the open demo BIOS: it plays only the demo disk. Choose the Disk System BIOS");
    }
    // Restores the source cleared by the recheck. open_bios is set in both branches, so a refusal
    // stays WRONG but is marked for bios_failure_text.
    out->source = source;
    out->open_bios = true;
}

}  // namespace

std::string demo_image_path() { return beside_program(build_values.demo_image); }
std::string demo_bios_path() { return beside_program(build_values.demo_bios); }

// Replaces an extension after the last separator with .toml: "bios/disk.rom" gives
// "bios/disk.toml", and "dir.v2/bios" gives "dir.v2/bios.toml". It fails when the result is
// truncated or longer than 1023 characters, the size of read_side_file's buffer.
bool bios_side_file_path(const char* bios_path, char* out, size_t capacity) {
    if (!bios_path || capacity == 0) return false;
    size_t stem = std::strlen(bios_path);
    const char* dot = std::strrchr(bios_path, '.');
    const char* slash = std::strrchr(bios_path, '/');
    const char* backslash = std::strrchr(bios_path, '\\');
    if (dot && (!slash || dot > slash) && (!backslash || dot > backslash)) stem = size_t(dot - bios_path);
    const int n = std::snprintf(out, capacity, "%.*s.toml", int(stem), bios_path);
    return n >= 0 && size_t(n) < capacity && n <= 1023;
}

int32_t bios_check_file(const char* path, uint32_t expected_crc32, bool keep, bios_check* out) {
    std::memset(out, 0, sizeof *out);
    copy_text(out->path, sizeof out->path, path);
    out->expected_size = BIOS_SIZE;
    uint32_t expected = expected_crc32;
    // Zero means: use the build's value, which a side file beside the BIOS may replace along with
    // expected_size.
    if (expected == 0) {
        expected = build_values.bios_crc32;
        if (!empty(path)) read_side_file(path, &expected, &out->expected_size);
    }
    out->expected_crc32 = expected;

    // Only a regular file: a device such as /dev/zero has no size and no end.
    file_read_result read;
    FILE* f = empty(path) ? nullptr : file_open_regular(path, "rb", UINT64_MAX, &read);
    // Closes any open file, sets UNREADABLE and writes "Cannot read PATH: why", leaving out the ":
    // " when why is empty.
    const auto unreadable = [&](const char* why) {
        if (f) std::fclose(f);
        out->status = BIOS_UNREADABLE;
        std::snprintf(out->message, sizeof out->message, "Cannot read %s%s%s", empty(path) ? "(no file)" : path,
                      why[0] ? ": " : "", why);
        return out->status;
    };
    if (!f) return unreadable(empty(path) ? "" : read.reason);
    // The BIOS has one size: a file of another size is refused on its size
    // alone, so a huge file costs no read.
    struct stat st;
    if (fstat(fileno(f), &st) != 0) return unreadable("read error");
    // Both the side file's size and BIOS_SIZE must match, so a side file cannot make a different
    // size acceptable. crc_read stays false here, which bios_failure_text uses to leave the CRC
    // out.
    if (uint64_t(st.st_size) != out->expected_size || st.st_size != BIOS_SIZE) {
        std::fclose(f);
        out->size = uint64_t(st.st_size);
        out->status = BIOS_WRONG;
        std::snprintf(out->message, sizeof out->message, "Not the FDS BIOS: %llu bytes (expected %u bytes, CRC %08X)",
                      static_cast<unsigned long long>(out->size), out->expected_size, expected);
        return out->status;
    }
    // One byte more than the BIOS is read, so a file that grew since is still refused.
    uint8_t chunk[BIOS_SIZE + 1];
    const size_t size = std::fread(chunk, 1, sizeof chunk, f);
    if (std::ferror(f)) return unreadable("read error");
    std::fclose(f);
    f = nullptr;
    const uint32_t crc = crc32_chain(0, chunk, size);
    out->size = size;
    out->crc32 = crc;
    out->crc_read = true;

    // OK needs exactly BIOS_SIZE bytes read and the expected CRC.
    if (size == BIOS_SIZE && crc == expected) {
        if (keep) {
            out->image = static_cast<uint8_t*>(std::malloc(BIOS_SIZE));
            // f is already null, so an allocation failure reports UNREADABLE without closing the
            // file twice.
            if (!out->image) return unreadable("out of memory");
            std::memcpy(out->image, chunk, BIOS_SIZE);
        }
        out->status = BIOS_OK;
        std::snprintf(out->message, sizeof out->message, "FDS BIOS OK (CRC %08X)", crc);
        return out->status;
    }
    out->status = BIOS_WRONG;
    std::snprintf(out->message, sizeof out->message, "Not the FDS BIOS: %zu bytes, CRC %08X (expected %u bytes, CRC %08X)",
                  size, crc, out->expected_size, expected);
    return out->status;
}

// A CLI path is the only candidate when given. Otherwise the config file comes first and the
// built-in path second, so an unreadable config falls through to the built-in one.
int32_t bios_select(const bios_request* request, bool keep, bios_check* out) {
    struct candidate {
        const char* path;
        const char* source;
    } list[2];
    int count = 0;
    if (!empty(request->cli_path)) {
        list[count++] = {request->cli_path, SOURCE_CLI};  // never falls back
    } else {
        if (!empty(request->config_path)) list[count++] = {request->config_path, SOURCE_CONFIG};
        if (!empty(request->builtin_path)) list[count++] = {request->builtin_path, SOURCE_BUILTIN};
    }

    bool config_gone = false;
    file_read_result why{};
    for (int i = 0; i < count; ++i) {
        // Unreadable candidates are skipped; why keeps the latest failure reason for the final
        // message.
        if (!readable(list[i].path, &why)) {
            if (list[i].source == SOURCE_CONFIG) config_gone = true;
            continue;
        }
        // An UNREADABLE result from the full check, such as running out of memory, also moves on
        // to the next candidate.
        if (bios_check_file(list[i].path, request->expected_crc32, keep, out) == BIOS_UNREADABLE) continue;
        out->source = list[i].source;
        // A file refused as wrong may still be the shipped open BIOS.
        if (out->status == BIOS_WRONG) judge_open_bios(request, keep, out);
        // An OK from the config keeps the plain message. Other sources name where the BIOS came
        // from, and when the config file could not be read, the message says so.
        if (out->status == BIOS_OK && list[i].source != SOURCE_CONFIG && !out->open_bios)
            std::snprintf(out->message, sizeof out->message, "%sFDS BIOS OK (CRC %08X), from %s",
                          config_gone ? "The selected file is gone; " : "", out->crc32, list[i].source);
        // The first readable candidate decides, even when it is WRONG; later candidates are not
        // tried.
        return out->status;
    }

    // No candidate was readable. Clearing out leaves the path empty except in the CLI case.
    std::memset(out, 0, sizeof *out);
    out->status = BIOS_UNREADABLE;
    if (!empty(request->cli_path)) {
        out->source = SOURCE_CLI;
        copy_text(out->path, sizeof out->path, request->cli_path);
        std::snprintf(out->message, sizeof out->message, "Cannot read --fds-bios %s: %s", request->cli_path,
                      file_read_why(&why));
    } else if (config_gone && why.status != FILE_READ_MISSING) {
        std::snprintf(out->message, sizeof out->message, "Cannot read the selected BIOS %s: %s. No FDS BIOS selected",
                      request->config_path, file_read_why(&why));
    } else {
        std::snprintf(out->message, sizeof out->message, "%sNo FDS BIOS selected",
                      config_gone ? "The selected file is gone. " : "");
    }
    return out->status;
}

// A file that parses as a cartridge header and is long enough for the PRG and CHR it declares is
// not a disk. Anything else goes to the disk detector, and a .qd or .QD extension selects
// FDS_KIND_QD.
bool image_is_disk(const char* path) {
    if (empty(path)) return false;
    size_t size = 0;
    file_read_result read;
    uint8_t* bytes = file_read_whole(path, FILE_CAP_IMAGE, &size, &read);
    if (!bytes || size == 0) {
        std::free(bytes);
        return false;
    }

    const char* dot = std::strrchr(path, '.');
    const bool qd = dot && (std::strcmp(dot, ".qd") == 0 || std::strcmp(dot, ".QD") == 0);
    rom_header_info h;
    bool disk;
    if (rom_parse_header(bytes, size_t(size), &h) &&
        uint64_t(size) >= h.data_offset + uint64_t(h.prg_rom_size) + h.chr_rom_size) {
        disk = false;
    } else {
        fds_image_layout layout;
        disk = fds_detect_image(bytes, size_t(size), qd ? uint32_t(FDS_KIND_QD) : 0u, &layout);
    }
    std::free(bytes);
    return disk;
}

void bios_failure_text(const bios_check* check, const char* image_path, bool cli_given, bool headless, char* out,
                       size_t capacity) {
    // The hint depends on where a BIOS could have come from: the command line, a headless run, or
    // the window's launcher and config.ini.
    const char* hint = cli_given ? "give --fds-bios the RAM Adapter BIOS"
                       : headless
                           ? "give --fds-bios FILE, or build with game.toml [fds] bios (the window reads [FDS] Bios in "
                             "its config.ini; headless runs do not)"
                           : "choose it with Select BIOS... in the launcher, or set [FDS] Bios = <file> in config.ini "
                             "beside the program";
    // The order of tests matters: an open-BIOS refusal first, then a size refusal with no CRC
    // read, then a CRC mismatch, then a CLI read failure, and otherwise no BIOS selected.
    if (check->status == BIOS_WRONG && check->open_bios) {
        std::snprintf(out, capacity, "%s (%s): %s.\nTo play %s, %s.", check->path, check->source ? check->source : "",
                      check->message, image_path ? image_path : "this image", hint);
    } else if (check->status == BIOS_WRONG && !check->crc_read) {
        std::snprintf(out, capacity,
                      "%s (%s) is not the FDS BIOS: %llu bytes; expected %u bytes, CRC32 %08X.\nTo use the right file, %s.",
                      check->path, check->source ? check->source : "", static_cast<unsigned long long>(check->size),
                      check->expected_size, check->expected_crc32, hint);
    } else if (check->status == BIOS_WRONG) {
        std::snprintf(out, capacity,
                      "%s (%s) is not the FDS BIOS: %zu bytes, CRC32 %08X; expected %u bytes, CRC32 %08X.\nTo use the "
                      "right file, %s.",
                      check->path, check->source ? check->source : "", size_t(check->size), check->crc32,
                      check->expected_size, check->expected_crc32, hint);
    } else if (check->source && std::strcmp(check->source, SOURCE_CLI) == 0) {
        // For a CLI read failure, bios_select's message already names the path and the reason.
        std::snprintf(out, capacity, "%s.", check->message);
    } else {
        std::snprintf(out, capacity, "%s needs the Famicom Disk System BIOS, and none is selected.\nTo provide it, %s.",
                      image_path ? image_path : "", hint);
    }
}
