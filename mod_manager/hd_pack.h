// hd_pack.h - preparing the enabled HD pack for Play.
//
// The pack's folder is checked whole against fixed limits (4096 regular files,
// 256 MiB, only files and folders, no links), its optional IPS patch is applied
// to the stock iNES ROM and checked against the manifest's CRC-32, and a
// digest names the exact asset set. The result is kept in the manager's hd_*
// fields for a renderer; nothing in this program draws with it. Whether a
// feature's pack is in place at all is mod_check_feature (mod_availability.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mod_manager/mod_manager.h"

inline constexpr size_t HD_PACK_MAX_FILES = 4096;
inline constexpr size_t HD_PACK_MAX_DIRECTORY = 512;  // the renderer's path buffer, NUL included

// Applies an IPS patch in place. Refuses ("Invalid or incompatible HD pack IPS
// patch") a bad header, an incomplete or empty record, a record below
// lowest_offset or past the ROM's end (the ROM never grows), and anything
// after "EOF" other than a 3-byte length equal to the ROM's size.
bool hdpack_apply_ips(const std::vector<uint8_t>& patch, std::vector<uint8_t>& rom, uint64_t lowest_offset,
                      std::string* error);

// Prepares the HD pack claimed by the validation, if any, into the manager's
// hd_directory, hd_patched_rom, hd_view and hd_identity. True when nothing is
// claimed or the pack was prepared; false with one message otherwise.
bool hdpack_prepare(ModManager& manager, const ModValidation& validation, const std::string& stock_rom_path,
                    std::string* error);
