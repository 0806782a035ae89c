// Native screenshots.
#include "runner/cyc/runner/screenshot.h"

#include <cstdio>
#include <cstring>

#include "runner/cyc/machine/palette.h"
#include "runner/cyc/runner/png.h"

namespace {
constexpr int PICTURE_WIDTH = 256;
constexpr int PICTURE_HEIGHT = 240;
}  // namespace

void screenshot_name(char* buffer, size_t capacity, const char* path, long frame) {
    const char* last_sep = nullptr;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') last_sep = p;
    // Searching only after the last separator keeps a dot in a directory name from counting:
    // "a.b/shot" at frame 7 gives "a.b/shot_00007.png", while "out/run.bmp" gives
    // "out/run_00007.bmp".
    const char* dot = std::strrchr(last_sep ? last_sep : path, '.');
    const char* ext = dot ? dot : ".png";
    const int stem = dot ? int(dot - path) : int(std::strlen(path));
    std::snprintf(buffer, capacity, "%.*s_%05ld%s", stem, path, frame, ext);
}

bool screenshot_write(const char* path) {
    const rgb_frame* frame = machine_render_rgb();
    // The rendered RGB picture is written at the fixed 256 x 240 size; a failed write prints the
    // path and returns false.
    if (png_write(path, frame->pixels, PICTURE_WIDTH, PICTURE_HEIGHT)) return true;
    std::fprintf(stderr, "cannot write %s\n", path);
    return false;
}
