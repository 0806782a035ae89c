// window_quicksave.h - the save-state files behind the window's quick save and
// quick load. The save-state format is not part of this build yet: both calls
// refuse with a reason the window shows in its state toast, and the machine
// is left as it was.
#pragma once

#include <cstddef>

bool window_state_file_save(const char* path, char* error, size_t size);
bool window_state_file_load(const char* path, char* error, size_t size);
