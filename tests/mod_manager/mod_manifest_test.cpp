// manifest.toml: the reader's accept and refuse cases as one table, the
// package checks in their order, and the value forms the manifest stores.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mod_manager/mod_package.h"
#include "mod_manager/mod_toml.h"
#include "mod_test_files.h"

namespace {

const char* kHead =
    "format_version = 1\n"
    "id = \"demo.pack\"\n"
    "version = \"1.0.0\"\n"
    "name = \"Demo\"\n"
    "[[target]]\n"
    "game_id = \"qoxeland-japan-fds\"\n"
    "rom_crc32 = \"0123abcd\"\n"
    "[[feature]]\n"
    "id = \"wide\"\n"
    "name = \"Wide\"\n";

// One table row: a label for the failure trace, the full file text, and the exact error string
// manifest_parse must leave.
struct ManifestCase {
    const char* what;
    std::string text;   // whole manifest
    const char* error;  // nullptr: parses
};

std::string with_head(const std::string& tail) { return kHead + tail; }
// A run of 40 copies of one character, the length is_hex40 checks; sha('a') passes as a digest,
// while sha('g') does not because g is not a hex digit.
std::string sha(char c) { return std::string(40, c); }

// Built once, on the first call, as a function-local static and then shared by reference; some
// rows use lambdas because they edit kHead in place rather than append to it.
const std::vector<ManifestCase>& manifest_cases() {
    static const std::vector<ManifestCase> cases = {
        {"minimal package", with_head(""), nullptr},
        {"CRLF lines", [] {
             std::string t;
             // Each LF becomes CRLF, and the row expects acceptance, so a CR before a line end
             // must not end up inside any value.
             for (char c : std::string(kHead)) t += c == '\n' ? std::string("\r\n") : std::string(1, c);
             return t;
         }(), nullptr},
        {"byte-order mark before the first key", "\xEF\xBB\xBF" + with_head(""),
         "invalid or unsupported manifest field '\xEF\xBB\xBF" "format_version' on line 1"},
        {"single-bracket header", with_head("[target]\n"), "invalid manifest line 11"},
        {"text after the closing brackets", with_head("[[feature]] x\n"), "invalid manifest line 11"},
        {"spaces inside the brackets", with_head("[[ feature ]]\nid = \"b\"\nname = \"B\"\n"), nullptr},
        {"unknown section", with_head("[[extras]]\n"), "unsupported manifest section [[extras]]"},
        {"choice before any option", with_head("[[option.choice]]\n"), "option.choice appears before option"},
        {"bare number as id", "id = 5\n", "invalid or unsupported manifest field 'id' on line 1"},
        {"format_version 2", "format_version = 2\n", "invalid or unsupported manifest field 'format_version' on line 1"},
        {"no format_version", std::string(kHead).substr(std::string(kHead).find('\n') + 1),
         "manifest is missing required package fields"},
        {"unknown top-level key", with_head("") + "colour = \"red\"\n",
         "invalid or unsupported manifest field 'colour' on line 11"},
        {"resolver must be declarative", "resolver = \"smart\"\n", "invalid or unsupported manifest field 'resolver' on line 1"},
        {"resolver and save_compatibility read", "resolver = \"declarative\"\nsave_compatibility = \"any\"\n" + with_head(""),
         nullptr},
        {"unknown escape", with_head("description = \"a\\qb\"\n"),
         "invalid or unsupported manifest field 'description' on line 11"},
        {"escaped closing quote", with_head("description = \"ab\\\"\n"),
         "invalid or unsupported manifest field 'description' on line 11"},
        {"empty exclusive_groups", with_head("exclusive_groups = []\n"),
         "invalid or unsupported manifest field 'exclusive_groups' on line 11"},
        {"trailing comma in exclusive_groups", with_head("exclusive_groups = [\"a\",]\n"),
         "invalid or unsupported manifest field 'exclusive_groups' on line 11"},
        {"upper-case target crc", [] {
             std::string t = kHead;
             // Only the case of the digits changes, and the row expects a refusal, so the target
             // CRC must be lowercase, as is_hex8 below also requires.
             t.replace(t.find("0123abcd"), 8, "0123ABCD");
             return t;
         }(), "manifest has an invalid target"},
        {"no target", "format_version = 1\nid = \"a\"\nversion = \"1\"\nname = \"A\"\n[[feature]]\nid = \"f\"\nname = \"F\"\n",
         "manifest is missing required package fields"},
        {"duplicate feature", with_head("[[feature]]\nid = \"wide\"\nname = \"Again\"\n"),
         "manifest has an invalid or duplicate feature"},
        {"feature id with upper case", with_head("[[feature]]\nid = \"Wide2\"\nname = \"W\"\n"),
         "manifest has an invalid or duplicate feature"},
        {"plugin before its feature", "[[plugin]]\nfeature = \"wide\"\nid = \"p\"\n", "plugin has an invalid feature or id"},
        {"empty plugin header ignored", with_head("[[plugin]]\n"), nullptr},
        {"plugin with half a condition", with_head("[[plugin]]\nfeature = \"wide\"\nid = \"p\"\nwhen_option = \"o\"\n"),
         "plugin condition requires both when_option and when_value"},
        {"plugin condition on an unknown option",
         with_head("[[plugin]]\nfeature = \"wide\"\nid = \"p\"\nwhen_option = \"o\"\nwhen_value = \"on\"\n"),
         "plugin condition references unknown option 'o'"},
        {"plugin condition value refused by the option",
         with_head("[[option]]\nfeature = \"wide\"\nid = \"o\"\nlabel = \"Mode\"\n"
                   "[[plugin]]\nfeature = \"wide\"\nid = \"p\"\nwhen_option = \"o\"\nwhen_value = \"on\"\n"),
         "Mode must be true or false"},
        {"option of an unknown feature", with_head("[[option]]\nfeature = \"nope\"\nid = \"o\"\nlabel = \"L\"\n"),
         "manifest has an invalid option"},
        {"duplicate option", with_head("[[option]]\nfeature = \"wide\"\nid = \"o\"\nlabel = \"L\"\n"
                                       "[[option]]\nfeature = \"wide\"\nid = \"o\"\nlabel = \"L\"\n"),
         "manifest has an invalid option"},
        {"integer default outside its range",
         with_head("[[option]]\nfeature = \"wide\"\nid = \"n\"\nlabel = \"Zoom\"\ntype = \"integer\"\ndefault = 7\n"),
         "Zoom is outside its allowed range"},
        {"choice option without choices",
         with_head("[[option]]\nfeature = \"wide\"\nid = \"c\"\nlabel = \"Pick\"\ntype = \"choice\"\ndefault = \"a\"\n"),
         "Pick has an unknown choice"},
        {"choice with an empty label",
         with_head("[[option]]\nfeature = \"wide\"\nid = \"c\"\nlabel = \"Pick\"\ntype = \"choice\"\ndefault = \"a\"\n"
                   "[[option.choice]]\nvalue = \"a\"\n"),
         "choice option has no valid choices"},
        {"unknown option type", with_head("[[option]]\ntype = \"text\"\n"),
         "invalid or unsupported manifest field 'type' on line 12"},
        {"external ROM size 0", with_head("[[external_rom]]\nsize = 0\n"),
         "invalid or unsupported manifest field 'size' on line 12"},
        {"external ROM without size",
         with_head("[[external_rom]]\nfeature = \"wide\"\nid = \"r\"\nlabel = \"R\"\nidentity = \"I\"\nformat = \"raw\"\n"
                   "normalized_sha1 = \"" + sha('a') + "\"\n"),
         "manifest has an invalid external ROM resource"},
        {"external ROM with a repeated digest",
         with_head("[[external_rom]]\nfeature = \"wide\"\nid = \"r\"\nlabel = \"R\"\nidentity = \"I\"\nformat = \"raw\"\n"
                   "size = 4\nnormalized_sha1 = [\"" + sha('a') + "\", \"" + sha('a') + "\"]\n"),
         "manifest has an invalid external ROM resource"},
        {"external ROM of an unknown format",
         with_head("[[external_rom]]\nfeature = \"wide\"\nid = \"r\"\nlabel = \"R\"\nidentity = \"I\"\nformat = \"snes\"\n"
                   "size = 4\nnormalized_sha1 = \"" + sha('a') + "\"\n"),
         "manifest has an invalid external ROM resource"},
        {"HD pack with a dot-dot directory", with_head("[[hd_pack]]\nfeature = \"wide\"\ndirectory = \"hd/../x\"\n"),
         "manifest has an invalid HD pack descriptor"},
        {"HD pack with a patch but no crc",
         with_head("[[hd_pack]]\nfeature = \"wide\"\ndirectory = \"hd\"\npatch = \"p.ips\"\n"),
         "manifest has an invalid HD pack descriptor"},
        {"HD pack with a doubled and trailing slash", with_head("[[hd_pack]]\nfeature = \"wide\"\ndirectory = \"hd//x/\"\n"),
         nullptr},
        {"two HD packs for one feature",
         with_head("[[hd_pack]]\nfeature = \"wide\"\ndirectory = \"a\"\n[[hd_pack]]\nfeature = \"wide\"\ndirectory = \"b\"\n"),
         "manifest has an invalid HD pack descriptor"},
        // A version names a folder: a NUL would cut the path at "1.0", a
        // separator or a dot element would lead out of the package folder.
        {"version with a NUL byte", [] {
             std::string t = kHead;
             // The length argument keeps the embedded NUL, where a plain literal would stop; five
             // bytes replace five, so the NUL is the only difference.
             t.replace(t.find("1.0.0"), 5, std::string("1.0\0x", 5));
             return t;
         }(), "manifest has an invalid version"},
        {"version with a control byte", [] {
             std::string t = kHead;
             // Four bytes, the last a control byte, replace the five of 1.0.0; the reader must
             // refuse this even though the version contains no separator.
             t.replace(t.find("1.0.0"), 5, "1.0\x1b");
             return t;
         }(), "manifest has an invalid version"},
        {"version that climbs out", [] {
             std::string t = kHead;
             // Three dot-dot elements joined by separators replace the version; like the single
             // dot-dot in the last row, this must be refused.
             t.replace(t.find("1.0.0"), 5, "../../..");
             return t;
         }(), "manifest has an invalid version"},
        {"a name of 4096 bytes", [] {
             std::string t = kHead;
             t.replace(t.find("\"Demo\""), 6, "\"" + std::string(4096, 'n') + "\"");
             return t;
         }(), nullptr},
        {"a name of 4097 bytes", [] {
             std::string t = kHead;
             t.replace(t.find("\"Demo\""), 6, "\"" + std::string(4097, 'n') + "\"");
             return t;
         }(), "invalid or unsupported manifest field 'name' on line 4"},
        {"256 features", [] {
             std::string t = kHead;
             // Adds f1 to f255, each a distinct valid id, after the head's wide feature: 256
             // sections, the highest count accepted.
             for (int i = 1; i < 256; ++i) t += "[[feature]]\nid = \"f" + std::to_string(i) + "\"\nname = \"F\"\n";
             return t;
         }(), nullptr},
        {"257 features", [] {
             std::string t = kHead;
             // One more pass than above makes 257 sections, so the refusal comes from the count
             // alone and not from any id.
             for (int i = 1; i < 257; ++i) t += "[[feature]]\nid = \"f" + std::to_string(i) + "\"\nname = \"F\"\n";
             return t;
         }(), "manifest declares more than 256 [[feature]] sections"},
        {"version of dot-dot", [] {
             std::string t = kHead;
             // A version of exactly two dots, refused as a folder name that would point at the
             // package's parent.
             t.replace(t.find("1.0.0"), 5, "..");
             return t;
         }(), "manifest has an invalid version"},
    };
    return cases;
}

TEST(ModManifest, AcceptsAndRefusesAsTabled) {
    // One scratch folder serves every row; each write below replaces manifest.toml rather than
    // adding a new file.
    ModScratch scratch;
    for (const ManifestCase& c : manifest_cases()) {
        // Names the failing row in gtest output, since all rows run inside one test.
        SCOPED_TRACE(c.what);
        const auto path = scratch.write("manifest.toml", c.text);
        // A fresh package for each row keeps sections parsed for one row out of the next.
        ModPackage package;
        std::string error;
        const bool ok = manifest_parse(path, &package, &error);
        if (c.error) {
            EXPECT_FALSE(ok);
            // The error is compared whole, so the wording and the line numbers are part of what is
            // checked.
            EXPECT_EQ(error, c.error);
        } else {
            // On an unexpected refusal, the reader's message is printed.
            EXPECT_TRUE(ok) << error;
        }
    }
}

TEST(ModManifest, AManifestOverOneMebibyteIsNotRead) {
    ModScratch scratch;
    // The tail alone is 1 << 20 = 1048576 comment characters, so the file with its head is over
    // the cap and the refusal can only come from size; the message carries the full path.
    const auto path = scratch.write("manifest.toml", with_head(std::string(1 << 20, '#')));
    ModPackage package;
    std::string error;
    EXPECT_FALSE(manifest_parse(path, &package, &error));
    EXPECT_EQ(error, "manifest is larger than 1 MiB: " + path.string());
}

TEST(ModManifest, MissingFileNamesThePath) {
    ModScratch scratch;
    ModPackage package;
    std::string error;
    // The scratch root exists but nothing was written to it, so the open fails and the message
    // ends with the exact path requested.
    EXPECT_FALSE(manifest_parse(scratch.root() / "none.toml", &package, &error));
    EXPECT_EQ(error, "cannot open manifest: " + (scratch.root() / "none.toml").string());
}

TEST(ModManifest, FillsThePackageModel) {
    ModScratch scratch;
    // The tail exercises escaped quotes, a # inside a quoted value followed by a real comment, a
    // spaced array, a signed integer default, a plugin gated on a choice option, an option with no
    // type, an external ROM with a single digest, and an HD pack.
    const auto path = scratch.write("manifest.toml", with_head(
        "description = \"a \\\"wide\\\" view # not a comment\"  # a comment\n"
        "group = \"Display\"\n"
        "exclusive_group = \"view\"\n"
        "exclusive_groups = [\"view\", \"b-side\" , \"c.d\"]\n"
        "default_enabled = true\n"
        "[[plugin]]\nfeature = \"wide\"\nid = \"demo.wide\"\nwhen_option = \"mode\"\nwhen_value = \"on\"\n"
        "[[option]]\nfeature = \"wide\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"on\"\n"
        "[[option.choice]]\nvalue = \"on\"\nlabel = \"On\"\n"
        "[[option.choice]]\nvalue = \"off\"\nlabel = \"Off\"\n"
        "[[option]]\nfeature = \"wide\"\nid = \"zoom\"\nlabel = \"Zoom\"\ntype = \"integer\"\n"
        "default = +7\nmin = -10\nmax = 10\n"
        "[[option]]\nfeature = \"wide\"\nid = \"hud\"\nlabel = \"HUD\"\ndefault = true\n"
        "[[external_rom]]\nfeature = \"wide\"\nid = \"owner\"\nlabel = \"Owner ROM\"\nidentity = \"Owner (J)\"\n"
        "format = \"nes\"\nsize = 40960\nrequired = false\nnormalized_sha1 = \"" + sha('b') + "\"\n"
        "[[hd_pack]]\nfeature = \"wide\"\ndirectory = \"hd\"\n"));
    ModPackage p;
    std::string error;
    // ASSERT stops the test here, so later lines never index an empty package.
    ASSERT_TRUE(manifest_parse(path, &p, &error)) << error;
    // Every section in the tail names feature wide, so no second feature is created.
    ASSERT_EQ(p.features.size(), 1u);
    const ModFeature& f = p.features[0];
    // Escapes are undone and the # inside the quotes is kept, while the one after the closing
    // quote starts a comment that is dropped.
    EXPECT_EQ(f.description, "a \"wide\" view # not a comment");
    EXPECT_EQ(f.group, "Display");
    // Spaces around the commas are trimmed, and view, named by both exclusive_group and
    // exclusive_groups, appears only once.
    EXPECT_EQ(f.exclusive_groups, (std::vector<std::string>{"view", "b-side", "c.d"}));
    EXPECT_TRUE(f.default_enabled);
    ASSERT_EQ(f.plugins.size(), 2u);   // the declared plugin, then the HD pack's
    EXPECT_EQ(f.plugins[0].id, "demo.wide");
    EXPECT_EQ(f.plugins[0].when_value, "on");
    // The HD pack section comes last in the text, yet its plugin is still attached to the feature,
    // with no condition.
    EXPECT_EQ(f.plugins[1].id, MOD_HD_PACK_PLUGIN);
    EXPECT_TRUE(f.plugins[1].when_option.empty());
    ASSERT_EQ(p.options.size(), 3u);
    // Both option.choice sections attach to the option just before them, mode.
    EXPECT_EQ(p.options[0].choices.size(), 2u);
    // The source wrote +7, and the stored default drops the sign; min keeps its negative value.
    EXPECT_EQ(p.options[1].default_value, "7");
    EXPECT_EQ(p.options[1].min, -10);
    // The hud option has no type key, and its true default is stored as text; the same boolean
    // rule produced the table's "Mode must be true or false" error.
    EXPECT_EQ(p.options[2].default_value, "true");
    ASSERT_EQ(p.external_roms.size(), 1u);
    // A single quoted digest is stored as a one-element list; the same field takes an array in the
    // table's repeated-digest row.
    EXPECT_EQ(p.external_roms[0].normalized_sha1, std::vector<std::string>{sha('b')});
    EXPECT_FALSE(p.external_roms[0].required);
    // The head's lowercase CRC is kept as written.
    EXPECT_EQ(p.targets[0].rom_crc32, "0123abcd");
}

TEST(ModText, IdentifiersAndPaths) {
    // Each row gives a string and the verdicts it expects from both predicates.
    struct Row {
        std::string text;
        bool identifier, safe_path;
    };
    // Identifiers refuse 97 characters, leading or trailing dots and upper case; safe paths refuse
    // empty text, dot elements, a leading slash, a colon, a backslash, NUL and tab, but accept
    // doubled and trailing slashes, like the accepted HD pack directory in the table.
    const std::vector<Row> rows = {
        {std::string(96, 'a'), true, true},
        {std::string(97, 'a'), false, true},
        {"a.b", true, true},
        {".a", false, true},
        {"a.", false, true},
        {"A", false, true},
        {"", false, false},
        {"a/./b", false, false},
        {"a/../b", false, false},
        {"/abs", false, false},
        {"c:x", false, false},
        {"a\\b", false, false},
        {"a//b/", false, true},
        {std::string("a\0b", 3), false, false},
        {"a\tb", false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(is_identifier(r.text), r.identifier);
        EXPECT_EQ(path_is_safe_relative(r.text), r.safe_path);
    }
    // is_hex8 accepts exactly eight lowercase hex digits.
    EXPECT_TRUE(is_hex8("0123abcd"));
    EXPECT_FALSE(is_hex8("0123ABCD"));
    EXPECT_FALSE(is_hex8("0123abc"));
    EXPECT_TRUE(is_hex40(sha('f')));
    EXPECT_FALSE(is_hex40(sha('g')));
}

TEST(ModOptionRules, TypesAndMessages) {
    ModOption integer;
    integer.label = "Zoom";
    integer.type = MOD_OPTION_INTEGER;
    integer.min = 0;
    integer.max = 10;
    // With min 0, max 10 and step 5, only 0, 5 and 10 fit; 7 lies inside the range but off the
    // grid, and still gets the range message.
    integer.step = 5;
    ModOption flag;
    // No type is set, so flag keeps the default type, which the rows show to be the boolean rule,
    // with true matched case-sensitively.
    flag.label = "HUD";
    ModOption pick;
    pick.label = "Pick";
    pick.type = MOD_OPTION_CHOICE;
    // Choices are matched on their value, on, not on their label, On.
    pick.choices = {{"on", "On"}};
    ModOption wide = integer;   // the step grid spans the whole 64-bit range without overflow
    wide.min = INT64_MIN;
    wide.max = INT64_MAX;
    // Step 1 across the whole signed range, so both extreme values below must be accepted.
    wide.step = 1;
    struct Row {
        const ModOption* option;
        const char* value;
        const char* error;   // nullptr: accepted
    };
    // Surrounding spaces are accepted, while text that is not a number gets the same range message
    // as a number outside the range.
    const std::vector<Row> rows = {
        {&integer, "5", nullptr},       {&integer, " 10 ", nullptr},
        {&integer, "7", "Zoom is outside its allowed range"},
        {&integer, "11", "Zoom is outside its allowed range"},
        {&integer, "five", "Zoom is outside its allowed range"},
        {&flag, "true", nullptr},       {&flag, "True", "HUD must be true or false"},
        {&pick, "on", nullptr},         {&pick, "On", "Pick has an unknown choice"},
        {&wide, "9223372036854775807", nullptr},
        {&wide, "-9223372036854775808", nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        std::string error;
        // The return value must be true exactly when the row expects no error.
        EXPECT_EQ(mod_option_check(*r.option, r.value, &error), r.error == nullptr);
        // An accepted value must leave the error empty.
        EXPECT_EQ(error, r.error ? r.error : "");
    }
    ModOption no_step = integer;
    // A zero step is refused even for 5, a value the step-5 option accepts; only the result is
    // checked, not the message.
    no_step.step = 0;
    std::string error;
    EXPECT_FALSE(mod_option_check(no_step, "5", &error));
}

}  // namespace
