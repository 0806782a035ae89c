// libFuzzer target for the two text readers: manifest.toml and state.toml.
// The first byte picks the reader, the rest is the file. A state that reads
// is written and read again: the second read must give the same selection.
// A crash, a sanitizer report or a selection that does not survive its own
// write is a finding.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "mod_manager/mod_manager.h"
#include "mod_manager/mod_package.h"
#include "mod_manager/mod_state_file.h"

namespace fs = std::filesystem;

namespace {

fs::path scratch;

bool same(const std::map<std::string, ModPackageState>& a, const std::map<std::string, ModPackageState>& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i->first != j->first || i->second.version != j->second.version) return false;
        if (i->second.features.size() != j->second.features.size()) return false;
        for (auto f = i->second.features.begin(), g = j->second.features.begin(); f != i->second.features.end(); ++f, ++g)
            if (f->first != g->first || f->second.enabled != g->second.enabled || f->second.values != g->second.values)
                return false;
        std::map<std::string, std::string> kept;
        for (const auto& [id, path] : i->second.resources)
            if (!path.empty()) kept[id] = path;   // empty paths are not written
        std::map<std::string, std::string> back;
        for (const auto& [id, path] : j->second.resources)
            if (!path.empty()) back[id] = path;
        if (kept != back) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* dir = std::getenv("MOD_FUZZ_SCRATCH");
    if (!dir) std::abort();
    scratch = dir;
    mod_state_file_sys.fsync = [](int) { return 0; };   // durability is not what is fuzzed
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    if (const char* seeds = std::getenv("MOD_FUZZ_SEED_DIR")) {
        std::ofstream(fs::path(seeds) / "manifest", std::ios::binary)
            << '\0' << "format_version = 1\nid = \"a\"\nversion = \"1\"\nname = \"A\"\n[[target]]\ngame_id = \"g\"\n"
                       "rom_crc32 = \"0123abcd\"\n[[feature]]\nid = \"f\"\nname = \"F\"\nexclusive_groups = [\"x\", \"y\"]\n"
                       "[[option]]\nfeature = \"f\"\nid = \"o\"\nlabel = \"O\"\ntype = \"integer\"\ndefault = 1\n"
                       "[[plugin]]\nfeature = \"f\"\nid = \"p\"\nwhen_option = \"o\"\nwhen_value = \"1\"\n";
        std::ofstream(fs::path(seeds) / "state", std::ios::binary)
            << '\1' << "format_version = 1\n[[package]]\nid = \"a\"\nversion = \"1\"\n[[feature]]\npackage_id = \"a\"\n"
                       "id = \"f\"\nenabled = true\n[feature.values]\no = \"1 # x\"\n\"a.b\" = \"\\\"\"\n"
                       "[[resource]]\npackage_id = \"a\"\nid = \"r\"\npath = \"/x\\\\y\"\n";
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool state = data[0] & 1;
    const fs::path file = scratch / (state ? "state.toml" : "manifest.toml");
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data + 1), long(size - 1));
    if (!state) {
        ModPackage package;
        std::string error;
        manifest_parse(file, &package, &error);
        return 0;
    }
    ModManager first;
    first.root = scratch;
    std::string error;
    if (!first.selection_load(&error) || !first.selection_save(&error)) std::abort();
    ModManager second;
    second.root = scratch;
    if (!second.selection_load(&error) || !same(first.states, second.states)) std::abort();
    return 0;
}
