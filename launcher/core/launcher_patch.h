// launcher_patch.h - ROM patches in memory: IPS ("PATCH" .. "EOF"), IPS32
// ("IPS32" .. "EEOF") and BPS ("BPS1" with its three CRC-32 checks). Every
// size is 64-bit. On success *out is a new malloc'd buffer the caller frees;
// on any refusal nothing is returned and nothing stays allocated.
//
// Offsets, run counts and the BPS target size come from the patch, so the
// output is capped at PATCH_OUTPUT_MAX: a patch asking for more is refused
// instead of exhausting memory.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint64_t PATCH_OUTPUT_MAX = 256ull << 20;   // far beyond any cartridge or disk image

// Dispatches on the magic; anything unknown goes to the IPS reader, which refuses it.
bool patch_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size, uint8_t** out,
                 size_t* out_size);
bool patch_apply_ips(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size, uint8_t** out,
                     size_t* out_size);
bool patch_apply_bps(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size, uint8_t** out,
                     size_t* out_size);
