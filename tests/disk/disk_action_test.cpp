// The disk-action controller over a fake drive, its status texts and the
// overlay's pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/cyc/disk/disk_action.h"

namespace {

// sides counts the disk's sides; inserted is the side in the drive, or -1 when it is empty; log
// records each eject and insert that succeeded.
struct fake_drive {
    int32_t sides = 2;
    int32_t inserted = 0;
    bool motor = false;
    bool writing = false;
    const char* save = nullptr;
    std::vector<std::string> log;
};

// Each callback turns user back into the fake_drive; eject refuses an empty drive and insert
// refuses a full drive or a side outside 0..sides-1, so a refused step leaves no log entry.
disk_action_ops fake_ops(fake_drive* d) {
    disk_action_ops ops{};
    ops.user = d;
    ops.current_side = [](void* u) { return static_cast<fake_drive*>(u)->inserted; };
    ops.side_count = [](void* u) { return static_cast<fake_drive*>(u)->sides; };
    ops.eject = [](void* u) {
        auto* drive = static_cast<fake_drive*>(u);
        if (drive->inserted < 0) return false;
        drive->log.push_back("eject " + std::to_string(drive->inserted));
        drive->inserted = -1;
        return true;
    };
    ops.insert = [](void* u, int32_t side) {
        auto* drive = static_cast<fake_drive*>(u);
        if (drive->inserted >= 0 || side < 0 || side >= drive->sides) return false;
        drive->log.push_back("insert " + std::to_string(side));
        drive->inserted = side;
        return true;
    };
    ops.motor_on = [](void* u) { return static_cast<fake_drive*>(u)->motor; };
    ops.writing = [](void* u) { return static_cast<fake_drive*>(u)->writing; };
    ops.save_text = [](void* u) { return static_cast<fake_drive*>(u)->save; };
    return ops;
}

// Ticks frames [from, to] at 1 ms per frame and returns the frames that acted.
std::vector<int32_t> tick(disk_action_ctl* c, int32_t from, int32_t to) {
    // The ms time equals the frame number, so one tick range drives both clocks.
    std::vector<int32_t> acted;
    for (int32_t f = from; f <= to; ++f)
        if (disk_action_tick(c, uint64_t(f), f)) acted.push_back(f);
    return acted;
}

}  // namespace

// The first press only peeks, with no drive change; a second press at frame 70 swaps: side 0 is
// ejected at once and side 1 goes in at frame 100, 30 frames later.
TEST(DiskAction, PeekThenSwap) {
    fake_drive d;
    const disk_action_ops ops = fake_ops(&d);
    disk_action_ctl c;
    disk_action_init(&c, &ops);
    EXPECT_EQ(disk_action_press(&c, 1000, 10), DISK_ACTION_PEEK);
    EXPECT_TRUE(d.log.empty());
    EXPECT_EQ(disk_action_press(&c, 2000, 70), DISK_ACTION_SWAP);
    EXPECT_EQ(d.log, std::vector<std::string>{"eject 0"});
    EXPECT_EQ(tick(&c, 71, 120), std::vector<int32_t>{100});
    EXPECT_EQ(d.inserted, 1);
    EXPECT_EQ(c.presses, 2u);
    EXPECT_EQ(c.peeks, 1u);
    EXPECT_EQ(c.swaps, 1u);
    EXPECT_EQ(c.inserts, 1u);
}

// The press at frame 12 moves the pending side from 1 to 2 and restarts the delay, so the insert
// lands at 12 + 30 = 42, and only one eject and one insert reach the drive.
TEST(DiskAction, QuickPressesStepThroughTheSides) {
    fake_drive d;
    d.sides = 4;
    const disk_action_ops ops = fake_ops(&d);
    disk_action_ctl c;
    disk_action_init(&c, &ops);
    EXPECT_EQ(disk_action_press(&c, 0, 0), DISK_ACTION_PEEK);
    EXPECT_EQ(disk_action_press(&c, 100, 6), DISK_ACTION_SWAP);
    EXPECT_EQ(c.pending_side, 1);
    EXPECT_EQ(disk_action_press(&c, 200, 12), DISK_ACTION_NEXT_SIDE);
    EXPECT_EQ(c.pending_side, 2);
    EXPECT_EQ(tick(&c, 13, 60), std::vector<int32_t>{42});
    EXPECT_EQ(d.log, (std::vector<std::string>{"eject 0", "insert 2"}));
}

