// palette.h - colour: the 512-entry RGB table computed from a model of the
// composite signal, and the conversion of a whole picture through it.
#pragma once

#include <cstdint>

// Index = (emphasis << 6) | colour as in ppu_picture; each entry is
// 0xFF000000 | R << 16 | G << 8 | B.
extern uint32_t rgb_palette[512];

struct rgb_frame {
    uint32_t pixels[240 * 256];
};
extern rgb_frame rgb_picture;

void ppu_build_palette();                  // fills rgb_palette; the machine does it once per process
inline void rgb_palette_build() { ppu_build_palette(); }
rgb_frame* machine_render_rgb();           // rgb_picture[i] = rgb_palette[ppu_picture[i] & 0x1FF]
