// hd_pack.cpp - HD pack preparation: folder walk, IPS patch, digest.
#include "mod_manager/hd_pack.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "mod_manager/mod_availability.h"
#include "mod_manager/mod_rom.h"

namespace fs = std::filesystem;

namespace {

// The iNES header size; a 512-byte trainer follows the header when bit 2 of header byte 6 is set.
constexpr size_t ines_header = 16;
constexpr size_t ines_trainer = 512;

// Stores the message when error is non-null and returns false, so callers can simply return
// fail(...).
bool fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

// Reads width bytes starting at at, most significant first; for example, bytes 01 02 03 give
// 0x010203. The caller checks bounds.
uint32_t big_endian(const std::vector<uint8_t>& b, size_t at, int width) {
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) v = v << 8 | b[at + size_t(i)];
    return v;
}

// Each item ends with a NUL so neighbouring items cannot blur together in the digest input;
// "ab","c" hashes differently from "a","bc".
void append_item(std::vector<uint8_t>& input, const std::string& text) {
    input.insert(input.end(), text.begin(), text.end());
    input.push_back(0);
}

// Every regular file under dir (relative paths), refusing links, special
// files and a folder past the limits.
bool list_assets(const fs::path& dir, std::vector<fs::path>& files, std::string* error) {
    // Running total of all file sizes; a single size that cannot be read counts as over the limit.
    uint64_t total = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(dir, fs::directory_options::none, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code status_error;
        // symlink_status looks at the entry itself, so a link shows up as a symlink and is refused
        // rather than followed.
        const fs::file_type type = fs::symlink_status(it->path(), status_error).type();
        if (status_error || (type != fs::file_type::regular && type != fs::file_type::directory))
            return fail(error, "HD pack assets must be ordinary files and directories");
        if (type != fs::file_type::regular) continue;
        // Paths are kept relative to dir, the form later fed into the digest.
        files.push_back(fs::relative(it->path(), dir));
        std::error_code size_error;
        const uintmax_t size = fs::file_size(it->path(), size_error);
        total += size_error ? uint64_t(MOD_FILE_LIMIT) + 1 : uint64_t(size);  // unreadable: as large as can be
        if (total > MOD_FILE_LIMIT || files.size() > HD_PACK_MAX_FILES)
            return fail(error, "HD pack exceeds package asset limits");
    }
    // An iteration error that stops the loop is reported, not treated as an empty folder.
    if (ec) return fail(error, "Cannot inspect HD pack assets: " + ec.message());
    return true;
}

// The stock ROM patched, from its data start (after the header and any
// trainer) to its end.
bool patched_rom(const std::vector<uint8_t>& patch, const ModHdPack& hd, const std::string& stock_rom_path,
                 std::vector<uint8_t>& prepared, std::string* error) {
    std::vector<uint8_t> rom;
    std::string message;
    const char* needs_stock = "HD pack patch requires the verified stock iNES ROM";
    // Requires a readable stock file that starts with the iNES magic bytes.
    if (stock_rom_path.empty() || !read_file_limited(stock_rom_path, &rom, &message) || rom.size() < ines_header ||
        std::memcmp(rom.data(), "NES\x1A", 4) != 0)
        return fail(error, needs_stock);
    // data_start is passed as the lowest offset the IPS patch may touch, so the patch cannot
    // change the header or trainer.
    const size_t data_start = ines_header + ((rom[6] & 0x04) ? ines_trainer : 0);
    if (rom.size() < data_start) return fail(error, needs_stock);
    if (!hdpack_apply_ips(patch, rom, data_start, error)) return false;
    // The CRC covers everything after the 16-byte header, trainer included, and is compared as
    // text with the declared value.
    if (mod_crc32_text(mod_crc32(rom.data() + ines_header, rom.size() - ines_header)) != hd.patched_rom_crc32)
        return fail(error, "HD pack patched ROM does not match its declared CRC32");
    // Only the bytes from data_start onward are kept, without the header or trainer.
    prepared.assign(rom.begin() + std::ptrdiff_t(data_start), rom.end());
    return true;
}

}  // namespace