// A press 3000 ms after the peek peeks again, while one 2999 ms after that counts as the second
// press and swaps.
TEST(DiskAction, WindowExpiry) {
    fake_drive d;
    const disk_action_ops ops = fake_ops(&d);
    disk_action_ctl c;
    disk_action_init(&c, &ops);
    EXPECT_EQ(disk_action_press(&c, 0, 0), DISK_ACTION_PEEK);
    EXPECT_EQ(disk_action_press(&c, 3000, 180), DISK_ACTION_PEEK);
    EXPECT_EQ(disk_action_press(&c, 5999, 300), DISK_ACTION_SWAP);
    disk_action_view v;
    EXPECT_TRUE(disk_action_status(&c, 100000, &v));  // pending keeps it shown
}

// While the drive writes, the swap is only queued: nothing happens through frame 50; the eject
// comes on the first tick after writing ends (51) and the insert 30 frames later at 81.
TEST(DiskAction, RequestDuringAWrite) {
    fake_drive d;
    d.writing = true;
    const disk_action_ops ops = fake_ops(&d);
    disk_action_ctl c;
    disk_action_init(&c, &ops);
    EXPECT_EQ(disk_action_request(&c, 0, 5, 1), DISK_ACTION_SWAP);
    EXPECT_EQ(c.waiting_for_write, 1);
    EXPECT_TRUE(tick(&c, 6, 50).empty());
    EXPECT_EQ(d.inserted, 0);
    d.writing = false;
    EXPECT_EQ(tick(&c, 51, 51), std::vector<int32_t>{51});  // the eject
    EXPECT_EQ(tick(&c, 52, 100), std::vector<int32_t>{81});
    EXPECT_EQ(d.log, (std::vector<std::string>{"eject 0", "insert 1"}));
}

// Asking for the side already in the drive returns 1 and does nothing; side 2 of a two-sided disk
// and -1 are refused with 0.
TEST(DiskAction, Requests) {
    fake_drive d;
    const disk_action_ops ops = fake_ops(&d);
    disk_action_ctl c;
    disk_action_init(&c, &ops);
    EXPECT_EQ(disk_action_request(&c, 0, 0, 0), 1);  // already in the drive
    EXPECT_TRUE(d.log.empty());
    EXPECT_EQ(disk_action_request(&c, 0, 0, 2), 0);
    EXPECT_EQ(disk_action_request(&c, 0, 0, -1), 0);
    EXPECT_EQ(disk_action_request(&c, 0, 0, 1), DISK_ACTION_SWAP);
    // The insert moves to frame 10 + 30 = 40, and it puts side 0 back.
    EXPECT_EQ(disk_action_request(&c, 0, 10, 0), 3);  // replaces the pending side, restarts the delay
    EXPECT_EQ(tick(&c, 1, 60), std::vector<int32_t>{40});
    EXPECT_EQ(d.inserted, 0);
    // An empty drive: the chosen side goes in after the delay.
    d.inserted = -1;
    // Into an empty drive the side goes in 30 frames after the request: 100 + 30 = 130.
    EXPECT_EQ(disk_action_request(&c, 0, 100, 1), DISK_ACTION_INSERT);
    EXPECT_EQ(tick(&c, 101, 140), std::vector<int32_t>{130});
}

// When the drive is found full at the insert, the tick acts on nothing and the pending side is
// cleared to -1.
TEST(DiskAction, PendingInsertDroppedWhenADiskArrived) {
    fake_drive d;
    const disk_action_ops ops = fake_ops(&d);
    disk_action_ctl c;
    disk_action_init(&c, &ops);
    disk_action_request(&c, 0, 0, 1);
    d.inserted = 0;  // something else put a disk in
    EXPECT_TRUE(tick(&c, 1, 40).empty());
    EXPECT_EQ(c.pending_side, -1);
}

