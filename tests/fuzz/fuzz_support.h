// What the reader fuzz targets share: the input as a file a reader opens by
// path, the disk test game's files, and seed files written into the corpus
// folder. The machines come from the save-state tests' fixture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/runner/state/state_fixture.h"

// The input as the contents of one memory file, named "/proc/self/fd/N".
const char* fuzz_file_path(const uint8_t* data, size_t size);

// Writes a seed into the folder named by FUZZ_SEED_DIR, when set.
void fuzz_seed(const std::string& name, const void* data, size_t size);

// The stand-in BIOS and the disk test game's image.
const std::vector<uint8_t>& fuzz_bios();
const std::vector<uint8_t>& fuzz_disk_image();
