// manifest.toml: a line reader for the TOML subset, the per-section key
// tables and the whole-package check that follows the last line.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <utility>

#include "mod_manager/mod_package.h"
#include "mod_manager/mod_toml.h"
#include "platform/file_read.h"

namespace {

// Reads a manifest into a ModPackage in two stages. manifest_parse splits the text into lines. A
// [[name]] line goes through finish_plugin and then enter_section, which appends an empty record
// and sets Reader::section. Each key = value line is matched in key_rules by section and key, and
// its value is stored into the last record of that section. Plugin sections wait in Reader until
// the end, then check_package validates the whole package, attaches plugins and HD-pack plugins to
// their features and checks option defaults and plugin conditions with mod_option_check.
enum class Section { top, target, feature, option, choice, plugin, external_rom, hd_pack };

// Holds the fields of one [[plugin]] section while it is read; a section with all four fields
// empty counts as absent, and finish_plugin drops it.
struct PendingPlugin {
    std::string feature, id, when_option, when_value;
    bool empty() const { return feature.empty() && id.empty() && when_option.empty() && when_value.empty(); }
};

// State shared by the line loop, enter_section, finish_plugin and the key setters: the package
// being filled, the section the next key belongs to, and the pending and finished plugins.
struct Reader {
    ModPackage* package;
    Section section = Section::top;
    PendingPlugin plugin;
    std::vector<PendingPlugin> plugins;   // attached to their features once all are read
    // features_indexed counts how many entries of package->features are already in
    // features_before, so each finish_plugin call only indexes the features added since the last
    // call and the total work stays linear.
    std::map<std::string, size_t> features_before;   // ids of the features read so far
    size_t features_indexed = 0;
};

// What one manifest may declare: a package from anyone must not cost the
// catalog load (at every start) more than a small, fixed amount.
constexpr size_t MANIFEST_TEXT_MAX = 4096;          // bytes in one string value
constexpr uint64_t MANIFEST_SIZE_MAX = 1ull << 20;  // bytes in the whole file
struct SectionLimit {
    const char* name;
    size_t max;
};
// The order here must match the counts array in enter_section entry by entry, since the two are
// paired by index.
constexpr SectionLimit section_limits[] = {{"target", 64},       {"feature", 256},     {"option", 1024},
                                           {"option.choice", 256}, {"plugin", 1024},   {"external_rom", 64},
                                           {"hd_pack", 64}};

// Value forms of the key tables; each stores into the current record and
// returns false when the value does not read or is refused.
bool read_text(std::string_view value, std::string* field) {
    std::string text;
    // The length is checked after parsing, so a 4096-byte value is stored and a 4097-byte one
    // fails the line; on failure the field is left unchanged.
    if (!toml_parse_string(value, &text) || text.size() > MANIFEST_TEXT_MAX) return false;
    *field = std::move(text);
    return true;
}

bool read_flag(std::string_view value, bool* field) { return toml_parse_bool(value, field); }

// Range and step are not checked here; mod_option_check applies them when the default and plugin
// conditions are checked.
bool read_number(std::string_view value, int64_t* field) { return toml_parse_int(value, field); }

using KeySetter = std::function<bool(Reader&, std::string_view)>;
// One accepted key; its setter runs only when both the open section and the key text match.
struct KeyRule {
    Section section;
    const char* key;
    KeySetter set;
};

// Each accessor calls back(), so it relies on enter_section having appended the record; a section
// value is only set right after its emplace_back, and option.choice is refused while there are no
// options.
ModTarget& target(Reader& r) { return r.package->targets.back(); }
ModFeature& feature(Reader& r) { return r.package->features.back(); }
ModOption& option(Reader& r) { return r.package->options.back(); }
ModOptionChoice& choice(Reader& r) { return r.package->options.back().choices.back(); }
ModExternalRom& rom(Reader& r) { return r.package->external_roms.back(); }
ModHdPack& hd_pack(Reader& r) { return r.package->hd_packs.back(); }

// Each macro expands to a capture-free lambda; the field expression names r, so it is evaluated at
// call time against the Reader passed in and reaches the current last record.
#define TEXT(sec, key, field) {sec, key, [](Reader& r, std::string_view v) { return read_text(v, &(field)); }}
#define FLAG(sec, key, field) {sec, key, [](Reader& r, std::string_view v) { return read_flag(v, &(field)); }}
#define NUMBER(sec, key, field) {sec, key, [](Reader& r, std::string_view v) { return read_number(v, &(field)); }}

// Built once on first use and searched linearly for every key line; a key repeated within one
// section overwrites the earlier value, since every setter assigns.
const std::vector<KeyRule>& key_rules() {
    static const std::vector<KeyRule> rules = {
        {Section::top, "format_version",
         [](Reader& r, std::string_view v) {
             int64_t n = 0;
             // Only format version 1 is accepted; any other number, or a value that is not an
             // integer, fails the line.
             if (!toml_parse_int(v, &n) || n != 1) return false;
             r.package->format_version = 1;
             return true;
         }},
        TEXT(Section::top, "id", r.package->id),
        TEXT(Section::top, "version", r.package->version),
        TEXT(Section::top, "name", r.package->name),
        TEXT(Section::top, "author", r.package->author),
        TEXT(Section::top, "description", r.package->description),
        TEXT(Section::top, "license", r.package->license),
        {Section::top, "resolver",
         [](Reader&, std::string_view v) {
             std::string text;
             // The resolver must be the string declarative; it is checked, but nothing is stored.
             return toml_parse_string(v, &text) && text == "declarative";
         }},
        {Section::top, "save_compatibility",
         [](Reader&, std::string_view v) {
             // Any string is accepted for save_compatibility, and its value is dropped.
             std::string ignored;
             return toml_parse_string(v, &ignored);
         }},
        TEXT(Section::target, "game_id", target(r).game_id),
        TEXT(Section::target, "rom_crc32", target(r).rom_crc32),
        TEXT(Section::feature, "id", feature(r).id),
        TEXT(Section::feature, "name", feature(r).name),
        TEXT(Section::feature, "description", feature(r).description),
        TEXT(Section::feature, "group", feature(r).group),
        TEXT(Section::feature, "exclusive_group", feature(r).exclusive_group),
        {Section::feature, "exclusive_groups",
         [](Reader& r, std::string_view v) {
             std::vector<std::string> list;
             // At most 64 group names, each no longer than a text value; check_package tests
             // whether they are identifiers.
             if (!toml_parse_string_array(v, &list) || list.size() > 64) return false;
             for (const std::string& g : list)
                 if (g.size() > MANIFEST_TEXT_MAX) return false;
             feature(r).exclusive_groups = std::move(list);
             return true;
         }},
        FLAG(Section::feature, "default_enabled", feature(r).default_enabled),
        FLAG(Section::feature, "camera_controls", feature(r).camera_controls),
        TEXT(Section::option, "feature", option(r).feature),
        TEXT(Section::option, "id", option(r).id),
        TEXT(Section::option, "label", option(r).label),
        TEXT(Section::option, "description", option(r).description),
        TEXT(Section::option, "group", option(r).group),
        {Section::option, "type",
         [](Reader& r, std::string_view v) {
             std::string text;
             if (!toml_parse_string(v, &text)) return false;
             // The type may come before or after the default and choices, because the default is
             // only checked against it in check_package.
             if (text == "boolean") option(r).type = MOD_OPTION_BOOLEAN;
             else if (text == "choice") option(r).type = MOD_OPTION_CHOICE;
             else if (text == "integer") option(r).type = MOD_OPTION_INTEGER;
             else return false;
             return true;
         }},
        {Section::option, "default",
         [](Reader& r, std::string_view v) {
             std::string text;
             bool flag = false;
             int64_t number = 0;
             // A default keeps a text form whatever its TOML type. It is tried as a string, then a
             // boolean, then an integer, so default = true stores "true" and default = 3 stores
             // "3".
             if (toml_parse_string(v, &text)) option(r).default_value = std::move(text);
             else if (toml_parse_bool(v, &flag)) option(r).default_value = flag ? "true" : "false";
             else if (toml_parse_int(v, &number)) option(r).default_value = std::to_string(number);
             else return false;
             return true;
         }},
        NUMBER(Section::option, "min", option(r).min),
        NUMBER(Section::option, "max", option(r).max),
        NUMBER(Section::option, "step", option(r).step),
        TEXT(Section::choice, "value", choice(r).value),
        TEXT(Section::choice, "label", choice(r).label),
        TEXT(Section::plugin, "feature", r.plugin.feature),
        TEXT(Section::plugin, "id", r.plugin.id),
        TEXT(Section::plugin, "when_option", r.plugin.when_option),
        TEXT(Section::plugin, "when_value", r.plugin.when_value),
        TEXT(Section::external_rom, "feature", rom(r).feature),
        TEXT(Section::external_rom, "id", rom(r).id),
        TEXT(Section::external_rom, "label", rom(r).label),
        TEXT(Section::external_rom, "description", rom(r).description),
        TEXT(Section::external_rom, "format", rom(r).format),
        TEXT(Section::external_rom, "identity", rom(r).identity),
        {Section::external_rom, "normalized_sha1",
         [](Reader& r, std::string_view v) {
             std::string one;
             std::vector<std::string> list;
             // A single string becomes a one-element list. An array may hold up to 64 digests,
             // whose form and uniqueness check_package tests.
             if (toml_parse_string(v, &one)) list.push_back(std::move(one));
             else if (!toml_parse_string_array(v, &list) || list.size() > 64) return false;
             rom(r).normalized_sha1 = std::move(list);
             return true;
         }},
        {Section::external_rom, "size",
         [](Reader& r, std::string_view v) {
             int64_t n = 0;
             // Zero and negative sizes are refused here, so the size != 0 test in check_package
             // only catches a ROM section that never set size.
             if (!toml_parse_int(v, &n) || n <= 0) return false;
             rom(r).size = n;
             return true;
         }},
        FLAG(Section::external_rom, "required", rom(r).required),
        TEXT(Section::hd_pack, "feature", hd_pack(r).feature),
        TEXT(Section::hd_pack, "directory", hd_pack(r).directory),
        TEXT(Section::hd_pack, "patch", hd_pack(r).patch),
        TEXT(Section::hd_pack, "patched_rom_crc32", hd_pack(r).patched_rom_crc32),
    };
    return rules;
}

#undef TEXT
#undef FLAG
#undef NUMBER

// Stores the message when error is given and always returns false, so callers can return fail(...)
// directly.
bool fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

// A [[plugin]] section is complete at the next header or the end of the
// file; it joins its feature in check_package.
bool finish_plugin(Reader& r, std::string* error) {
    // An empty pending plugin means no [[plugin]] was open or it set no keys; either case is
    // skipped without error.
    if (r.plugin.empty()) return true;
    // Its feature must come before it in the file.
    for (; r.features_indexed < r.package->features.size(); ++r.features_indexed)
        r.features_before.emplace(r.package->features[r.features_indexed].id, r.features_indexed);
    // The new features are indexed first, so the lookup sees every feature above this plugin and
    // none below it. A plugin naming a later feature fails here.
    if (!r.features_before.count(r.plugin.feature) || !is_identifier(r.plugin.id))
        return fail(error, "plugin has an invalid feature or id");
    // The condition keys come as a pair: exactly one of them set is an error, and neither set
    // means unconditional.
    if (r.plugin.when_option.empty() != r.plugin.when_value.empty())
        return fail(error, "plugin condition requires both when_option and when_value");
    r.plugins.push_back(std::move(r.plugin));
    // Resetting after the move leaves the pending plugin empty for the next section and for the
    // final finish_plugin call.
    r.plugin = {};
    return true;
}

// Opens a [[name]] section: checks its count limit, then appends a default record and sets the
// section that later keys are matched in.
bool enter_section(Reader& r, const std::string& name, std::string* error) {
    ModPackage& p = *r.package;
    // The option.choice count is that of the last option only, so its cap of 256 applies per
    // option. The plugin count covers finished plugins, and the previous one is already among them
    // because finish_plugin runs before this.
    const size_t counts[] = {p.targets.size(), p.features.size(), p.options.size(),
                             p.options.empty() ? 0 : p.options.back().choices.size(), r.plugins.size(),
                             p.external_roms.size(), p.hd_packs.size()};
    // The count is taken before appending, so with a cap of 64 the 64th [[target]] is accepted and
    // the 65th fails.
    for (size_t i = 0; i < std::size(section_limits); ++i)
        if (name == section_limits[i].name && counts[i] >= section_limits[i].max)
            return fail(error, "manifest declares more than " + std::to_string(section_limits[i].max) + " [[" + name +
                                   "]] sections");
    if (name == "target") {
        p.targets.emplace_back();
        r.section = Section::target;
    } else if (name == "feature") {
        p.features.emplace_back();
        r.section = Section::feature;
    } else if (name == "option") {
        p.options.emplace_back();
        r.section = Section::option;
    } else if (name == "option.choice") {
        // Choices attach to the most recent [[option]], so one that appears before any option has
        // no owner.
        if (p.options.empty()) return fail(error, "option.choice appears before option");
        p.options.back().choices.emplace_back();
        r.section = Section::choice;
    } else if (name == "plugin") {
        // No record is appended here; keys fill Reader::plugin instead.
        r.section = Section::plugin;
    } else if (name == "external_rom") {
        p.external_roms.emplace_back();
        r.section = Section::external_rom;
    } else if (name == "hd_pack") {
        p.hd_packs.emplace_back();
        r.section = Section::hd_pack;
    } else {
        return fail(error, "unsupported manifest section [[" + name + "]]");
    }
    return true;
}

// Runs after the last line. Features are indexed before anything refers to them, and plugins and
// HD packs are attached before plugin conditions are checked against the options.
bool check_package(ModPackage& p, std::vector<PendingPlugin>& plugins, std::string* error) {
    if (p.format_version != 1 || !is_identifier(p.id) || p.version.empty() || p.name.empty() || p.targets.empty() ||
        p.features.empty())
        return fail(error, "manifest is missing required package fields");
    // The version names the package's folder: a separator, a dot element or a
    // control byte (a NUL cuts the path) would put it somewhere else.
    if (!is_safe_folder_name(p.version)) return fail(error, "manifest has an invalid version");
    // Every target needs a non-empty game id and a CRC-32 that is_hex8 accepts.
    for (const ModTarget& t : p.targets)
        if (t.game_id.empty() || !is_hex8(t.rom_crc32)) return fail(error, "manifest has an invalid target");

    // Every reference is looked up in a map: lookups stay linear in the manifest's size.
    std::map<std::string, size_t> feature_index;
    for (size_t i = 0; i < p.features.size(); ++i) {
        const ModFeature& f = p.features[i];
        bool ok = is_identifier(f.id) && !f.name.empty() && (f.exclusive_group.empty() || is_identifier(f.exclusive_group));
        for (const std::string& g : f.exclusive_groups) ok = ok && is_identifier(g);
        // emplace fails on a repeated id, so a second feature with the same id is refused.
        if (!ok || !feature_index.emplace(f.id, i).second) return fail(error, "manifest has an invalid or duplicate feature");
    }
    const auto has_feature = [&](const std::string& id) { return feature_index.count(id) != 0; };
    for (PendingPlugin& plugin : plugins) {
        const auto owner = feature_index.find(plugin.feature);
        if (owner == feature_index.end()) return fail(error, "plugin has an invalid feature or id");
        // Plugins reach their feature in file order, with their strings moved out of the pending
        // list.
        p.features[owner->second].plugins.push_back(
            {std::move(plugin.id), std::move(plugin.when_option), std::move(plugin.when_value)});
    }

    std::set<std::string> rom_ids;
    // Each external ROM needs at least one digest, all well formed and distinct within that ROM,
    // plus an existing feature, a known format and a non-empty label and identity. ROM ids must be
    // unique across the package.
    for (const ModExternalRom& e : p.external_roms) {
        std::set<std::string> digests;
        bool ok = !e.normalized_sha1.empty();
        for (const std::string& d : e.normalized_sha1) ok = ok && is_hex40(d) && digests.insert(d).second;
        ok = ok && has_feature(e.feature) && is_identifier(e.id) && !e.label.empty() && !e.identity.empty() &&
             e.size != 0 && (e.format == "raw" || e.format == "n64" || e.format == "nes");
        if (!ok || !rom_ids.insert(e.id).second) return fail(error, "manifest has an invalid external ROM resource");
    }

    std::set<std::string> hd_features;
    // Only one HD pack is allowed per feature. A patch and its patched CRC must be given together
    // or both left out, and both paths must pass path_is_safe_relative.
    for (const ModHdPack& h : p.hd_packs) {
        const bool ok = has_feature(h.feature) && path_is_safe_relative(h.directory) &&
                        (h.patch.empty() || path_is_safe_relative(h.patch)) &&
                        h.patch.empty() == h.patched_rom_crc32.empty() &&
                        (h.patched_rom_crc32.empty() || is_hex8(h.patched_rom_crc32));
        if (!ok || !hd_features.insert(h.feature).second) return fail(error, "manifest has an invalid HD pack descriptor");
        // operator[] cannot insert here because has_feature already succeeded; the feature gains
        // an unconditional MOD_HD_PACK_PLUGIN entry.
        p.features[feature_index[h.feature]].plugins.push_back({MOD_HD_PACK_PLUGIN, "", ""});
    }

    // Keyed by feature and option id, so two features may each have an option with the same id.
    std::map<std::pair<std::string, std::string>, size_t> option_index;
    for (size_t i = 0; i < p.options.size(); ++i) {
        const ModOption& o = p.options[i];
        const bool ok = has_feature(o.feature) && is_identifier(o.id) && !o.label.empty() &&
                        option_index.emplace(std::make_pair(o.feature, o.id), i).second;
        std::string message;
        if (!ok) return fail(error, "manifest has an invalid option");
        // For a choice option this runs before its choices are validated, so an option with no
        // choices fails here with the unknown-choice message.
        if (!mod_option_check(o, o.default_value, &message)) return fail(error, message);
        if (o.type == MOD_OPTION_CHOICE) {
            bool choices_ok = !o.choices.empty();
            for (const ModOptionChoice& c : o.choices) choices_ok = choices_ok && !c.value.empty() && !c.label.empty();
            if (!choices_ok) return fail(error, "choice option has no valid choices");
        }
    }

    // A condition can only name an option of the plugin's own feature; HD-pack plugins have no
    // condition and are skipped.
    for (const ModFeature& f : p.features)
        for (const ModPlugin& plugin : f.plugins) {
            if (plugin.when_option.empty()) continue;
            const auto found = option_index.find({f.id, plugin.when_option});
            if (found == option_index.end())
                return fail(error, "plugin condition references unknown option '" + plugin.when_option + "'");
            const ModOption* o = &p.options[found->second];
            std::string message;
            // The required value must be one the option itself accepts; for an integer option with
            // min 0, max 10 and step 5, only "0", "5" or "10" pass.
            if (!mod_option_check(*o, plugin.when_value, &message))
                return fail(error, message.empty() ? "plugin condition has an invalid option value" : message);
        }
    return true;
}

}  // namespace

