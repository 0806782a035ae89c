// Save states on the whole machine: a state round-trips exactly, and a table
// of mutations of real states is refused with the right message while the
// machine stays exactly as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/file_replace.h"
#include "runner/cyc/machine/event_ring.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/machine/machine_state.h"
#include "runner/cyc/machine/ppu.h"
#include "runner/cyc/native/frame_runner.h"
#include "runner/cyc/runner/mod_state.h"
#include "runner/cyc/runner/save_state.h"
#include "state_fixture.h"

namespace {

// The host section ops that SetUp installs, so every state captured in these tests carries a HOST
// section; the HOST rows of the mutation table edit that section's bytes.
const host_section_ops runner_host = {host_state_save, host_state_load};

// Returns the empty string when state_apply succeeds, and otherwise the message it wrote into the
// 256-byte buffer. Every test compares this exact text, so a success reads as "".
std::string apply_error(const std::vector<uint8_t>& file) {
    char error[256] = "";
    return state_apply(file.data(), file.size(), error, sizeof error) ? "" : error;
}

// Writes the value's bytes in host byte order at byte offset `at`; for example, put_u16(d, 2, 263)
// overwrites bytes 2 and 3 of d.
void put_u16(std::vector<uint8_t>& d, size_t at, uint16_t v) { std::memcpy(&d[at], &v, 2); }
void put_u32(std::vector<uint8_t>& d, size_t at, uint32_t v) { std::memcpy(&d[at], &v, 4); }

// One table row: a label for SCOPED_TRACE, an edit applied to a fresh split of the saved state,
// and the exact refusal message state_apply must give.
struct Mutation {
    const char* what;
    std::function<void(state_parts&)> change;
    const char* message;
};

// Overwrites four bytes of the CART section's data at a byte offset, usually an offsetof into
// cart_state, so the section is edited as that struct's raw layout.
void change_cart(state_parts& p, size_t offset, uint32_t value) { put_u32(p.find("CART")->data, offset, value); }

// Each row starts from an unedited split of `saved`. The rows are grouped by the check that must
// catch them: the header, the section framing, section sizes and field ranges, TIME, Zapper,
// region and clock phase, disk sections and the host section.
const Mutation cartridge_mutations[] = {
    {"magic", [](state_parts& p) { p.header[0] = 'X'; }, "not a save state"},
    {"version 0", [](state_parts& p) { p.put32(8, 0); }, "save state of another version"},
    {"version 5", [](state_parts& p) { p.put32(8, 5); }, "save state of another version"},
    {"PRG hash", [](state_parts& p) { p.header[12] ^= 1; }, "save state of another program"},
    {"cartridge digest", [](state_parts& p) { p.header[16] ^= 1; }, "save state of another program"},
    {"layout hash", [](state_parts& p) { p.header[20] ^= 1; }, "save state of another build"},
    {"name CRC", [](state_parts& p) { p.header[24] ^= 1; }, "save state of another program"},
    {"END missing", [](state_parts& p) { p.sections.pop_back(); }, "truncated save state"},
    {"section length past the end",
     [](state_parts& p) {
         // Clearing keep_length makes the declared length the one set here rather than the data's
         // size, so this section claims to run far past the end of the file.
         p.find("PICB")->keep_length = false;
         p.find("PICB")->length = 0x7FFFFFFF;
     },
     "truncated save state"},
    {"trailing byte",
     [](state_parts& p) {
         // With keep_length cleared, END's head keeps its old length while the data grows by one
         // byte, so that byte lies outside every section.
         p.sections.back().data.push_back(0);  // after an "END " of length 0
         p.sections.back().keep_length = false;
     },
     "trailing bytes after the save state"},
    {"CPU one byte longer", [](state_parts& p) { p.find("CPU ")->data.push_back(0); },
     "save state sections do not match this machine"},
    {"HW one byte shorter", [](state_parts& p) { p.find("HW  ")->data.pop_back(); },
     "save state sections do not match this machine"},
    {"CART one byte shorter", [](state_parts& p) { p.find("CART")->data.pop_back(); },
     "save state sections do not match this machine"},
    {"PPU one byte longer", [](state_parts& p) { p.find("PPU ")->data.push_back(0); },
     "save state sections do not match this machine"},
    {"PICI shorter", [](state_parts& p) { p.find("PICI")->data.resize(100); },
     "save state sections do not match this machine"},
    {"PICL longer", [](state_parts& p) { p.find("PICL")->data.push_back(0); },
     "save state sections do not match this machine"},
    {"PICB empty", [](state_parts& p) { p.find("PICB")->data.clear(); },
     "save state sections do not match this machine"},
    {"APU one byte longer", [](state_parts& p) { p.find("APU ")->data.push_back(0); },
     "save state sections do not match this machine"},
    {"TRAC missing", [](state_parts& p) { p.find("TRAC")->tag = "XXXX"; },
     "save state sections do not match this machine"},
    {"CHRR on a CHR ROM cartridge", [](state_parts& p) { p.sections.insert(p.sections.begin(), {"CHRR", {1, 2}}); },
     "save state sections do not match this machine"},
    {"PRG size", [](state_parts& p) { change_cart(p, offsetof(cart_state, prg_size), 0x100000); },
     "save state sections do not match this machine"},
    {"CHR size", [](state_parts& p) { change_cart(p, offsetof(cart_state, chr_size), 0x100000); },
     "save state sections do not match this machine"},
    {"PRG RAM size", [](state_parts& p) { change_cart(p, offsetof(cart_state, prg_ram_size), 0x20000); },
     "save state sections do not match this machine"},
    {"mapper", [](state_parts& p) { put_u16(p.find("CART")->data, offsetof(cart_state, mapper), 4); },
     "save state sections do not match this machine"},
    {"header", [](state_parts& p) { p.find("CART")->data[offsetof(cart_state, header) + 20] ^= 1; },
     "save state sections do not match this machine"},
    {"PRG bank past the ROM", [](state_parts& p) { change_cart(p, offsetof(cart_state, prg_off) + 4, 0x00FFF000); },
     "save state sections do not match this machine"},
    {"CHR bank past the ROM", [](state_parts& p) { change_cart(p, offsetof(cart_state, chr_off) + 8, 0x0FFFFC00); },
     "save state sections do not match this machine"},
    {"mirroring", [](state_parts& p) { p.find("CART")->data[offsetof(cart_state, mirroring)] = 9; },
     "save state sections do not match this machine"},
    {"disk wave position", [](state_parts& p) {
         // The offset is the sum of the nested offsetofs (cart_state.regs, then board_regs.fds,
         // then fds_regs.wave_pos); the loader must reject 64 in that byte.
         p.find("CART")->data[offsetof(cart_state, regs) + offsetof(board_regs, fds) + offsetof(fds_regs, wave_pos)] = 64;
     },
     "save state sections do not match this machine"},
    {"MMC5 CHR mode 4", [](state_parts& p) {
         // Same nesting through board_regs.mmc5; a CHR mode value of 4 must be refused.
         p.find("CART")->data[offsetof(cart_state, regs) + offsetof(board_regs, mmc5) + offsetof(mmc5_regs, chr_mode)] = 4;
     },
     "save state sections do not match this machine"},
    {"MMC5 split cell past ExRAM", [](state_parts& p) {
         // Writes 960 as a two-byte value into the MMC5 nt field, which the row's label calls a
         // split cell past ExRAM.
         put_u16(p.find("CART")->data, offsetof(cart_state, regs) + offsetof(board_regs, mmc5) + offsetof(mmc5_regs, nt),
                 960);
     },
     "save state sections do not match this machine"},
    {"MMC5 pulse step 8", [](state_parts& p) {
         // Sets the MMC5 pulse step byte to 8, which the loader must refuse as out of range.
         p.find("CART")->data[offsetof(cart_state, regs) + offsetof(board_regs, mmc5) + offsetof(mmc5_regs, pulse_step)] =
             8;
     },
     "save state sections do not match this machine"},
    {"secondary OAM index", [](state_parts& p) { p.find("PPU ")->data[offsetof(ppu_state, oam2_addr)] = 32; },
     "save state sections do not match this machine"},
    {"fine X 8", [](state_parts& p) { p.find("PPU ")->data[offsetof(ppu_state, fine_x)] = 8; },
     "save state sections do not match this machine"},
    {"pulse step 8", [](state_parts& p) { p.find("APU ")->data[offsetof(apu_state, pulse2_step)] = 8; },
     "save state sections do not match this machine"},
    {"triangle step 32", [](state_parts& p) { p.find("APU ")->data[offsetof(apu_state, tri_step)] = 32; },
     "save state sections do not match this machine"},
    {"triangle level 16", [](state_parts& p) { p.find("APU ")->data[offsetof(apu_state, tri_out)] = 16; },
     "save state sections do not match this machine"},
    {"noise volume 16", [](state_parts& p) { p.find("APU ")->data[offsetof(apu_state, noise_env_vol)] = 16; },
     "save state sections do not match this machine"},
    {"DMC level 128", [](state_parts& p) { p.find("APU ")->data[offsetof(apu_state, dmc_level)] = 128; },
     "save state sections do not match this machine"},
    {"TIME absent", [](state_parts& p) { p.find("TIME")->tag = "XXXX"; }, "invalid CPU budget enhancement state"},
    {"extra lines off MMC3", [](state_parts& p) { put_u16(p.find("TIME")->data, 0, 10); },
     "invalid CPU budget enhancement state"},
    {"extra lines above 262", [](state_parts& p) { put_u16(p.find("TIME")->data, 2, 263); },
     "invalid CPU budget enhancement state"},
    {"extra line without active", [](state_parts& p) { put_u16(p.find("TIME")->data, 2, 5); },
     "invalid CPU budget enhancement state"},
    {"TIME padding", [](state_parts& p) { p.find("TIME")->data[7] = 1; }, "invalid CPU budget enhancement state"},
    {"Zapper in a version-2 file", [](state_parts& p) { p.sections.insert(p.sections.begin(), {"ZAPP", std::vector<uint8_t>(24)}); },
     "invalid Zapper state"},
    {"Zapper port 3",
     [](state_parts& p) {
         // Header byte 8 holds the version, as the "version 0" and "version 5" rows show. Setting
         // it to 3 admits a ZAPP section, whose bytes 16 to 19 are all 0xFF here and whose byte 20
         // holds the port number the label names.
         p.put32(8, 3);
         std::vector<uint8_t> z(24);
         z[16] = z[17] = z[18] = z[19] = 0xFF;
         z[20] = 3;
         p.sections.insert(p.sections.begin(), {"ZAPP", z});
     },
     "invalid Zapper state"},
    {"Zapper aim off screen on one axis",
     [](state_parts& p) {
         // Version 3 again, so only the aim is wrong: the section is refused because just one
         // coordinate is off screen.
         p.put32(8, 3);
         std::vector<uint8_t> z(24);
         z[16] = 10;  // x 10, y 240
         z[18] = 240;
         z[20] = 1;
         p.sections.insert(p.sections.begin(), {"ZAPP", z});
     },
     "invalid Zapper state"},
    {"version 3 without a Zapper", [](state_parts& p) { p.put32(8, 3); }, "invalid Zapper state"},
    {"PAL state", [](state_parts& p) {
         // Version 4 with a REGN section whose first byte is 1, which the label calls a PAL state;
         // it is refused with the region message.
         p.put32(8, 4);
         p.sections.insert(p.sections.begin(), {"REGN", {1, 0, 0, 0, 0, 0, 0, 0}});
     },
     "save state has incompatible region or invalid clock phase"},
    {"REGN in a version-2 file", [](state_parts& p) { p.sections.insert(p.sections.begin(), {"REGN", std::vector<uint8_t>(8)}); },
     "save state has incompatible region or invalid clock phase"},
    {"tick 12", [](state_parts& p) { p.find("HW  ")->data[offsetof(hw_state, tick)] = 12; },
     "save state has incompatible region or invalid clock phase"},
    {"alignment 4", [](state_parts& p) { p.find("HW  ")->data[offsetof(hw_state, align)] = 4; },
     "save state has incompatible region or invalid clock phase"},
    {"scanline 262", [](state_parts& p) { put_u16(p.find("PPU ")->data, offsetof(ppu_state, scanline), 262); },
     "save state has incompatible region or invalid clock phase"},
    {"dot 341", [](state_parts& p) { put_u16(p.find("PPU ")->data, offsetof(ppu_state, dot), 341); },
     "save state has incompatible region or invalid clock phase"},
    {"FDSM on a cartridge", [](state_parts& p) { p.sections.insert(p.sections.begin(), {"FDSM", std::vector<uint8_t>(96)}); },
     "save state of a disk program"},
    {"HOST missing", [](state_parts& p) { p.find("HOST")->tag = "XXXX"; },
     "save state's host section does not match this host"},
    {"HOST version 2", [](state_parts& p) { p.find("HOST")->data[0] = 2; },
     "save state's host section does not match this host"},
    {"HOST one byte longer", [](state_parts& p) { p.find("HOST")->data.push_back(0); },
     "save state's host section does not match this host"},
    {"HOST negative frame", [](state_parts& p) { p.find("HOST")->data[15] = 0x80; },
     "save state's host section does not match this host"},
    {"256 sections",
     [](state_parts& p) {
         while (p.sections.size() < 257) p.sections.insert(p.sections.begin(), {"PAD ", {}});
     },
     "truncated save state"},
};

// Every test starts three frames past `saved`, so a successful load visibly rewinds the machine
// and a refused one visibly leaves it alone.
struct SaveState : testing::Test {
    std::vector<uint8_t> saved;
    void SetUp() override {
        // A fatal assertion here ends SetUp, and gtest then skips the test body.
        ASSERT_TRUE(state_start_cartridge(RUNNER_BUSY_ROM));
        state_set_host_section(&runner_host);
        for (int i = 0; i < 20; ++i) run_frame();
        saved = state_capture();
        ASSERT_FALSE(saved.empty());
        for (int i = 0; i < 3; ++i) run_frame();  // the machine moves on from the saved one
    }
    // The host section pointer is global state shared with DiskSaveState and later tests, so it is
    // cleared after each test.
    void TearDown() override { state_set_host_section(nullptr); }
};

TEST_F(SaveState, LoadingGivesBackTheSavedMachineAndItRunsOnIdentically) {
    ASSERT_EQ(apply_error(saved), "");
    EXPECT_EQ(state_capture(), saved);
    // The frame counter is 20, not 23, because the capture followed the 20th frame.
    EXPECT_EQ(frame_counter, 20u);
    // Running one frame from the same loaded state twice must give identical captures, so nothing
    // outside the file steers the next frame.
    run_frame();
    const std::vector<uint8_t> once = state_capture();
    ASSERT_EQ(apply_error(saved), "");
    run_frame();
    EXPECT_EQ(state_capture(), once);
}

TEST_F(SaveState, EveryMutationIsRefusedAndChangesNothing) {
    // The refusals are compared against this post-SetUp capture, so any partial apply before a
    // refusal shows up as a difference.
    const std::vector<uint8_t> before = state_capture();
    for (const Mutation& m : cartridge_mutations) {
        SCOPED_TRACE(m.what);
        state_parts p = state_parts::split(saved);
        m.change(p);
        EXPECT_EQ(apply_error(p.join()), m.message);
        EXPECT_EQ(state_capture(), before);
    }
}

TEST_F(SaveState, EveryTruncationIsRefusedAndChangesNothing) {
    const std::vector<uint8_t> before = state_capture();
    // A 31-byte prefix is one byte short of the 32-byte header that section offsets start after.
    EXPECT_EQ(apply_error({saved.begin(), saved.begin() + 31}), "not a save state");
    // Cut inside each section head and inside each section's data.
    state_parts p = state_parts::split(saved);
    // Each section head is 8 bytes: the 4-byte tag and a 4-byte length. A section therefore takes
    // 8 + data size bytes, which is how offset advances below.
    size_t offset = 32;
    for (const state_part& s : p.sections) {
        SCOPED_TRACE(s.tag);
        // Two cuts per section: one inside the tag of its head, and one halfway through its data.
        for (size_t cut : {offset + 3, offset + 8 + s.data.size() / 2}) {
            // Cuts at or past the file's end are skipped. For an empty section the second cut
            // equals offset + 8, the end of a complete section, so it is skipped too; for example,
            // an empty section at offset 500 is cut only at 503.
            if (cut >= saved.size() || (s.data.empty() && cut > offset + 7)) continue;
            // The long cast gives the signed distance the iterator addition takes.
            EXPECT_EQ(apply_error({saved.begin(), saved.begin() + long(cut)}), "truncated save state");
        }
        offset += 8 + s.data.size();
    }
    EXPECT_EQ(state_capture(), before);
}

TEST_F(SaveState, SectionOrderDoesNotMatterAndTheFirstOfATagIsUsed) {
    state_parts p = state_parts::split(saved);
    // Swapping the first and sixth sections moves the CPU section away from the front, yet the
    // load must still reproduce `saved` byte for byte.
    std::swap(p.sections[0], p.sections[5]);  // "CPU " later in the file
    ASSERT_EQ(apply_error(p.join()), "");
    EXPECT_EQ(state_capture(), saved);

    state_parts twice = state_parts::split(saved);
    state_part first = *twice.find("CPU ");
    first.data[0] = 0x34;  // PC low byte
    first.data[1] = 0x92;
    // The altered CPU copy comes first and the original later; the PC read back as 0x9234 (low
    // byte 0x34, high byte 0x92) proves the first copy is used. MOD sections behave the other way,
    // as the mod test shows.
    twice.sections.insert(twice.sections.begin(), first);
    ASSERT_EQ(apply_error(twice.join()), "");
    EXPECT_EQ(cpu.pc, 0x9234);
}

TEST_F(SaveState, TwoHundredFiftyFiveSectionsAreAccepted) {
    state_parts p = state_parts::split(saved);
    while (p.sections.size() < 256) p.sections.insert(p.sections.begin(), {"PAD ", {}});
    EXPECT_EQ(apply_error(p.join()), "");
}

TEST_F(SaveState, ARefusedLoadRecordsTheRefusalAndALoadTheFrame) {
    state_parts p = state_parts::split(saved);
    p.header[0] = 'X';
    EXPECT_NE(apply_error(p.join()), "");
    event_rec e;
    // A refused load leaves an EV_STATE event with a = 2. A successful one leaves a = 1, b = the
    // restored frame (20) and c = the file's byte length.
    ASSERT_TRUE(event_ring_newest(&e));
    EXPECT_EQ(e.kind, EV_STATE);
    EXPECT_EQ(e.a, 2);
    ASSERT_EQ(apply_error(saved), "");
    ASSERT_TRUE(event_ring_newest(&e));
    EXPECT_EQ(e.a, 1);
    EXPECT_EQ(e.b, 20u);
    EXPECT_EQ(e.c, saved.size());
}

// Mod states travel with the file: a check refuses before anything changes,
// a load gets its blob or (null, 0).
struct mod_blob_log {
    // value is what save_blob writes; loaded holds the bytes last passed to load_blob; loads
    // counts load calls and resets counts the ones with null data; accept is what check_blob
    // answers.
    std::vector<uint8_t> value{1, 2, 3};
    std::vector<uint8_t> loaded;
    int loads = 0, resets = 0;
    bool accept = true;
} mod_log;

// Returns -1 when the buffer cannot hold the whole value, otherwise the number of bytes copied;
// for {1, 2, 3} that is 3.
int32_t save_blob(void* out, size_t capacity) {
    if (capacity < mod_log.value.size()) return -1;
    std::memcpy(out, mod_log.value.data(), mod_log.value.size());
    return int32_t(mod_log.value.size());
}
// A null pointer means reset; the expected call is (null, 0), which assigns an empty range so
// loaded becomes empty.
bool load_blob(const void* data, size_t length) {
    mod_log.loads += 1;
    if (!data) mod_log.resets += 1;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    mod_log.loaded.assign(bytes, bytes + length);
    return true;
}
bool check_blob(const void*, size_t) { return mod_log.accept; }
// Always reports failure, which state_serialize turns into the "does not fit" refusal.
int32_t save_too_much(void*, size_t) { return -1; }
bool load_nothing(const void*, size_t) { return true; }

TEST_F(SaveState, ModStatesTravelAndTheirChecksRefuseBeforeAnythingChanges) {
    ASSERT_EQ(mod_state_register("test.blob", save_blob, load_blob), 1);
    ASSERT_EQ(mod_state_set_check("test.blob", check_blob), 1);
    const std::vector<uint8_t> with_mod = state_capture();
    // Changing the value and running a frame makes the live mod state differ from the one in
    // with_mod, so the load's effect can be observed.
    mod_log.value = {9};
    run_frame();

    ASSERT_EQ(apply_error(with_mod), "");
    EXPECT_EQ(mod_log.loaded, (std::vector<uint8_t>{1, 2, 3}));

    const std::vector<uint8_t> before = state_capture();
    mod_log.accept = false;
    // The refusal must come from the check before any load callback runs, so the load count stays
    // unchanged.
    const int loads = mod_log.loads;
    EXPECT_EQ(apply_error(with_mod), "mod state 'test.blob' is incompatible; nothing loaded");
    EXPECT_EQ(mod_log.loads, loads);
    EXPECT_EQ(state_capture(), before);
    mod_log.accept = true;

    // A file without the section resets the state; the last of two sections wins.
    EXPECT_EQ(apply_error(saved), "");
    // `saved` was captured in SetUp before test.blob was registered, so it has no MOD section, and
    // this load gives the mod its first null reset.
    EXPECT_EQ(mod_log.resets, 1);
    state_parts p = state_parts::split(with_mod);
    state_part later = *p.find("MOD ");
    later.data.back() = 7;
    // Inserted just before END, the copy ending in 7 is the later of two MOD sections; the loaded
    // {1, 2, 7} shows the last one wins.
    p.sections.insert(p.sections.end() - 1, later);
    EXPECT_EQ(apply_error(p.join()), "");
    EXPECT_EQ(mod_log.loaded, (std::vector<uint8_t>{1, 2, 7}));

    // A state that does not fit fails the whole save.
    ASSERT_EQ(mod_state_register("test.blob", save_too_much, load_nothing), 1);
    uint8_t* data = nullptr;
    size_t length = 0;
    char error[256];
    EXPECT_FALSE(state_serialize(&data, &length, error, sizeof error));
    EXPECT_STREQ(error, "mod state 'test.blob' does not fit; nothing saved");
    ASSERT_EQ(mod_state_register("test.blob", save_blob, load_blob), 1);
}

TEST_F(SaveState, SaveFileReplacesAtomicallyAndLeavesTheOldFileOnFailure) {
    const std::string path = testing::TempDir() + "state_file.st";
    char error[256] = "";
    ASSERT_TRUE(state_save_file(path.c_str(), error, sizeof error)) << error;
    run_frame();
    ASSERT_TRUE(state_save_file(path.c_str(), error, sizeof error));
    const std::vector<uint8_t> second = state_read_file(path);
    EXPECT_EQ(second, state_capture());
    // fopen returns null when no temporary file is left next to the target after a successful
    // replace.
    EXPECT_FALSE(std::fopen((path + ".tmp").c_str(), "rb"));

    // TempDir is a directory, so saving onto it fails and loading from it is refused as not a
    // regular file.
    const std::string folder_target = testing::TempDir();  // a folder cannot be replaced by a file
    EXPECT_FALSE(state_save_file(folder_target.c_str(), error, sizeof error));
    EXPECT_STREQ(error, "cannot write the save state file");

    EXPECT_FALSE(state_load_file((path + ".missing").c_str(), error, sizeof error));
    EXPECT_STREQ(error, "no save state there");
    EXPECT_FALSE(state_load_file(folder_target.c_str(), error, sizeof error));
    EXPECT_STREQ(error, "cannot read the save state file: not a regular file");
    // /dev/zero is a character device, so it is refused by the regular-file check before anything
    // reads from it.
    EXPECT_FALSE(state_load_file("/dev/zero", error, sizeof error));
    EXPECT_STREQ(error, "cannot read the save state file: not a regular file");

    // The file reaches the disk before it replaces the old one.
    const std::vector<uint8_t> kept = state_read_file(path);
    // The injected fsync fails with EIO, which the save must report before replacing the target,
    // so the old contents stay as they were.
    file_replace_sys.fsync = [](int) { errno = EIO; return -1; };
    EXPECT_FALSE(state_save_file(path.c_str(), error, sizeof error));
    // The default ops are put back right after the failing save, so the load and remove that
    // follow use real system calls.
    file_replace_sys = file_replace_default_ops();
    EXPECT_STREQ(error, "cannot write the save state file");
    EXPECT_EQ(state_read_file(path), kept);
    // The kept file still loads and gives back the state of the second save.
    ASSERT_TRUE(state_load_file(path.c_str(), error, sizeof error)) << error;
    EXPECT_EQ(state_capture(), second);
    std::remove(path.c_str());
}

// The Disk System adds the drive and automation sections.
struct DiskSaveState : testing::Test {
    std::vector<uint8_t> saved;
    void SetUp() override {
        ASSERT_TRUE(state_start_disk());
        state_set_host_section(&runner_host);
        for (int i = 0; i < 30; ++i) run_frame();
        saved = state_capture();
        for (int i = 0; i < 3; ++i) run_frame();
    }
    void TearDown() override { state_set_host_section(nullptr); }
};

TEST_F(DiskSaveState, RoundTripsAndRefusesAnotherDisk) {
    const std::vector<uint8_t> before = state_capture();
    // These rows run against the disk state; offsets into FDSM follow the labels, with side data
    // starting at byte 96.
    const Mutation disk_mutations[] = {
        {"FDSM missing", [](state_parts& p) { p.find("FDSM")->tag = "XXXX"; },
         "save state of another disk image or FDS options"},
        {"FDSH one byte short", [](state_parts& p) { p.find("FDSH")->data.pop_back(); },
         "save state of another disk image or FDS options"},
        {"side CRC", [](state_parts& p) { p.find("FDSM")->data[96 + 4] ^= 1; },
         "save state of another disk image or FDS options"},
        {"side stream longer than the section", [](state_parts& p) { p.find("FDSM")->data[96 + 8 + 3] = 0x7F; },
         "save state of another disk image or FDS options"},
        {"inserted side past the last", [](state_parts& p) { p.find("FDSM")->data[24] = 9; },
         "save state of another disk image or FDS options"},
        {"PRG RAM bank past the RAM", [](state_parts& p) { change_cart(p, offsetof(cart_state, prg_off) + 28, 0x00FFF000); },
         "save state sections do not match this machine"},
    };
    for (const Mutation& m : disk_mutations) {
        SCOPED_TRACE(m.what);
        state_parts p = state_parts::split(saved);
        m.change(p);
        EXPECT_EQ(apply_error(p.join()), m.message);
        EXPECT_EQ(state_capture(), before);
    }
    ASSERT_EQ(apply_error(saved), "");
    // The drive counts stream generations on its own: a load moves it on rather than taking the saved one.
    state_parts now = state_parts::split(state_capture()), then = state_parts::split(saved);
    // Bytes 48 to 55 of FDSM are zeroed in both captures. Every other byte of every section must
    // then match, so apart from that field the load is exact.
    for (state_parts* p : {&now, &then}) std::memset(&p->find("FDSM")->data[48], 0, 8);
    EXPECT_EQ(now.join(), then.join());
}

}  // namespace
