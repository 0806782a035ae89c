// The enhancement through the program: the stand-in game run headless with
// --widescreen gives wide frames whose extra columns come from the cache, a
// JSON log line per frame, and save states that continue identically.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "json_check.h"
#include "tests/support/test_dir.h"

namespace {

// Holds the child's exit status (-1 when it did not exit normally) and the full text it wrote to
// each stream.
struct run_result {
    int code;
    std::string out, err;
};

// An unopened stream yields an empty iterator range, so a missing file reads as an empty string
// rather than failing.
std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

run_result run(const std::string& dir, const std::string& args) {
    const std::string out = dir + "/stdout.txt", err = dir + "/stderr.txt";
    const std::string cmd = "cd " + dir + " && env -u TARVOLINE_FDS_HLE " + std::string(TARVOLINE_WS_EXE) + " " +
                            WS_GAME_FDS + " " + args + " >" + out + " 2>" + err;
    const int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
}

// Reads four bytes at `at` as a big-endian number; the caller must make sure `at + 3` is inside
// the string.
uint32_t be32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
           uint8_t(s[at + 3]);
}

// Our PNGs: 8-bit RGB, one zlib stream of stored blocks, filter 0 on every row.
struct picture {
    // The two sizes come from IHDR; `rgb` holds one 0xRRGGBB value per pixel, row by row.
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;
    uint32_t at(int x, int y) const { return rgb[size_t(y) * width + x]; }
};

// Skips the 8-byte signature and walks the chunks, each taking 12 bytes plus its data (length,
// type, data, CRC), with no CRC check. It keeps the IHDR size and joins every IDAT. The zlib
// stream is read only as stored blocks: after the 2-byte zlib header, each block has a flag byte
// (bit 0 marks the last), a little-endian LEN and an NLEN that is skipped. Data that is too short
// gives an empty picture, whose width of 0 makes the callers' size checks fail.
picture read_png(const std::string& path) {
    const std::string s = slurp(path);
    picture p;
    std::string idat;
    for (size_t at = 8; at + 12 <= s.size();) {
        const uint32_t length = be32(s, at);
        const std::string type = s.substr(at + 4, 4);
        if (type == "IHDR") {
            p.width = int(be32(s, at + 8));
            p.height = int(be32(s, at + 12));
        }
        if (type == "IDAT") idat += s.substr(at + 8, length);
        at += 12 + length;
    }
    std::string raw;
    for (size_t at = 2; at + 5 <= idat.size();) {
        const bool last = idat[at] & 1;
        // For example, bytes 0x2C 0x01 give n = 0x012C = 300.
        const size_t n = uint8_t(idat[at + 1]) | uint8_t(idat[at + 2]) << 8;
        raw += idat.substr(at + 5, n);
        at += 5 + n;
        if (last) break;
    }
    // Each row carries one filter byte before its three bytes per pixel, so a 426-wide row takes
    // 1279 bytes.
    const size_t stride = size_t(p.width) * 3 + 1;
    if (p.width <= 0 || raw.size() < stride * size_t(p.height)) return {};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            // The `+ 1` skips the row's filter byte, which is taken to be 0 with no check.
            const char* px = &raw[y * stride + 1 + size_t(x) * 3];
            p.rgb.push_back(uint32_t(uint8_t(px[0])) << 16 | uint32_t(uint8_t(px[1])) << 8 | uint8_t(px[2]));
        }
    return p;
}

