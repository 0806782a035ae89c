// Feature availability: HD-pack files present, external ROMs verified.
#include "mod_manager/mod_availability.h"

#include <chrono>
#include <cstring>
#include <system_error>

#include "mod_manager/mod_rom.h"
#include "mod_manager/mod_toml.h"

namespace fs = std::filesystem;

namespace {

// The key joins the package id, version, ROM id and every accepted digest with ':'. For example,
// package "p" at version "1.2" with ROM "r" and digests d1 and d2 gives "p:1.2:r:d1:d2". A new
// version or a changed digest list therefore never reuses a verdict stored under the old manifest.
std::string check_key(const ModPackage& package, const ModExternalRom& rom) {
    std::string key = package.id + ":" + package.version + ":" + rom.id;
    for (const std::string& digest : rom.normalized_sha1) key += ":" + digest;
    return key;
}

// The bytes whose digest the manifest lists, or a status text on refusal.
bool normalize(const ModExternalRom& rom, std::vector<uint8_t>* bytes, std::string* status) {
    // This is built up front because both the headerless path and the headered path report it.
    const std::string wrong_size = "Wrong normalized NES size — expected " + std::to_string(rom.size) + " bytes";
    std::vector<uint8_t>& b = *bytes;
    // The first four bytes, read big-endian, choose the reordering. One value swaps every byte
    // pair, another reverses every four-byte group, and a third is left as it is. Any other value
    // is refused.
    if (rom.format == "n64") {
        // Fewer than four bytes cannot hold the order word that is read next.
        if (b.size() <= 3) return *status = "Cannot read selected file", false;
        const uint32_t order = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
        if (order == 0x37804012) {
            for (size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
        } else if (order == 0x40123780) {
            for (size_t i = 0; i + 3 < b.size(); i += 4) std::swap(b[i], b[i + 3]), std::swap(b[i + 1], b[i + 2]);
        } else if (order != 0x80371240) {
            return *status = "Unrecognized N64 ROM byte order", false;
        }
    } else if (rom.format == "nes") {
        // A file without the 16-byte header's magic is taken as bare data. It must already be
        // exactly rom.size bytes, and it passes unchanged.
        if (b.size() < 16 || std::memcmp(b.data(), "NES\x1A", 4) != 0) {
            if (int64_t(b.size()) != rom.size) return *status = wrong_size, false;
            return true;   // bare PRG and CHR data
        }
        // Bit 2 of byte 6 marks a trainer, which is bytes the PRG and CHR size sum below would not
        // count, so the file is refused rather than skipped over.
        if (b[6] & 0x04) return *status = "Trainer-bearing NES ROMs are unsupported", false;
        uint64_t prg = b[4], chr = b[5];
        // When bits 2-3 of byte 7 are binary 10, byte 9's low and high nibbles add multiples of
        // 256 units to the PRG and CHR counts. A nibble of 0x0F there is refused, as the message
        // says.
        if ((b[7] & 0x0C) == 0x08) {
            if ((b[9] & 0x0F) == 0x0F || (b[9] >> 4) == 0x0F)
                return *status = "NES 2.0 exponent-sized ROMs are unsupported", false;
            prg += uint64_t(b[9] & 0x0F) * 256;
            chr += uint64_t(b[9] >> 4) * 256;
        }
        // PRG counts in 16384-byte units and CHR counts in 8192-byte units. For example, b[4]=2
        // and b[5]=1 give 2*16384+8192 = 40960, so rom.size must be 40960 and the file must be
        // 40976 bytes including its header.
        const uint64_t normalized = prg * 16384 + chr * 8192;
        if (int64_t(normalized) != rom.size) return *status = wrong_size, false;
        if (b.size() != normalized + 16) return *status = "Malformed or truncated NES ROM image", false;
        // Dropping the header leaves only the PRG and CHR bytes, the same shape the headerless
        // path accepts.
        b.erase(b.begin(), b.begin() + 16);
    }
    return true;
}

}  // namespace

bool hdpack_check_asset_path(const ModPackage& package, const std::string& relative, fs::path* full,
                             std::string* error) {
    // Each '/'-separated element is checked on its own, so a link anywhere along the route is
    // refused, not only at the end. Empty elements, as in "a//b" or a trailing slash, are skipped.
    if (!path_is_safe_relative(relative)) return *error = "HD pack asset path must be relative to its package", false;
    fs::path path = package.folder;
    size_t start = 0;
    // The <= test lets the element after the last slash be handled; start then becomes size+1 and
    // the loop ends. *full is written only on success.
    while (start <= relative.size()) {
        size_t slash = relative.find('/', start);
        if (slash == std::string::npos) slash = relative.size();
        const std::string element = relative.substr(start, slash - start);
        start = slash + 1;
        if (element.empty()) continue;
        path /= element;
        std::error_code ec;
        // symlink_status does not follow links, so a link is reported as a link rather than as its
        // target.
        const fs::file_status status = fs::symlink_status(path, ec);
        if (ec || !fs::exists(status) || fs::is_symlink(status))
            return *error = "HD pack asset is missing or is a link: " + relative, false;
    }
    *full = path;
    return true;
}

ModRomStatus mod_verify_external_rom(ModManager& manager, const ModPackage& package, const ModExternalRom& rom,
                                     bool force) {
    ModPackageState& state = manager.package_state(package);
    const auto chosen = state.resources.find(rom.id);
    // An empty stored path counts as not selected, just like a missing entry.
    if (chosen == state.resources.end() || chosen->second.empty())
        return {false, rom.required ? "Not selected — required before enabling" : "Not selected — optional"};
    const std::string path = chosen->second;
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    if (ec) return {false, "Cannot read selected file"};
    const auto written = fs::last_write_time(path, ec);
    if (ec) return {false, "Cannot inspect selected file"};
    // The raw clock count is used only as a token to compare with the cached entry; it is never
    // turned into a calendar time.
    const uint64_t modified = uint64_t(written.time_since_epoch().count());

    // operator[] creates an entry with valid false on first use, so the first check of a ROM
    // always reads the file.
    ModFileCheck& check = manager.file_checks[check_key(package, rom)];
    // A stored verdict is reused only when force is off and path, size and write time all match. A
    // file replaced with a different size or time is therefore read again.
    if (!force && check.valid && check.path == path && check.size == size && check.modified == modified)
        return {check.ok, check.status};
    ModRomStatus result;
    std::vector<uint8_t> bytes;
    std::string read_error;
    // For formats other than NES, the size is compared before reading. A NES header changes the
    // file size, so NES sizes are checked after normalize removes it.
    if (rom.format != "nes" && int64_t(size) != rom.size) {
        result.text = "Wrong size — expected " + std::to_string(rom.size) + " bytes";
    } else if (!read_file_limited(path, &bytes, &read_error)) {
        result.text = "Cannot read selected file";
    } else if (normalize(rom, &bytes, &result.text)) {
        const std::string digest = sha1_hex(bytes);
        result.ok = false;
        // Any one listed digest accepts the file; an empty list never verifies.
        for (const std::string& accepted : rom.normalized_sha1) result.ok = result.ok || accepted == digest;
        result.text = result.ok ? "Verified — " + rom.identity : "Checksum mismatch — unsupported ROM revision";
    }
    // Every outcome is stored, refusals included, so a refused file is not read again until it
    // changes or force is set.
    check = {path, size, modified, result.ok, result.text, true};
    return result;
}

bool mod_check_feature(ModManager& manager, const ModPackage& package, const ModFeature& feature, bool force,
                       std::vector<ModIssue>* issues) {
    bool available = true;
    // Only the first HD pack entry for this feature is checked; the break below leaves the loop
    // after it.
    for (const ModHdPack& hd : package.hd_packs) {
        if (hd.feature != feature.id) continue;
        std::string message;
        fs::path full;
        bool ok = hdpack_check_asset_path(package, hd.directory + "/hires.txt", &full, &message) &&
                  fs::is_regular_file(fs::symlink_status(full));
        if (ok && !hd.patch.empty())
            ok = hdpack_check_asset_path(package, hd.patch, &full, &message) && fs::is_regular_file(fs::symlink_status(full));
        if (!ok) {
            available = false;
            if (issues)
                issues->push_back({package.id, feature.id, "", "", "hd-pack:assets",
                                   message.empty() ? "HD pack assets are unavailable." : message});
        }
        break;
    }
    for (const ModExternalRom& rom : package.external_roms) {
        // Required ROMs are always checked, so a missing one yields a "Not selected" issue.
        // Optional ROMs are checked only once a file has been chosen for them.
        if (rom.feature != feature.id || !(rom.required || manager.resource_selected(package, rom))) continue;
        const ModRomStatus status = mod_verify_external_rom(manager, package, rom, force);
        if (status.ok) continue;
        available = false;
        if (issues)
            issues->push_back({package.id, feature.id, "", "", "external-rom:" + rom.id, rom.label + ": " + status.text});
    }
    return available;
}
