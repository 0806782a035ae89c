// Quick save and load: the save-state files of the window.
#include "runner/cyc/window/window_quicksave.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runner/cyc/runner/save_state.h"

// The toast says why a write failed, as the screenshot's does.
bool window_state_file_save(const char* path, char* error, size_t size) {
    errno = 0;
    if (state_save_file(path, error, size)) return true;
    const int reason = errno;
    if (reason && error && size && !std::strcmp(error, "cannot write the save state file")) {
        const size_t used = std::strlen(error);
        std::snprintf(error + used, size - used, ": %s", std::strerror(reason));
    }
    return false;
}

bool window_state_file_load(const char* path, char* error, size_t size) { return state_load_file(path, error, size); }