// Splits on '\n'; a trailing newline adds no empty last line, so a 120-frame log gives exactly 120
// entries.
std::vector<std::string> lines(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Finds the first `"key":` and parses the digits that follow it; the `+ 3` skips the two quotes
// and the colon. A missing key returns -99999, which none of the checks expect.
long number_after(const std::string& text, const std::string& key) {
    const size_t at = text.find("\"" + key + "\":");
    return at == std::string::npos ? -99999 : std::atol(text.c_str() + at + key.size() + 3);
}

// 120 frames at 16:9 must yield a 426×240 PNG, a stdout line naming that width, and one JSON log
// line per frame.
TEST(WsProgram, WideFramesTakeTheirExtraColumnsFromTheCache) {
    const std::string d = test_scratch_dir("ws_wide");
    const run_result r = run(d, "--frames 120 --widescreen 16:9 --present-out wide.png --widescreen-log ws.log");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("present: width 426 (16:9)"), std::string::npos) << r.out;
    const picture p = read_png(d + "/wide.png");
    ASSERT_EQ(p.width, 426);
    ASSERT_EQ(p.height, 240);
    // Camera at 512 in an area 0..1536: the native frame at x 85, world X 427 at the left edge.
    const uint32_t sky = p.at(100, 100), ground = p.at(150, 220), brick = p.at(85 + 48 + 4, 165);
    // The three reference colours must differ, or the equality checks below could pass on a
    // picture of one colour.
    EXPECT_NE(ground, sky);
    EXPECT_NE(brick, sky);
    EXPECT_NE(brick, ground);
    EXPECT_EQ(p.at(0, 220), ground);           // world X 427: terrain, not a black bar
    // x 84 is the last picture column left of the native frame, on its bottom line.
    EXPECT_EQ(p.at(84, 239), ground);
    EXPECT_EQ(p.at(10, 165), brick);           // the brick of column 27 (world X 432..447)
    EXPECT_EQ(p.at(4, 165), sky);              // world X 431: column 26 has none
    // x 425 is world X 852, which lies past the native frame's right edge at picture x 340.
    EXPECT_EQ(p.at(425, 220), ground);         // right of the native frame
    // x 395 is world X 822, inside column 51. The next line's x 405 is world X 832, the start of
    // column 52.
    EXPECT_EQ(p.at(816 - 427 + 6, 165), brick);   // column 51 (world X 816..831)
    EXPECT_EQ(p.at(832 - 427, 165), sky);

    const std::vector<std::string> log = lines(slurp(d + "/ws.log"));
    ASSERT_EQ(log.size(), 120u);
    for (size_t i = 0; i < log.size(); ++i) ASSERT_EQ(json_error(log[i]), "") << "line " << i << ": " << log[i];
    const std::string& last = log.back();
    // Frames are counted from 0, so the 120th line is frame 119.
    EXPECT_EQ(number_after(last, "frame"), 119);
    EXPECT_EQ(number_after(last, "valid"), 1);
    EXPECT_EQ(number_after(last, "render_width"), 426);
    EXPECT_EQ(number_after(last, "native_x0"), 85);
    EXPECT_EQ(number_after(last, "area_end"), 1536);
    EXPECT_EQ(number_after(last, "mismatched_columns"), 0);
    EXPECT_GT(number_after(last, "verified_columns"), 0);
    EXPECT_GT(number_after(last, "wide_frames"), 0);
    EXPECT_EQ(number_after(last, "loaded"), 2);   // the enemy and the plant found by the cache
    EXPECT_NE(last.find("\"offset_errors\":[") , std::string::npos);
}

// Without --widescreen the picture keeps the native width of 256. The log is still written each
// frame, reporting the enhancement disabled, no seam samples and an empty enemy list.
TEST(WsProgram, WithoutTheOptionTheProgramStaysNative) {
    const std::string d = test_scratch_dir("ws_native");
    const run_result r = run(d, "--frames 60 --present-out native.png --widescreen-log ws.log");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_png(d + "/native.png").width, 256);
    const std::vector<std::string> log = lines(slurp(d + "/ws.log"));
    ASSERT_EQ(log.size(), 60u);
    EXPECT_EQ(json_error(log.back()), "");
    EXPECT_EQ(number_after(log.back(), "enabled"), 0);
    EXPECT_EQ(number_after(log.back(), "samples"), 0);
    EXPECT_NE(log.back().find("\"enemies\":[]"), std::string::npos);
}

TEST(WsProgram, ABadValueStopsTheStart) {
    const std::string d = test_scratch_dir("ws_bad");
    // Each bad argument must stop the program with exit code 2 and a stderr line of the form
    // "name: invalid value value". Splitting at the first space gives, for example, name
    // "--dev-hold" and value "2048:1".
    for (const char* args : {"--widescreen stock", "--widescreen-hud centered", "--dev-hold 2048:1"}) {
        SCOPED_TRACE(args);
        const run_result r = run(d, std::string("--frames 1 ") + args);
        EXPECT_EQ(r.code, 2);
        const std::string value = std::string(args).substr(std::string(args).find(' ') + 1);
        const std::string name = std::string(args).substr(0, std::string(args).find(' '));
        EXPECT_NE(r.err.find(name + ": invalid value " + value + "\n"), std::string::npos) << r.err;
    }
}

// The first run saves state after frame 110, and the second loads it and resumes at frame 111.
// Both runs go to frame 160 at 21:9, so their hash lines from 111 on must match and their final
// 560-wide PNGs must be byte-identical.
TEST(WsProgram, SaveStateContinuationIsIdenticalWithTheEnhancementOn) {
    const std::string d = test_scratch_dir("ws_state");
    const std::string common = "--frames 160 --widescreen 21:9 ";
    run_result r = run(d, common + "--hash-out whole.txt --present-out whole.png --save-state 110:s.st");
    ASSERT_EQ(r.code, 0) << r.err;
    r = run(d, common + "--hash-out resumed.txt --present-out resumed.png --load-state s.st");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("continuing at frame 111"), std::string::npos) << r.out;
    std::vector<std::string> whole = lines(slurp(d + "/whole.txt")), resumed = lines(slurp(d + "/resumed.txt"));
    std::vector<std::string> tail;
    for (const std::string& l : whole)
        if (std::atol(l.c_str()) >= 111) tail.push_back(l);
    // Frames 111 through 159 make 49 lines.
    ASSERT_EQ(tail.size(), 49u);
    EXPECT_EQ(resumed, tail);
    const std::string a = slurp(d + "/whole.png"), b = slurp(d + "/resumed.png");
    EXPECT_FALSE(a.empty());
    EXPECT_TRUE(a == b) << "the final wide pictures differ";
    EXPECT_EQ(read_png(d + "/resumed.png").width, 560);
}

}  // namespace
