// Prints Dear ImGui's Japanese glyph ranges as a code point list for
// pyftsubset (--unicodes-file), so the shipped Japanese font holds exactly
// the characters the launcher asks the atlas for.
#include <imgui.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    ImFontAtlas atlas;
    for (const ImWchar* r = atlas.GetGlyphRangesJapanese(); r[0]; r += 2) std::fprintf(out, "%04X-%04X\n", r[0], r[1]);
    return std::fclose(out) == 0 ? 0 : 1;
}