bool manifest_parse(const std::filesystem::path& path, ModPackage* package, std::string* error) {
    size_t size = 0;
    file_read_result read;
    uint8_t* bytes = file_read_whole(path.c_str(), MANIFEST_SIZE_MAX, &size, &read);
    if (!bytes) {
        if (read.status == FILE_READ_TOO_LARGE) return fail(error, "manifest is larger than 1 MiB: " + path.string());
        return fail(error, "cannot open manifest: " + path.string());
    }
    // The buffer is freed as soon as it is copied, so none of the early returns in the loop below
    // leak it.
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    std::free(bytes);
    Reader r{package};
    int line_number = 1;
    // line_number is advanced by the for statement, so blank, comment and header lines skipped
    // with continue are counted as well.
    for (size_t start = 0; start < text.size(); ++line_number) {
        size_t end = text.find('\n', start);
        // A last line without a newline runs to the end of the text; a text that ends in a newline
        // produces no extra empty line.
        if (end == std::string::npos) end = text.size();
        const std::string line = text_trim(toml_strip_comment(std::string_view(text).substr(start, end - start)));
        start = end + 1;
        if (line.empty()) continue;
        // Only a [[name]] line is a header. A single-bracket line falls through and, lacking '=',
        // fails as an invalid line. The pending plugin is closed before the next section opens.
        if (line.size() >= 4 && line.starts_with("[[") && line.ends_with("]]")) {
            if (!finish_plugin(r, error)) return false;
            if (!enter_section(r, text_trim(std::string_view(line).substr(2, line.size() - 4)), error)) return false;
            continue;
        }
        // The line is split at the first '=', so a key cannot contain one but a value may.
        const size_t equals = line.find('=');
        if (equals == std::string::npos) return fail(error, "invalid manifest line " + std::to_string(line_number));
        const std::string key = text_trim(std::string_view(line).substr(0, equals));
        const std::string value = text_trim(std::string_view(line).substr(equals + 1));
        const auto& rules = key_rules();
        // A key must belong to the section currently open, so a top-level key after the first
        // header finds no rule.
        const auto rule = std::find_if(rules.begin(), rules.end(),
                                       [&](const KeyRule& k) { return k.section == r.section && key == k.key; });
        if (rule == rules.end() || !rule->set(r, value))
            return fail(error, "invalid or unsupported manifest field '" + key + "' on line " + std::to_string(line_number));
    }
    // The last [[plugin]] has no header after it, so it is closed here before the package-wide
    // checks.
    return finish_plugin(r, error) && check_package(*package, r.plugins, error);
}

