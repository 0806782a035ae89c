// Quick save and load: the save-state files of the window.
#include "runner/cyc/window/window_quicksave.h"

#include "runner/cyc/runner/save_state.h"

bool window_state_file_save(const char* path, char* error, size_t size) { return state_save_file(path, error, size); }

bool window_state_file_load(const char* path, char* error, size_t size) { return state_load_file(path, error, size); }
