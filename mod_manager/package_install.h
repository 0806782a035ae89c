// package_install.h - installing a .nesmod archive into the mods folder.
//
// The archive is unpacked into a fresh staging folder inside the mods root,
// its manifest parsed and checked there, and only then the whole folder is
// published as packages/<id>/<version>/ with one rename, so the catalog never
// sees a half-written package. An installed version is never overwritten.
#pragma once

#include <filesystem>
#include <string>

// Installs archive_path (extension exactly ".nesmod") under mods_root. On
// success *id and *version hold the manifest's. On failure *error (when given)
// holds one message and no staging or package folder is left behind.
bool mod_install_archive(const std::filesystem::path& mods_root, const std::filesystem::path& archive_path,
                         std::string* id, std::string* version, std::string* error);
