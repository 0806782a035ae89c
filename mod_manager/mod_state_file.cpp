// state.toml: the stored selection, read leniently and written atomically.
#include "mod_manager/mod_state_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <system_error>

#include "mod_manager/mod_manager.h"
#include "mod_manager/mod_toml.h"
#include "platform/file_read.h"
#include "platform/file_replace.h"

namespace fs = std::filesystem;

namespace {

// Loads and saves ModManager::states as state.toml. selection_load reads the file line by line
// through SelectionReader, which tracks the current section and the package, feature and resource
// ids seen so far. It ignores lines and keys it does not understand, so a damaged file yields
// whatever parts still read. selection_save renders the states with selection_text, writes them to
// a temporary file, syncs and closes it, and renames it over state.toml. The open, write, fsync,
// close and rename calls in saving go through the mod_state_file_sys table, which starts as the
// system calls.
int open_truncate(const char* path) { return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); }

// mod_state_file_default_ops returns this table, so mod_state_file_sys can be set back to it after
// its entries are replaced.
const mod_state_file_ops kDefaultOps = {open_truncate, ::write, ::fsync, ::close, ::rename};

bool fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

enum class Section { none, package, feature, values, resource, other };

// Fills the manager's map by reference as lines arrive; ids persist across key lines until the
// next record header.
struct SelectionReader {
    std::map<std::string, ModPackageState>& states;
    Section section = Section::none;
    std::string package_id, feature_id, resource_id;

    // operator[] creates the entry, so merely naming a package id registers it with default state.
    ModPackageState& package() { return states[package_id]; }

    // [[package]], [[feature]] and [[resource]] start a new record and clear all three ids;
    // [feature.values] keeps them, so its keys attach to the feature just read.
    void header(const std::string& line) {
        if (line == "[[package]]") section = Section::package;
        else if (line == "[[feature]]") section = Section::feature;
        else if (line == "[[resource]]") section = Section::resource;
        else if (line == "[feature.values]") {
            section = Section::values;
            return;   // keeps the ids
        } else return;   // any other bracketed line is ignored and keeps the section
        package_id.clear();
        feature_id.clear();
        resource_id.clear();
    }

    void key(const std::string& key, const std::string& value) {
        std::string text;
        bool flag = false;
        switch (section) {
            case Section::none:
            case Section::other: return;
            case Section::package:
                if (key == "id" && toml_parse_string(value, &text)) {
                    package_id = text;
                    package();
                } else if (key == "version" && !package_id.empty() && toml_parse_string(value, &text)) {
                    package().version = text;
                }
                return;
            // Each [[feature]] must repeat its package_id because the header cleared it; an
            // enabled line read before both ids are known is dropped.
            case Section::feature:
                if (key == "package_id" && toml_parse_string(value, &text)) {
                    package_id = text;
                    package();
                } else if (key == "id" && toml_parse_string(value, &text)) {
                    feature_id = text;
                    if (!package_id.empty()) package().features[feature_id];
                } else if (key == "enabled" && !package_id.empty() && !feature_id.empty() && toml_parse_bool(value, &flag)) {
                    ModFeatureState& f = package().features[feature_id];
                    f.enabled = flag;
                    // Only an enabled line marks the feature as explicit; a feature named without
                    // one keeps whatever ModFeatureState starts with.
                    f.is_explicit = true;
                }
                return;
            case Section::values: {
                // A quoted key is an option id that a bare key cannot spell (a dot would nest it).
                std::string option_id = key;
                if (std::string unquoted; toml_parse_string(key, &unquoted)) option_id = unquoted;
                // Only string values are kept: speed = "3" stores 3, while speed = 3 is ignored.
                if (!package_id.empty() && !feature_id.empty() && toml_parse_string(value, &text))
                    package().features[feature_id].values[option_id] = text;
                return;
            }
            case Section::resource:
                if (key == "package_id" && toml_parse_string(value, &text)) {
                    package_id = text;
                    package();
                } else if (key == "id" && !package_id.empty() && toml_parse_string(value, &text)) {
                    resource_id = text;
                    package().resources[resource_id];
                } else if (key == "path" && !package_id.empty() && !resource_id.empty() &&
                           toml_parse_string(value, &text)) {
                    package().resources[resource_id] = text;
                }
                return;
        }
    }
};

// Keys made only of letters, digits, '_' and '-' are written bare. Anything else, such as a dotted
// id, is quoted so the reader does not take it as nested.
bool is_bare_key(const std::string& key) {
    if (key.empty()) return false;
    for (char c : key)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    return true;
}

