// BIOS selection and verification.
#include "runner/cyc/runner_bios.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "generated/build_values.h"
#include "runner/cyc/rom_image.h"

namespace {

constexpr uint32_t BIOS_SIZE = 8192;

// The side file: the BIOS name with its extension replaced by ".toml".
void side_file_name(const char* bios, char* out, size_t capacity) {
    // Copies the whole name, then cuts the extension only when the last dot comes after the last
    // separator: "bios/disksys.rom" becomes "bios/disksys.toml", while "v1.2/bios" keeps its
    // dotted folder and becomes "v1.2/bios.toml". A name longer than the capacity is cut short by
    // snprintf before ".toml" is added.
    std::snprintf(out, capacity, "%s", bios);
    char* dot = std::strrchr(out, '.');
    const char* sep = nullptr;
    for (const char* p = out; *p; ++p)
        if (*p == '/' || *p == '\\') sep = p;
    if (dot && (!sep || dot > sep)) *dot = 0;
    const size_t used = std::strlen(out);
    std::snprintf(out + used, capacity - used, ".toml");
}

// When no side file opens, both values are left as the caller set them. Each line is tried as a
// quoted hex crc32, then an unquoted hex crc32, then a decimal size; other lines are ignored, and
// a later matching line overrides an earlier one.
void read_side_file(const char* bios, uint32_t* crc, uint32_t* size) {
    char name[1024];
    side_file_name(bios, name, sizeof name);
    FILE* f = std::fopen(name, "r");
    if (!f) return;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        unsigned value = 0;
        if (std::sscanf(line, " crc32 = \"0x%x\"", &value) == 1 || std::sscanf(line, " crc32 = 0x%x", &value) == 1)
            *crc = value;
        else if (std::sscanf(line, " size = %u", &value) == 1)
            *size = value;
    }
    std::fclose(f);
}

// Only tests that the file opens for reading; bios_select uses it to skip a missing candidate
// before a full check.
bool can_open(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// Null and "" both count as empty, so callers never pass either to fopen or the side-file reader.
bool non_empty(const char* s) { return s && s[0]; }

}  // namespace

// The whole result is zeroed first, so status, image and source read 0 or null on every path that
// does not set them.
int32_t bios_check_file(const char* path, uint32_t expected_crc32, bool keep, bios_check* out) {
    *out = bios_check{};
    std::snprintf(out->path, sizeof out->path, "%s", path ? path : "");
    out->expected_size = BIOS_SIZE;
    // A non-zero expected CRC wins outright: the side file is not read, and the expected size
    // stays 8192.
    uint32_t expected = expected_crc32;
    if (expected == 0) {
        expected = build_values.bios_crc32;
        // The side file can override both the build's CRC and the expected size; any size other
        // than 8192 makes every file fail below.
        if (non_empty(path)) read_side_file(path, &expected, &out->expected_size);
    }
    out->expected_crc32 = expected;
    FILE* f = non_empty(path) ? std::fopen(path, "rb") : nullptr;
    if (!f) {
        out->status = BIOS_UNREADABLE;
        std::snprintf(out->message, sizeof out->message, "Cannot read %s", non_empty(path) ? path : "(no file)");
        return out->status;
    }
    // The file is read to its end in 8192-byte chunks. Every byte goes into the CRC, chained from
    // 0, and into the size, so an oversized file reports its true length and CRC, but only the
    // first 8192 bytes are copied into the image.
    uint8_t* image = static_cast<uint8_t*>(std::malloc(BIOS_SIZE));
    uint8_t chunk[BIOS_SIZE];
    uint32_t crc = 0;
    uint64_t size = 0;
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        if (image && size + n <= BIOS_SIZE) std::memcpy(image + size, chunk, n);
        size += n;
        crc = crc32_chain(crc, chunk, n);
    }
    std::fclose(f);
    out->size = size;
    out->crc32 = crc;
    // Acceptance needs all three: the size the side file expects, exactly 8192 bytes, and a
    // matching CRC.
    if (size == out->expected_size && size == BIOS_SIZE && crc == expected) {
        out->status = BIOS_OK;
        std::snprintf(out->message, sizeof out->message, "FDS BIOS OK (CRC %08X)", crc);
        // With keep, ownership of the image passes to the caller through out->image; otherwise it
        // is released here.
        if (keep)
            out->image = image;
        else
            std::free(image);
        return out->status;
    }
    std::free(image);
    out->status = BIOS_WRONG;
    std::snprintf(out->message, sizeof out->message, "Not the FDS BIOS: %zu bytes, CRC %08X (expected %u bytes, CRC %08X)",
                  size_t(size), crc, out->expected_size, expected);
    return out->status;
}

int32_t bios_select(const bios_request* request, bool keep, bios_check* out) {
    struct candidate {
        const char* path;
        const char* source;
        bool is_config;
    } candidates[2];
    int count = 0;
    // A command-line path is the only candidate: the config and built-in paths are then never
    // tried, even when it fails.
    if (non_empty(request->cli_path)) {
        candidates[count++] = {request->cli_path, "--fds-bios", false};
    } else {
        if (non_empty(request->config_path)) candidates[count++] = {request->config_path, "config.ini [FDS] Bios", true};
        if (non_empty(request->builtin_path))
            candidates[count++] = {request->builtin_path, "game.toml [fds] bios", false};
    }
    // Records that the configured file was missing, so the final message can explain why another
    // source was used or nothing was found.
    bool config_gone = false;
    for (int i = 0; i < count; ++i) {
        const candidate& c = candidates[i];
        // A candidate that cannot be opened is skipped rather than reported, so the next source is
        // tried.
        if (!can_open(c.path)) {
            config_gone |= c.is_config;
            continue;
        }
        const int32_t status = bios_check_file(c.path, request->expected_crc32, keep, out);
        // Only an unreadable result moves on; a readable but wrong file stops the search and is
        // returned as BIOS_WRONG with its source.
        if (status == BIOS_UNREADABLE) continue;
        out->source = c.source;
        // A config-file success keeps the plain message from bios_check_file; other sources get a
        // message naming where the BIOS came from.
        if (status == BIOS_OK && !c.is_config)
            std::snprintf(out->message, sizeof out->message, "%sFDS BIOS OK (CRC %08X), from %s",
                          config_gone ? "The selected file is gone; " : "", out->crc32, c.source);
        return status;
    }
    *out = bios_check{};
    out->status = BIOS_UNREADABLE;
    if (non_empty(request->cli_path)) {
        out->source = "--fds-bios";
        std::snprintf(out->path, sizeof out->path, "%s", request->cli_path);
        std::snprintf(out->message, sizeof out->message, "Cannot read --fds-bios %s", request->cli_path);
    } else {
        std::snprintf(out->message, sizeof out->message, "%sNo FDS BIOS selected",
                      config_gone ? "The selected file is gone. " : "");
    }
    return out->status;
}
