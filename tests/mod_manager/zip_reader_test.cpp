// The archive reader: the whole-file reader's limit, the central directory's
// checks, the path test, extraction, and archives made by Info-ZIP zip and
// Python's zipfile.
#include <gtest/gtest.h>

#include <fstream>

#include "archive_fixtures.h"
#include "mod_manager/mod_rom.h"
#include "mod_manager/zip_reader.h"

namespace fs = std::filesystem;

namespace {

// Runs only the central-directory parse and folds its outcome into one string, "ok" on success or
// the reader's message otherwise, so each table case compares a single value.
std::string directory_error(const bytes& archive) {
    std::vector<ZipEntry> entries;
    std::string error;
    if (zip_read_directory(archive, entries, &error)) return "ok";
    return error;
}

// Parses the directory, then extracts every entry into dest, and returns the first failing stage's
// message or "ok"; a directory failure returns before extraction is attempted.
std::string extract(const bytes& archive, const fs::path& dest) {
    std::vector<ZipEntry> entries;
    std::string error;
    if (!zip_read_directory(archive, entries, &error)) return error;
    if (!zip_extract_all(archive, entries, dest, &error)) return error;
    return "ok";
}

// Method 0 is stored and 8 is deflate, the ZIP method numbers. The other fields keep ZipItem's
// defaults, which later cases overwrite so that an archive disagrees with itself.
ZipItem file(const std::string& name, const std::string& text, uint16_t method = 0) {
    ZipItem item;
    item.name = name;
    item.data = bytes_of(text);
    item.method = method;
    return item;
}

}  // namespace

// Pins the boundary at MOD_FILE_LIMIT: a file of exactly the limit is read whole and one byte more
// is refused. A missing path and a directory each get their own message naming the path.
TEST(ReadFileLimited, SizesAndFailures) {
    ScratchDir dir("read_file_limited");
    const fs::path empty = dir.path / "empty", at_limit = dir.path / "at_limit", over = dir.path / "over";
    write_bytes(empty, {});
    for (const fs::path& p : {at_limit, over}) write_bytes(p, {});
    fs::resize_file(at_limit, MOD_FILE_LIMIT);  // sparse: cheap to make, read whole
    fs::resize_file(over, MOD_FILE_LIMIT + 1);

    // The buffer starts with one byte, so the empty file's result proves the buffer is replaced
    // rather than left as it was.
    bytes data{1};
    std::string error;
    EXPECT_TRUE(read_file_limited(empty, &data, &error));
    EXPECT_TRUE(data.empty());
    EXPECT_TRUE(read_file_limited(at_limit, &data, &error)) << error;
    EXPECT_EQ(data.size(), MOD_FILE_LIMIT);
    EXPECT_FALSE(read_file_limited(over, &data, &error));
    EXPECT_EQ(error, "archive is too large");
    EXPECT_FALSE(read_file_limited(dir.path / "missing", &data, &error));
    EXPECT_EQ(error, "cannot open " + (dir.path / "missing").string());
    EXPECT_FALSE(read_file_limited(dir.path, &data, &error));  // refused before it is read
    EXPECT_EQ(error, "cannot read " + dir.path.string() + ": not a regular file");
}