// With every operation null the controller does nothing and its view reports no side and no save
// text.
TEST(DiskAction, MissingOperations) {
    disk_action_ops none{};
    disk_action_ctl c;
    disk_action_init(&c, &none);
    EXPECT_EQ(disk_action_press(&c, 0, 0), DISK_ACTION_NONE);
    EXPECT_EQ(disk_action_request(&c, 0, 0, 0), 0);
    EXPECT_EQ(disk_action_next_side(&c, 0), -1);
    disk_action_view v;
    EXPECT_FALSE(disk_action_status(&c, 0, &v));
    EXPECT_EQ(v.current_side, -1);
    EXPECT_EQ(v.target_side, -1);
    EXPECT_EQ(v.save_text, nullptr);
}

// Sides count two to a disk: side n is disk n / 2 + 1, A for even and B for odd, so side 3 is DISK
// 2 SIDE B; -1 is NO DISK.
TEST(DiskStatus, Labels) {
    const struct {
        int32_t side;
        const char* label;
    } rows[] = {{0, "DISK 1 SIDE A"}, {1, "DISK 1 SIDE B"}, {3, "DISK 2 SIDE B"}, {-1, "NO DISK"}};
    for (const auto& r : rows) {
        char out[24];
        disk_side_label(out, sizeof out, r.side);
        EXPECT_STREQ(out, r.label);
    }
}

// The button text names the key in the last line: an empty string or null gives DISK, anything
// else (F9, X) is used as it stands.
TEST(DiskStatus, Texts) {
    struct row {
        const char* name;
        disk_action_view v;
        const char* button;
        const char* line1;
        const char* line2;
    } rows[] = {
        {"one side, motor on", {1, 0, 0, 0, -1, 0, 1, 1, nullptr}, "",
         "DISK 1 SIDE A", "MOTOR ON\nDISK AGAIN: REINSERT DISK 1 SIDE A"},
        {"two sides, with save text", {1, 0, 0, 0, -1, 1, 2, 0, "SAVED F120"}, "F9",
         "DISK 1 SIDE A", "MOTOR OFF\nSAVE: SAVED F120\nF9 AGAIN: DISK 1 SIDE B"},
        {"pending", {1, 1, 0, -1, 1, 0, 2, 0, nullptr}, nullptr,
         "SWAPPING TO DISK 1 SIDE B", "DRIVE EMPTY\nDISK AGAIN: DISK 1 SIDE A"},
        {"waiting for the write", {1, 1, 1, 0, 1, 0, 2, 1, nullptr}, "X",
         "DISK 1 SIDE A", "WAITING FOR THE DISK WRITE\nTHEN SWAPPING TO DISK 1 SIDE B\nX AGAIN: DISK 1 SIDE A"},
        {"empty drive", {1, 0, 0, -1, -1, 0, 1, 0, nullptr}, "",
         "DRIVE EMPTY", "NO DISK IN THE DRIVE\nDISK AGAIN: DISK 1 SIDE A"},
    };
    // SCOPED_TRACE puts the row's name on any failure inside the loop.
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        char l1[64], l2[256];
        disk_status_text(&r.v, r.button, l1, sizeof l1, l2, sizeof l2);
        EXPECT_STREQ(l1, r.line1);
        EXPECT_STREQ(l2, r.line2);
    }
    // A short buffer keeps the parts that fit, cut at its end.
    const disk_action_view v = {1, 0, 0, 0, -1, 1, 2, 1, "SAVED F1"};
    char l1[8], l2[12];
    disk_status_text(&v, "", l1, sizeof l1, l2, sizeof l2);
    EXPECT_STREQ(l1, "DISK 1 ");
    EXPECT_STREQ(l2, "MOTOR ON\nSA");
}

namespace {

// The untouched background, so ascii can tell drawn pixels apart.
constexpr uint32_t BG = 0xFF102030;

// Each pixel of the cols x rows area at (x0, y0) becomes '.' when it is still BG and '#'
// otherwise; the area must lie inside the buffer.
std::vector<std::string> ascii(const std::vector<uint32_t>& px, int w, int x0, int y0, int cols, int rows) {
    std::vector<std::string> out;
    for (int y = y0; y < y0 + rows; ++y) {
        std::string line;
        for (int x = x0; x < x0 + cols; ++x) line += px[size_t(y * w + x)] == BG ? '.' : '#';
        out.push_back(line);
    }
    return out;
}

}  // namespace

