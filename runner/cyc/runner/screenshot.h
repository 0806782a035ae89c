// screenshot.h - native screenshots of the machine's 256 x 240 picture.
#pragma once

#include <cstddef>

// "<stem>_<frame %05ld><ext>": the stem is the path up to the last '.' after
// the last '/' or '\', the extension that '.' onwards, or ".png" without one.
void screenshot_name(char* buffer, size_t capacity, const char* path, long frame);

// Converts the current picture to RGB and writes it; false after printing
// "cannot write %s".
bool screenshot_write(const char* path);
