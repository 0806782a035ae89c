// IPS, IPS32 and BPS: the records that extend, overlap and end early, and the
// refusals of patches that lie about sizes, offsets or checksums.
#include <gtest/gtest.h>

#include <cstdlib>

#include "launcher/core/launcher_patch.h"
#include "tests/launcher/patch_builders.h"

namespace {

// Outcome of one patch_apply call: the success flag and an owned copy of the output, left empty
// when the patch is refused.
struct applied {
    bool ok;
    bytes out;
};

// Runs patch_apply and copies its heap buffer into a vector before freeing it, so rows compare
// plain bytes; a refusal must also leave the output pointer at nullptr, which the else branch
// checks.
applied run_patch(const bytes& source, const bytes& patch) {
    uint8_t* out = nullptr;
    size_t size = 0;
    const bool ok = patch_apply(source.data(), source.size(), patch.data(), patch.size(), &out, &size);
    applied r{ok, {}};
    if (ok) r.out.assign(out, out + size);
    else EXPECT_EQ(out, nullptr);
    // Freed on both paths; std::free does nothing with the nullptr a refusal leaves.
    std::free(out);
    return r;
}

// Builds an IPS or IPS32 patch: the magic, then per record a big-endian offset of 3 or 4 bytes, a
// 2-byte length and the data, then EOF or EEOF unless terminator is false; e.g. ips(false, {{1,
// "XY"}}) gives PATCH, 00 00 01, 00 02, XY, EOF.
bytes ips(bool ips32, std::initializer_list<std::pair<uint64_t, std::string>> records, bool terminator = true) {
    bytes p = to_bytes(ips32 ? "IPS32" : "PATCH");
    for (const auto& [offset, data] : records) {
        put_be(&p, offset, ips32 ? 4 : 3);
        put_be(&p, data.size(), 2);
        p.insert(p.end(), data.begin(), data.end());
    }
    if (terminator) for (char c : std::string(ips32 ? "EEOF" : "EOF")) p.push_back(uint8_t(c));
    return p;
}

// Builds one IPS run record, marked by a zero length and followed by a 2-byte count and one fill
// byte; ips_run(2, 3, '*') on "abcdef" writes three stars at 2..4 for "ab***f".
bytes ips_run(uint64_t offset, uint16_t count, uint8_t value) {
    bytes p = to_bytes("PATCH");
    put_be(&p, offset, 3);
    put_be(&p, 0, 2);
    put_be(&p, count, 2);
    p.push_back(value);
    for (char c : std::string("EOF")) p.push_back(uint8_t(c));
    return p;
}

TEST(LauncherPatch, IpsRecords) {
    const bytes src = to_bytes("abcdef");
    struct row {
        const char* what;
        bytes patch;
        bool ok;
        std::string expected;
    } rows[] = {
        {"overwrite", ips(false, {{1, "XY"}}), true, "aXYdef"},
        {"past the end: zero gap", ips(false, {{8, "Z"}}), true, std::string("abcdef\0\0Z", 9)},
        {"no terminator", ips(false, {{0, "Q"}}, false), true, "Qbcdef"},
        {"bytes after EOF ignored, never truncates", [] { bytes p = ips(false, {{0, "Q"}}); p.push_back(1); return p; }(), true, "Qbcdef"},
        {"run", ips_run(2, 3, '*'), true, "ab***f"},
        {"run of 0 extends to its offset", ips_run(8, 0, '*'), true, std::string("abcdef\0\0", 8)},
        {"IPS32", ips(true, {{5, "!!"}}), true, "abcde!!"},
        {"truncated data", [] { bytes p = ips(false, {{0, "QQQQ"}}, false); p.resize(p.size() - 2); return p; }(), false, ""},
        {"truncated offset", to_bytes("PATCH\x00\x00\x01"), false, ""},
        {"wrong magic", to_bytes("PATCX\x00\x00\x00\x00\x01Q"), false, ""},
        {"too short", to_bytes("PATC"), false, ""},
        {"IPS32 offset beyond the output cap", ips(true, {{0xFFFFFF00u, "x"}}), false, ""},
    };
    // Each row runs on the same six-byte source, and refused rows compare only the flag because a
    // refusal yields no output; e.g. a record at offset 8 leaves bytes 6 and 7 zero before the Z.
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const applied a = run_patch(src, r.patch);
        ASSERT_EQ(a.ok, r.ok);
        if (r.ok) {
            EXPECT_EQ(std::string(a.out.begin(), a.out.end()), r.expected);
        }
    }
}

