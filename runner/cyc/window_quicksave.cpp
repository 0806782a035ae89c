// Quick save and load without a save-state format: refuse, say why.
#include "runner/cyc/window_quicksave.h"

#include <cstdio>

namespace {
constexpr const char* NOT_AVAILABLE = "save states are not available in this build";
}

bool window_state_file_save(const char*, char* error, size_t size) {
    std::snprintf(error, size, "%s", NOT_AVAILABLE);
    return false;
}

bool window_state_file_load(const char*, char* error, size_t size) {
    std::snprintf(error, size, "%s", NOT_AVAILABLE);
    return false;
}