// Each case breaks one rule of the end record or the central directory and expects that rule's
// message. The one-entry archive "one" is 109 bytes: a 30-byte local header, the name "a.txt" and
// 1 data byte (36), a 46-byte central record plus the name (51), and the 22-byte end record.
TEST(ZipReadDirectory, EdgeTable) {
    ZipLayout one{{file("a.txt", "a")}};

    ZipLayout max_comment = one;
    // 65535 is the longest comment a 16-bit length can describe, so the end record 22 + 65535
    // bytes from the end must still be found.
    max_comment.comment = bytes(65535, 'c');
    ZipLayout long_comment = one;  // the end record sits one byte too far back
    long_comment.comment = bytes(65536, 'c');
    // The length field is forced to 0 because 65536 does not fit in its 16 bits.
    long_comment.comment_length = 0;

    ZipLayout too_many = one;
    // One more than the 4096 entries that EntriesAsRecorded reads without error.
    too_many.entry_count = 4097;
    ZipLayout past_end = one;
    past_end.directory_offset = 60;  // 60 + 51 > 109 bytes
    ZipLayout wraps = one;  // in 32-bit arithmetic offset + size would wrap to 35
    wraps.directory_offset = 0xFFFFFFF0;
    ZipLayout missing_record = one;
    // The count asks for a second record, which would begin at offset 87, where the end record
    // sits.
    missing_record.entry_count = 2;
    ZipLayout bad_signature = one;
    bad_signature.directory_offset = 0;  // a local header is not a central one

    ZipItem encrypted_odd = file("a", "a");
    // Flag bit 0 marks an encrypted ZIP entry; the expected message shows that encryption is
    // reported before the unknown method 99 is looked at.
    encrypted_odd.flags = 1;
    encrypted_odd.method = 99;
    ZipItem bzip2 = file("a", "a");
    // 12 is the ZIP method number for bzip2.
    bzip2.method = 12;

    ZipItem half = file("h", "");
    // Only the declared size is set, with no data. Two such entries sum to exactly 0x10000000
    // bytes and are accepted, while one byte more is refused, which puts the expanded-size limit
    // at that sum.
    half.uncompressed_size = 0x8000000;
    ZipItem half_and_one = half;
    half_and_one.uncompressed_size = 0x8000001;

    // The one central record claims a name running past the end of the data.
    bytes truncated_name = zip_build(one);
    // For the 109-byte "one", 109 - 22 - 46 - 5 = 36 is where the central record starts. Offsets
    // 28 and 29 hold its little-endian name length, set here to 0xFFFF.
    const size_t record = truncated_name.size() - 22 - 46 - 5;
    truncated_name[record + 28] = 0xFF;
    truncated_name[record + 29] = 0xFF;

    struct Case {
        const char* what;
        bytes archive;
        std::string result;
    } cases[] = {
        {"21 bytes", bytes(21, 0), "not a ZIP archive"},
        {"only an end record", zip_build({}), "ok"},
        {"no end record", bytes(100, 0), "ZIP end record is missing"},
        {"65535-byte comment", zip_build(max_comment), "ok"},
        {"end record beyond the comment window", zip_build(long_comment), "ZIP end record is missing"},
        {"4097 entries", zip_build(too_many), "ZIP central directory is invalid"},
        {"directory past the end", zip_build(past_end), "ZIP central directory is invalid"},
        {"directory offset near 4 GiB", zip_build(wraps), "ZIP central directory is invalid"},
        {"fewer records than counted", zip_build(missing_record), "ZIP entry record is invalid"},
        {"wrong record signature", zip_build(bad_signature), "ZIP entry record is invalid"},
        {"record name cut off", truncated_name, "ZIP entry name is truncated"},
        {"encrypted entry of an unknown method", zip_build({{encrypted_odd}}),
         "encrypted ZIP entries are not supported"},
        {"bzip2 entry", zip_build({{bzip2}}), "ZIP compression method is not supported"},
        {"unsafe name", zip_build({{file("ok", "x"), file("../x", "x")}}), "unsafe ZIP path: ../x"},
        {"unsafe backslash name", zip_build({{file("a\\..\\..\\x", "x")}}), "unsafe ZIP path: a/../../x"},
        {"expanded sizes reach the limit", zip_build({{half, half}}), "ok"},
        {"expanded sizes one byte past the limit", zip_build({{half, half_and_one}}),
         "expanded archive exceeds the size limit"},
    };
    // The case's description is printed with any mismatch, so a failing row can be identified.
    for (const Case& c : cases) EXPECT_EQ(directory_error(c.archive), c.result) << c.what;
}

// Backslashes in a name come back as slashes, a trailing slash marks a directory, and 23 is the
// length of "deflated text text text". The second half shows that 4096 entries are still accepted.
TEST(ZipReadDirectory, EntriesAsRecorded) {
    ZipItem deflated = file("dir\\sub\\x.txt", "deflated text text text", 8);
    ZipItem folder = file("d/", "");
    const bytes archive = zip_build({{file("manifest.toml", "id"), folder, deflated}});
    std::vector<ZipEntry> entries;
    // A null error pointer is passed; this call is expected to succeed.
    ASSERT_TRUE(zip_read_directory(archive, entries, nullptr));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "manifest.toml");
    EXPECT_EQ(entries[0].local_header_offset, 0u);
    EXPECT_TRUE(entries[1].is_directory);
    EXPECT_EQ(entries[1].name, "d/");
    EXPECT_EQ(entries[2].name, "dir/sub/x.txt");
    EXPECT_EQ(entries[2].method, 8);
    EXPECT_EQ(entries[2].uncompressed_size, 23u);
    EXPECT_FALSE(entries[2].is_directory);

    std::vector<ZipEntry> many;
    std::vector<ZipItem> items;
    for (int i = 0; i < 4096; ++i) items.push_back(file("f" + std::to_string(i), ""));
    EXPECT_TRUE(zip_read_directory(zip_build({items}), many, nullptr));
    EXPECT_EQ(many.size(), 4096u);
}

