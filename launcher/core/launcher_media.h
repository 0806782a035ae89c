// launcher_media.h - which mod features the Mods page and the lobby list and
// count (from a feature's restricted flag and the table's restrict_flags),
// and the blank memory card image of the PlayStation profile's card slots.
#pragma once

#include <cstddef>
#include <cstdint>

struct ModHostOps;
struct ModFeatureInfo;

constexpr size_t MEMCARD_SIZE = 131072;   // 1024 frames of 128 bytes
constexpr size_t MEMCARD_FRAME = 128;

int mod_feature_bulk_locked(const ModHostOps* table, const ModFeatureInfo* feature);   // skipped by "Enable all"
int mod_feature_in_match(const ModHostOps* table, const ModFeatureInfo* feature);
int mod_count_match_features(const ModHostOps* table);
int mod_lobby_entry_present(const ModHostOps* table, const char* package_id);

uint8_t memcard_checksum(const uint8_t* frame);   // XOR of bytes 0..126
void memcard_format_blank(uint8_t* image);         // MEMCARD_SIZE bytes
int memcard_write_blank(const char* path);          // 0 written, -1 failed
