// mod_availability.h - whether a feature can run: its HD-pack files are in
// place and its external ROM files verify. The verdicts of the ROM checks are
// cached per file (path, size, last write) in the manager's file_checks.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "mod_manager/mod_manager.h"

struct ModRomStatus {
    bool ok = false;
    std::string text;   // the status line shown beside the file
};

// Resolves a manifest path against the package folder, element by element,
// refusing anything missing or a symbolic link on the way.
bool hdpack_check_asset_path(const ModPackage& package, const std::string& relative, std::filesystem::path* full,
                             std::string* error);

// Checks the file chosen for an external ROM: size, byte order or header, and
// the SHA-1 of the normalised bytes against the manifest's digests. force
// skips the cache. Never fails as a call: problems become ok false.
ModRomStatus mod_verify_external_rom(ModManager& manager, const ModPackage& package, const ModExternalRom& rom,
                                     bool force);

// Every part runs, so one call can add several issues ("hd-pack:assets",
// "external-rom:<id>") when issues is given. True when nothing failed.
bool mod_check_feature(ModManager& manager, const ModPackage& package, const ModFeature& feature, bool force,
                       std::vector<ModIssue>* issues);