// Linear scan; check_package refuses duplicate ids, so the first match is the only one.
const ModFeature* mod_find_feature(const ModPackage& package, std::string_view feature_id) {
    for (const ModFeature& f : package.features)
        if (f.id == feature_id) return &f;
    return nullptr;
}

// Matches both the owning feature id and the option id, which is the same pair check_package keeps
// unique.
const ModOption* mod_find_option(const ModPackage& package, const ModFeature& feature, std::string_view option_id) {
    for (const ModOption& o : package.options)
        if (o.feature == feature.id && o.id == option_id) return &o;
    return nullptr;
}

bool mod_option_check(const ModOption& option, std::string_view value, std::string* error) {
    bool ok = false;
    const char* why = " is outside its allowed range";
    // A type value outside the three cases matches nothing and fails with the range message.
    switch (option.type) {
        case MOD_OPTION_BOOLEAN:
            ok = value == "true" || value == "false";
            why = " must be true or false";
            break;
        case MOD_OPTION_CHOICE:
            ok = std::any_of(option.choices.begin(), option.choices.end(),
                             [&](const ModOptionChoice& c) { return c.value == value; });
            why = " has an unknown choice";
            break;
        case MOD_OPTION_INTEGER: {
            // A step of zero or less rejects every value. Example: with min -5, max 10 and step 5,
            // the values -5, 0, 5 and 10 pass, but 3 fails because 3 - (-5) = 8 is not a multiple
            // of 5.
            int64_t number = 0;
            // v >= min, so the unsigned difference is exact even across the whole 64-bit range.
            ok = toml_parse_int(value, &number) && option.step > 0 && number >= option.min && number <= option.max &&
                 (uint64_t(number) - uint64_t(option.min)) % uint64_t(option.step) == 0;
            break;
        }
    }
    // The label and the reason are joined directly, so an option labelled Speed gives "Speed must
    // be true or false".
    if (!ok && error) *error = option.label + why;
    return ok;
}
