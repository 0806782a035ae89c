// package_install.cpp - .nesmod install: check, stage, parse, publish.
#include "mod_manager/package_install.h"

#include <chrono>
#include <system_error>
#include <vector>

#include "mod_manager/mod_package.h"
#include "mod_manager/mod_rom.h"
#include "mod_manager/mod_toml.h"
#include "mod_manager/zip_reader.h"

namespace fs = std::filesystem;

namespace {

// Returns false in every case, so callers can write return fail(...).
bool fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

// Only an exact "manifest.toml" file at the archive root counts; "pkg/manifest.toml" does not.
bool has_root_manifest(const std::vector<ZipEntry>& entries) {
    for (const ZipEntry& e : entries)
        if (!e.is_directory && e.name == "manifest.toml") return true;
    return false;
}

// A folder named after the monotonic clock that does not exist yet: a folder
// left by an interrupted install is never extracted into.
fs::path fresh_staging_folder(const fs::path& mods_root) {
    // symlink_status reports a dangling link as present, so only a name with nothing at all behind
    // it is taken. Each miss tries the next number.
    auto n = std::chrono::duration_cast<std::chrono::nanoseconds>(
                 std::chrono::steady_clock::now().time_since_epoch()).count();
    for (;; ++n) {
        fs::path candidate = mods_root / (".staging-" + std::to_string(n));
        std::error_code ec;
        if (fs::symlink_status(candidate, ec).type() == fs::file_type::not_found) return candidate;
    }
}

// Removes the staging folder whatever happens to the install.
struct StagingGuard {
    fs::path path;
    // Set only after the rename, when the folder has become the published package and must not be
    // removed.
    bool keep = false;
    ~StagingGuard() {
        if (keep) return;
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

}  // namespace

// The steps run in order: extension, read, directory, root manifest, extraction into staging,
// parse, version check, parent folders, rename. Each failure returns before the rename, and the
// guard then removes the staging folder.
bool mod_install_archive(const fs::path& mods_root, const fs::path& archive_path, std::string* id,
                         std::string* version, std::string* error) {
    // The comparison is exact, so "pack.NESMOD" is refused.
    if (archive_path.extension() != ".nesmod") return fail(error, "NES mod archives must use the .nesmod extension");

    std::vector<uint8_t> archive;
    std::string message;
    if (!read_file_limited(archive_path, &archive, &message)) return fail(error, message);
    std::vector<ZipEntry> entries;
    if (!zip_read_directory(archive, entries, error)) return false;
    if (!has_root_manifest(entries)) return fail(error, "archive has no root manifest.toml");

    // The guard exists before anything is written, so an extraction that fails partway still
    // clears what it wrote.
    StagingGuard staging{fresh_staging_folder(mods_root)};
    if (!zip_extract_all(archive, entries, staging.path, error)) return false;

    ModPackage package;
    if (!manifest_parse(staging.path / "manifest.toml", &package, error)) return false;
    if (!is_safe_folder_name(package.version))
        return fail(error, "manifest version cannot be used as a folder name");

    const fs::path destination = mods_root / "packages" / package.id / package.version;
    std::error_code ec;
    // not_found means the name is free. none means the status could not be read, and that case is
    // reported with its error rather than as already installed.
    const fs::file_type existing = fs::symlink_status(destination, ec).type();
    if (existing != fs::file_type::not_found) {
        if (existing == fs::file_type::none) return fail(error, "cannot publish installed package: " + ec.message());
        return fail(error, package.id + " " + package.version + " is already installed");
    }
    // Each folder below the mods root is made or checked one at a time: a link
    // to a folder elsewhere is never followed.
    for (const fs::path& folder : {mods_root / "packages", destination.parent_path()}) {
        const fs::file_type type = fs::symlink_status(folder, ec).type();
        // create_directory makes one level only. packages is made before packages/<id>, and the
        // mods root already holds the staging folder, so each parent exists.
        if (type == fs::file_type::not_found) fs::create_directory(folder, ec);
        else if (type != fs::file_type::directory)
            return fail(error, "cannot publish installed package: " + folder.string() + " is not a folder");
        if (ec) return fail(error, "cannot publish installed package: " + ec.message());
    }
    // The staging folder lives under mods_root, so the rename moves the whole tree in one step
    // within the same folder tree.
    fs::rename(staging.path, destination, ec);
    if (ec) return fail(error, "cannot publish installed package: " + ec.message());
    staging.keep = true;

    // The outputs are written only on success.
    if (id) *id = package.id;
    if (version) *version = package.version;
    return true;
}