// Refused: names that climb out of the root, absolute or drive-letter paths, names whose last
// component is empty, "." or "..", the empty name, names longer than 512 bytes, and control bytes
// including NUL. Accepted: a ".." that stays inside ("a/../b"), a colon after a digit or after two
// letters, UTF-8, dots inside a component, and an interior backslash.
TEST(ZipNameIsSafe, NameTable) {
    const std::string n512(512, 'n');
    struct Case {
        std::string name;
        bool safe;
    } cases[] = {
        {"../x", false},      {"a/../../x", false}, {"/x", false},       {"\\x", false},
        {"C:x", false},       {"z:", false},        {"a/..", false},     {"./", false},
        {"a//", false},       {"a/", false},        {".", false},        {"..", false},
        {"a/.", false},       {"a/b/..", false},    {"", false},         {n512 + "n", false},
        {std::string("a\0b", 3), false},            {"a\x01" "b", false}, {"a\nb", false},
        {"a\x1f", false},
        {"a/../b", true},     {"a/./b", true},      {"a//b", true},      {"d", true},
        {n512, true},         {"1:x", true},        {"ab:c", true},       {"caf\xc3\xa9", true},
        {"..a/b..", true},    {"a\\b", true},
    };
    // The name is quoted so that an empty name or odd bytes show up in a failure message.
    for (const Case& c : cases) EXPECT_EQ(zip_name_is_safe(c.name), c.safe) << '"' << c.name << '"';
}

// Each case extracts into a fresh stage and checks both the message and what remains. Entries
// written before the failing one stay on disk, as the checksum case shows with "one" and "two".
TEST(ZipExtractAll, EntryFailuresAndPartialWrites) {
    ZipItem stored_mismatch = file("s", "abc");
    stored_mismatch.uncompressed_size = 4;  // the CRC of "abc" still matches the data
    ZipItem inflates_long = file("long", "abcdef", 8);
    // The 6-byte text inflates past the declared 5; the next item declares 7 for the same text.
    inflates_long.uncompressed_size = 5;
    ZipItem inflates_short = file("short", "abcdef", 8);
    inflates_short.uncompressed_size = 7;
    ZipItem bad_crc = file("third", "three");
    bad_crc.crc32 = 0x12345678;
    ZipItem payload_past_end = file("p", "abc");
    // Both sizes claim 4096 bytes, far more than the archive holds, so the payload range must fail
    // before any inflate or checksum.
    payload_past_end.compressed_size = payload_past_end.uncompressed_size = 4096;
    payload_past_end.crc32 = 0;

    ZipLayout bad_local{{file("a", "a")}};
    bad_local.items[0].local_extra = bytes(2, 0);
    bytes wrong_local = zip_build(bad_local);
    // Overwrites the first byte of the local header signature; the central record still points
    // there, so only extraction can fail.
    wrong_local[0] = 'X';

    struct Case {
        const char* what;
        bytes archive;
        std::string result;
        std::map<std::string, std::string> left;  // what the destination holds afterwards
    } cases[] = {
        {"stored sizes differ", zip_build({{stored_mismatch}}), "stored ZIP entry has inconsistent size", {}},
        {"stream longer than declared", zip_build({{inflates_long}}), "cannot inflate ZIP entry: long", {}},
        {"stream shorter than declared", zip_build({{inflates_short}}), "cannot inflate ZIP entry: short", {}},
        {"checksum of the third file", zip_build({{file("one", "1"), file("two", "2", 8), bad_crc}}),
         "ZIP entry checksum failed: third", {{"one", "1"}, {"two", "2"}}},
        {"local header signature", wrong_local, "ZIP local entry is invalid", {}},
        {"payload past the end", zip_build({{payload_past_end}}), "ZIP entry payload is invalid", {}},
        {"empty file, folders and backslashes",
         zip_build({{file("empty", ""), file("d/", ""), file("x\\y\\z.txt", "zz", 8)}}), "ok",
         {{"empty", ""}, {"d", "<dir>"}, {"x", "<dir>"}, {"x/y", "<dir>"}, {"x/y/z.txt", "zz"}}},
        {"a file where a folder must go", zip_build({{file("f", "1"), file("f/g", "2")}}),
         "cannot create archive parent directory: Not a directory", {{"f", "1"}}},
    };
    // A new ScratchDir per case keeps one case's leftovers out of the next case's snapshot.
    for (const Case& c : cases) {
        ScratchDir dir("extract");
        const fs::path dest = dir.path / "stage";
        EXPECT_EQ(extract(c.archive, dest), c.result) << c.what;
        EXPECT_EQ(folder_snapshot(dest), c.left) << c.what;
    }
}