// Applies IPS records in place. A normal record has a 3-byte offset, a 2-byte length and that many
// data bytes; a record with length 0 instead has a 2-byte run length and one fill byte. Records
// must stay inside rom and at or above lowest_offset, so the ROM never grows. After EOF, the only
// thing allowed is a 3-byte value equal to the current ROM size.
bool hdpack_apply_ips(const std::vector<uint8_t>& patch, std::vector<uint8_t>& rom, uint64_t lowest_offset,
                      std::string* error) {
    const char* invalid = "Invalid or incompatible HD pack IPS patch";
    // The smallest patch accepted is PATCH plus EOF, 8 bytes in all.
    if (patch.size() < 8 || std::memcmp(patch.data(), "PATCH", 5) != 0) return fail(error, invalid);
    size_t at = 5;
    for (;;) {
        // The EOF marker is checked first at every record position, so an offset whose three bytes
        // match it ends the patch.
        if (at + 3 <= patch.size() && std::memcmp(patch.data() + at, "EOF", 3) == 0) break;
        if (at + 5 > patch.size()) return fail(error, invalid);
        const uint64_t offset = big_endian(patch, at, 3);
        uint64_t length = big_endian(patch, at + 3, 2);
        at += 5;
        // A stored length of 0 marks a run record.
        const bool run = length == 0;
        if (run) {
            if (at + 3 > patch.size()) return fail(error, invalid);
            length = big_endian(patch, at, 2);
        } else if (at + length > patch.size()) {
            return fail(error, invalid);
        }
        // Zero-length runs are refused. offset+length is computed in 64 bits, so it cannot wrap.
        if (length == 0 || offset < lowest_offset || offset + length > rom.size()) return fail(error, invalid);
        if (run) {
            std::fill_n(rom.begin() + std::ptrdiff_t(offset), length, patch[at + 2]);
            at += 3;
        } else {
            std::copy_n(patch.begin() + std::ptrdiff_t(at), length, rom.begin() + std::ptrdiff_t(offset));
            at += length;
        }
    }
    at += 3;
    if (at == patch.size()) return true;
    if (at + 3 == patch.size() && big_endian(patch, at, 3) == rom.size()) return true;
    return fail(error, invalid);
}

// Returns true without doing anything when no claim names the HD pack plugin. Otherwise it finds
// the claimed feature's descriptor, checks that its folder holds hires.txt, and builds a SHA-1
// input from package fields, each asset path and hash, and the patch. It fills the manager's hd
// fields and view only after all checks pass.
bool hdpack_prepare(ModManager& manager, const ModValidation& validation, const std::string& stock_rom_path,
                    std::string* error) {
    const ModPluginClaim* claim = nullptr;
    for (const ModPluginClaim& c : validation.claims)
        if (c.plugin_id == MOD_HD_PACK_PLUGIN) {
            claim = &c;
            break;
        }
    if (!claim) return true;

    const ModPackage* package = manager.find_package(claim->package_id);
    const ModHdPack* hd = nullptr;
    if (package)
        for (const ModHdPack& h : package->hd_packs)
            if (h.feature == claim->feature_id) hd = &h;
    if (!hd) return fail(error, "HD pack feature has no asset descriptor");

    fs::path dir;
    std::string message;
    if (!hdpack_check_asset_path(*package, hd->directory, &dir, &message)) return fail(error, message);
    std::error_code ec;
    // symlink_status again stops a link from passing as the folder or as hires.txt.
    if (!fs::is_directory(fs::symlink_status(dir, ec)) || !fs::is_regular_file(fs::symlink_status(dir / "hires.txt", ec)))
        return fail(error, "HD pack directory must contain hires.txt");

    std::vector<fs::path> files;
    if (!list_assets(dir, files, error)) return false;
    // Sorting makes the digest independent of the order in which the directory is listed.
    std::sort(files.begin(), files.end());  // element by element, ordinal

    std::vector<uint8_t> input;
    // The identity fields go first, in this fixed order; changing the order changes the digest.
    for (const std::string* item : std::initializer_list<const std::string*>{&package->id, &package->version, &claim->feature_id, &manager.catalog_id,
                                    &manager.target_rom_crc32, &hd->directory, &hd->patched_rom_crc32})
        append_item(input, *item);
    std::vector<uint8_t> content;
    for (const fs::path& file : files) {
        if (!read_file_limited(dir / file, &content, &message)) return fail(error, message);
        append_item(input, file.generic_string());
        append_item(input, sha1_hex(content));
    }

    std::vector<uint8_t> prepared;
    if (!hd->patch.empty()) {
        fs::path patch_path;
        if (!hdpack_check_asset_path(*package, hd->patch, &patch_path, &message)) return fail(error, message);
        if (!read_file_limited(patch_path, &content, &message)) return fail(error, message);
        append_item(input, hd->patch);
        append_item(input, sha1_hex(content));
        // If patching fails, the function returns before any manager field is assigned.
        if (!patched_rom(content, *hd, stock_rom_path, prepared, error)) return false;
    }

    const std::string digest = sha1_hex(input);
    manager.hd_directory = dir.string();
    if (manager.hd_directory.size() >= HD_PACK_MAX_DIRECTORY)
        return fail(error, "HD pack directory path is too long for the renderer");
    manager.hd_identity = package->id + ":" + package->version + ":" + claim->feature_id;
    manager.hd_patched_rom = std::move(prepared);
    ModHdPackView& view = manager.hd_view;
    view = ModHdPackView();
    // view points into the manager's own string and buffer, so it stays valid only while those are
    // not changed or reassigned.
    view.directory = manager.hd_directory.c_str();
    view.rom = manager.hd_patched_rom.empty() ? nullptr : manager.hd_patched_rom.data();
    // With no patch, rom is null and rom_size is 0.
    view.rom_size = int32_t(manager.hd_patched_rom.size());
    // Turns the 40 hex digits of the SHA-1 into 20 raw bytes, two digits per byte.
    for (size_t i = 0; i < 20; ++i) view.digest[i] = uint8_t(std::stoul(digest.substr(2 * i, 2), nullptr, 16));
    return true;
}