// std::map iteration makes the output sorted and repeatable. All [[package]] records come first,
// then each package's features, each followed directly by its [feature.values] so the reader still
// holds the right ids, and then its resources.
std::string selection_text(const std::map<std::string, ModPackageState>& states) {
    std::string out = "format_version = 1\n";
    for (const auto& [package_id, state] : states)
        out += "\n[[package]]\nid = " + toml_quote(package_id) + "\nversion = " + toml_quote(state.version) + "\n";
    for (const auto& [package_id, state] : states) {
        for (const auto& [feature_id, feature] : state.features) {
            // Every stored feature is written with an enabled line, so after a reload each one
            // reads back as explicit.
            out += "\n[[feature]]\npackage_id = " + toml_quote(package_id) + "\nid = " + toml_quote(feature_id) +
                   "\nenabled = " + (feature.enabled ? "true" : "false") + "\n";
            if (feature.values.empty()) continue;
            out += "\n[feature.values]\n";
            for (const auto& [option_id, value] : feature.values)
                out += (is_bare_key(option_id) ? option_id : toml_quote(option_id)) + " = " + toml_quote(value) + "\n";
        }
        for (const auto& [resource_id, path] : state.resources) {
            if (path.empty()) continue;
            out += "\n[[resource]]\npackage_id = " + toml_quote(package_id) + "\nid = " + toml_quote(resource_id) +
                   "\npath = " + toml_quote(path) + "\n";
        }
    }
    return out;
}

bool write_all(int fd, const std::string& text) {
    size_t done = 0;
    // Repeats until every byte is written: a short write continues where it stopped, EINTR
    // retries, and a zero or failed write gives up.
    while (done < text.size()) {
        const ssize_t n = mod_state_file_sys.write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

}  // namespace

mod_state_file_ops mod_state_file_sys = kDefaultOps;
const mod_state_file_ops& mod_state_file_default_ops() { return kDefaultOps; }

bool ModManager::selection_load(std::string* error) {
    // Cleared first, so a missing file leaves no selection and a read error returns with the map
    // empty.
    states.clear();
    const fs::path path = root / "state.toml";
    file_replace_sweep(path.c_str(), true);   // the temporary of a save killed mid-way
    // Only a regular file of bounded size: a device or FIFO must neither hang nor fill memory.
    size_t size = 0;
    file_read_result read;
    uint8_t* bytes = file_read_whole(path.c_str(), FILE_CAP_MOD_TEXT, &size, &read);
    if (!bytes) {
        // Having no state file yet is not an error.
        if (read.status == FILE_READ_MISSING) return true;
        return fail(error, std::string("cannot read mod state: ") + file_read_why(&read));
    }
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    std::free(bytes);
    SelectionReader reader{states};
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text_trim(toml_strip_comment(std::string_view(text).substr(start, end - start)));
        start = end + 1;
        if (line.empty()) continue;
        // Any line wrapped in single or double brackets goes to header, which ignores the ones it
        // does not know. Lines without '=' are skipped rather than failing the load.
        if (line.front() == '[' && line.back() == ']') {
            reader.header(line);
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        reader.key(text_trim(std::string_view(line).substr(0, equals)), text_trim(std::string_view(line).substr(equals + 1)));
    }
    return true;
}

bool ModManager::selection_save(std::string* error) {
    std::error_code ec;
    fs::create_directories(root, ec);   // a failure shows at the open below
    const fs::path target = root / "state.toml";
    const fs::path temporary = root / "state.toml.tmp";
    const std::string text = selection_text(states);
    const int fd = mod_state_file_sys.open(temporary.c_str());
    if (fd < 0) return fail(error, "cannot write mod state");
    // The data is synced before the rename so the new contents are on disk before they replace
    // state.toml. close is still called when writing failed, so the descriptor is released either
    // way.
    const bool written = write_all(fd, text) && mod_state_file_sys.fsync(fd) == 0;
    const bool closed = mod_state_file_sys.close(fd) == 0;
    if (!written || !closed) {
        ::unlink(temporary.c_str());
        return fail(error, "cannot finish writing mod state");
    }
    // rename() replaces state.toml in one step; the previous file stays until then.
    if (mod_state_file_sys.rename(temporary.c_str(), target.c_str()) != 0)
        return fail(error, std::string("cannot publish mod state: ") + std::strerror(errno));
    return true;
}
