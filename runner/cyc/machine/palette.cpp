// RGB palette from a model of the composite video signal, and the frame
// conversion through it.
#include "runner/cyc/machine/palette.h"

#include <cmath>

#include "runner/cyc/machine/ppu.h"

uint32_t rgb_palette[512];
rgb_frame rgb_picture;

namespace {

// Signal levels in volts by luma; black 0.518, white 1.962.
constexpr double LEVEL_LOW[4] = {0.350, 0.518, 0.962, 1.550};
constexpr double LEVEL_HIGH[4] = {1.094, 1.506, 1.962, 1.962};
constexpr double LEVEL_BLACK = 0.518;
constexpr double LEVEL_SPAN = 1.962 - 0.518;
constexpr double EMPHASIS_ATTENUATION = 0.746;

uint32_t palette_channel(double c) {
    if (c <= 0.0) return 0;
    if (c >= 1.0) return 255;
    return static_cast<uint32_t>(c * 255.0 + 0.5);
}

uint32_t palette_entry(unsigned i) {
    const unsigned hue = i & 0x0F;
    const unsigned luma = (i >> 4) & 3;
    double lo = LEVEL_LOW[luma];
    double hi = LEVEL_HIGH[luma];
    if (hue >= 14) {
        lo = hi = LEVEL_BLACK;
    } else if (hue == 0) {
        lo = hi;
    } else if (hue == 13) {
        hi = lo;
    }

    // Twelve samples of one colour-carrier period; each emphasis bit darkens
    // the half period in phase with its colour.
    double y = 0, u = 0, v = 0;
    for (unsigned j = 0; j < 12; j++) {
        double signal = ((hue + j) % 12 < 6) ? hi : lo;
        const bool attenuate = ((i & 0x40) && j % 12 < 6) || ((i & 0x80) && (j + 4) % 12 < 6) ||
                               ((i & 0x100) && (j + 8) % 12 < 6);
        if (attenuate) signal *= EMPHASIS_ATTENUATION;
        const double s = (signal - LEVEL_BLACK) / LEVEL_SPAN;
        const double angle = (j - 0.5) * M_PI / 6.0;
        y += s;
        u += s * std::cos(angle);
        v -= s * std::sin(angle);
    }
    y /= 12;
    u /= 6;
    v /= 6;

    const uint32_t r = palette_channel(y + 1.14 * v);
    const uint32_t g = palette_channel(y - 0.395 * u - 0.581 * v);
    const uint32_t b = palette_channel(y + 2.032 * u);
    return 0xFF000000u | r << 16 | g << 8 | b;
}

}  // namespace

void ppu_build_palette() {
    for (unsigned i = 0; i < 512; i++) rgb_palette[i] = palette_entry(i);
}

rgb_frame* machine_render_rgb() {
    for (int i = 0; i < 240 * 256; i++) rgb_picture.pixels[i] = rgb_palette[ppu_picture.pixels[i] & 0x1FF];
    return &rgb_picture;
}