TEST(LauncherPatch, IpsOnEmptySourceBuildsFromRecords) {
    // An empty source is accepted: the records alone set the size, 10000 + 1 bytes for the last
    // record, and the untouched gap reads as zero.
    const applied a = run_patch({}, ips(false, {{0, "hello"}, {10000, "!"}}));
    ASSERT_TRUE(a.ok);
    ASSERT_EQ(a.out.size(), 10001u);   // grown past the first 4096-byte capacity
    EXPECT_EQ(std::string(a.out.begin(), a.out.begin() + 5), "hello");
    EXPECT_EQ(a.out[5000], 0);
    EXPECT_EQ(a.out[10000], '!');
}

TEST(LauncherPatch, BpsActions) {
    const bytes src = to_bytes("ABCDEFGH");
    bps_writer w;
    w.header(src.size(), 8);
    // In copy, the first argument picks the kind (2 reads the source, 3 reads the output written
    // so far, as the refusal rows name them), the second is the length and the third the position
    // or distance.
    w.source_read(4);           // ABCD
    w.target_read("xy");        // xy
    w.copy(2, 2, 6);            // GH from source position 6
    const applied a = run_patch(src, w.finish(src, to_bytes("ABCDxyGH")));
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(std::string(a.out.begin(), a.out.end()), "ABCDxyGH");

    // A target copy of distance 0 after one byte repeats that byte (the copy overlaps its output).
    bps_writer r;
    r.header(src.size(), 5);
    r.target_read("Z");
    r.copy(3, 4, 0);
    const applied run = run_patch(src, r.finish(src, to_bytes("ZZZZZ")));
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(std::string(run.out.begin(), run.out.end()), "ZZZZZ");
}

TEST(LauncherPatch, BpsRefusals) {
    const bytes src = to_bytes("ABCDEFGH");
    auto build = [&](auto actions, uint64_t target_size, const std::string& target) {
        bps_writer w;
        w.header(src.size(), target_size);
        actions(w);
        return w.finish(src, to_bytes(target));
    };
    // A baseline the decoder accepts, so each refusal below comes from its single change.
    const bytes good = build([](bps_writer& w) { w.source_read(8); }, 8, "ABCDEFGH");
    ASSERT_TRUE(run_patch(src, good).ok);

    bytes bad_patch_crc = good;
    // Flipping one bit past the magic leaves the patch's stored checksum stale.
    bad_patch_crc[5] ^= 1;
    // Pushes one raw byte into the action stream after the eight-byte source read, before finish
    // is called.
    bytes trailing = build([](bps_writer& w) { w.source_read(8); w.out.push_back(0x80); }, 8, "ABCDEFGH");
    struct row {
        const char* what;
        bytes source;
        bytes patch;
    } rows[] = {
        {"another source file", to_bytes("ABCDEFGX"), good},
        {"patch checksum", src, bad_patch_crc},
        {"target checksum", src, build([](bps_writer& w) { w.source_read(8); }, 8, "ABCDEFGX")},
        {"actions past the footer", src, trailing},
        {"target copy below 0", src, build([](bps_writer& w) { w.target_read("Z"); w.copy(3, 1, -1); w.source_read(6); }, 8, "ZZCDEFGH")},
        {"target copy of unwritten bytes", src, build([](bps_writer& w) { w.copy(3, 8, 0); }, 8, "AAAAAAAA")},
        {"source read beyond the source", src, build([](bps_writer& w) { w.source_read(9); }, 9, "ABCDEFGH?")},
        {"source copy beyond the source", src, build([](bps_writer& w) { w.copy(2, 2, 7); }, 2, "H?")},
        {"target larger than the cap", src, build([](bps_writer&) {}, PATCH_OUTPUT_MAX + 1, "")},
        {"magic only", src, to_bytes("BPS1")},
    };
    // Every row must be refused; SCOPED_TRACE names the row in any failure.
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_FALSE(run_patch(r.source, r.patch).ok);
    }
}

// A null source with a nonzero size, all inputs null, and a null output pointer are each refused.
TEST(LauncherPatch, MissingArgumentsRefused) {
    const bytes p = ips(false, {{0, "Q"}});
    uint8_t* out = nullptr;
    size_t size = 0;
    EXPECT_FALSE(patch_apply(nullptr, 4, p.data(), p.size(), &out, &size));
    EXPECT_FALSE(patch_apply(nullptr, 0, nullptr, 0, &out, &size));
    EXPECT_FALSE(patch_apply(nullptr, 0, p.data(), p.size(), nullptr, &size));
}

}  // namespace
