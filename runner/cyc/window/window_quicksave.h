// window_quicksave.h - the save-state files behind the window's quick save and
// quick load. A refused load leaves the machine as it was; both calls put the
// reason in error for the window's state toast.
#pragma once

#include <cstddef>

bool window_state_file_save(const char* path, char* error, size_t size);
bool window_state_file_load(const char* path, char* error, size_t size);