// The 9-byte extra field is given to the local header through local_extra. The text comes out
// whole only if the payload offset is taken from the local header's own lengths.
TEST(ZipExtractAll, LocalHeaderDecidesWherePayloadStarts) {
    ZipLayout layout{{file("a.txt", "payload after a local extra field", 8)}};
    layout.items[0].local_extra = bytes(9, 0xEE);
    ScratchDir dir("local_extra");
    EXPECT_EQ(extract(zip_build(layout), dir.path / "stage"), "ok");
    EXPECT_EQ(folder_snapshot(dir.path / "stage"),
              (std::map<std::string, std::string>{{"a.txt", "payload after a local extra field"}}));
}

// A plain file stands where the stage's parent folder must go, so creating the stage fails with
// the system's message appended.
TEST(ZipExtractAll, StagingFolderThatCannotBeMade) {
    ScratchDir dir("no_stage");
    write_bytes(dir.path / "plain", {});
    EXPECT_EQ(extract(zip_build({{file("a", "a")}}), dir.path / "plain" / "stage"),
              "cannot create staging directory: Not a directory");
}

// Archives from Info-ZIP zip and Python's zipfile: each extracts to the tree
// its maker was given, or fails with the expected first message; nothing is
// ever written beside the destination.
TEST(ZipCorpus, GeneratedArchives) {
    // Each .zip file is paired with the first line of a .expect file and, for "ok", a .tree folder
    // holding the expected result.
    const fs::path dir = fs::path(ARCHIVE_CORPUS) / "zip";
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    int archives = 0;
    for (const auto& f : fs::directory_iterator(dir)) {
        if (f.path().extension() != ".zip") continue;
        const fs::path base = fs::path(f.path()).replace_extension();
        std::ifstream in(fs::path(base).concat(".expect"), std::ios::binary);
        std::string expectation;
        std::getline(in, expectation);
        const std::string name = base.filename().string();

        ScratchDir scratch("corpus");
        const fs::path dest = scratch.path / "stage";
        bytes archive;
        std::string error;
        // The corpus is loaded through read_file_limited, so every archive also passes the size
        // check.
        ASSERT_TRUE(read_file_limited(f.path(), &archive, &error)) << error;
        const std::string result = extract(archive, dest);
        if (expectation == "ok") {
            EXPECT_EQ(result, "ok") << name;
            EXPECT_EQ(folder_snapshot(dest), folder_snapshot(fs::path(base).concat(".tree"))) << name;
        } else if (expectation.rfind("error-prefix ", 0) == 0) {
            // 13 is the length of "error-prefix "; only the start of the result is compared, so
            // "error-prefix unsafe ZIP path: " accepts any message that begins "unsafe ZIP path:
            // ".
            EXPECT_EQ(result.substr(0, expectation.size() - 13), expectation.substr(13)) << name;
        } else {
            // Any other line must be "error " followed by the complete message.
            EXPECT_EQ("error " + result, expectation) << name;
        }
        // The stage is the only thing allowed in the scratch folder; anything else was written
        // outside the destination.
        for (const auto& e : fs::directory_iterator(scratch.path)) {
            EXPECT_EQ(e.path(), dest) << name << " wrote beside the destination";
        }
        // The stage may not exist after a failure. No entry reported by folder_snapshot may be
        // "<link>".
        if (fs::exists(dest)) {
            for (const auto& [rel, content] : folder_snapshot(dest)) {
                EXPECT_NE(content, "<link>") << name << ": " << rel;
            }
        }
        ++archives;
    }
    // Fails when no archive was found, so an empty corpus cannot pass without testing anything.
    EXPECT_GT(archives, 0) << "no archives in " << dir;
}