TEST(Overlay, FontGlyphsAndAdvance) {
    const int w = 40, h = 10;
    std::vector<uint32_t> px(size_t(w * h), BG);
    // Glyphs are 3 x 5 with an advance of 4, so four characters from x = 1 end at 1 + 16 = 17; the
    // '%' leaves its cell blank, and the colour gets a full alpha byte.
    EXPECT_EQ(overlay_draw_text(px.data(), w, h, 1, 1, 1, 0x00FF00, "a%0/"), 17);
    EXPECT_EQ(ascii(px, w, 1, 1, 16, 5), (std::vector<std::string>{
                                              ".#......###...#.",
                                              "#.#.....#.#...#.",
                                              "###.....#.#..#..",
                                              "#.#.....#.#.#...",
                                              "#.#.....###.#...",
                                          }));
    EXPECT_EQ(px[size_t(1 * w + 2)], 0xFF00FF00u);  // opaque
    // Scale 2 fills 2x2 squares and advances 8; the buffer clips.
    std::vector<uint32_t> big(size_t(w * h), BG);
    // From x = 36 two characters at scale 2 end at 36 + 16 = 52, past the 40-pixel width; the
    // return is unclipped.
    EXPECT_EQ(overlay_draw_text(big.data(), w, h, 36, 2, 2, 0xFFFFFF, "-1"), 52);
    EXPECT_EQ(ascii(big, w, 36, 5, 4, 4), (std::vector<std::string>{"....", "####", "####", "...."}));
}

// The box colour 0x181820 is mixed 228/255 over the background: (0x80 x 27 + 0x18 x 228) / 255 =
// 35, 0x23, for red and green, and 0x2A for blue.
TEST(Overlay, BoxGeometryAndBlend) {
    const int w = 64, h = 40;
    std::vector<uint32_t> px(size_t(w * h), 0xFF808080);
    overlay_draw_box(px.data(), w, h, "AB", "C\nDE");
    // Three lines: width 4 x 2 + 7 = 15, left (64 - 15) / 2 = 24, rows 6..34.
    const uint32_t dark = 0xFF000000u | ((0x80 * 27 + 0x18 * 228) / 255) << 16 | ((0x80 * 27 + 0x18 * 228) / 255) << 8 |
                          ((0x80 * 27 + 0x20 * 228) / 255);
    EXPECT_EQ(px[size_t(7 * w + 24)], dark);
    EXPECT_EQ(px[size_t(7 * w + 38)], dark);
    EXPECT_EQ(px[size_t(7 * w + 39)], 0xFF808080u);
    EXPECT_EQ(px[size_t(7 * w + 23)], 0xFF808080u);
    EXPECT_EQ(px[size_t(35 * w + 30)], 0xFF808080u);
    EXPECT_EQ(px[size_t(6 * w + 24)], 0xFFFFD25Au);   // top rule
    EXPECT_EQ(px[size_t(34 * w + 38)], 0xFFFFD25Au);  // bottom rule at 8 x 3 + 10
    // The title in amber, the body in grey: 'A' has its top middle pixel set.
    EXPECT_EQ(px[size_t(10 * w + 29)], 0xFFFFD25Au);
    EXPECT_EQ(px[size_t(18 * w + 29)], 0xFFE6E6E6u);  // 'C' (34443): its top row starts in the middle
    EXPECT_EQ(px[size_t(18 * w + 28)], dark);
    // No lines: nothing drawn.
    std::vector<uint32_t> blank(size_t(w * h), 0xFF808080);
    // Empty and null texts both leave every pixel as it was.
    overlay_draw_box(blank.data(), w, h, "", "");
    overlay_draw_box(blank.data(), w, h, nullptr, nullptr);
    EXPECT_EQ(blank, std::vector<uint32_t>(size_t(w * h), 0xFF808080));
}
