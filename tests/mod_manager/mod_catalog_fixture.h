// mod_catalog_fixture.h - a mods folder in the test build tree with packages
// written from short feature descriptions, loaded into the manager.
#pragma once

#include <string>

#include "mod_manager/mod_entry.h"
#include "mod_manager/mod_manager.h"
#include "mod_test_files.h"

inline constexpr const char* kCatalog = "qoxeland-japan-fds";
inline constexpr const char* kTarget = "0123abcd";

// A manifest for this game with the given sections after the [[target]].
inline std::string mod_manifest(const std::string& id, const std::string& version, const std::string& sections,
                                const std::string& game = kCatalog, const std::string& crc = kTarget) {
    return "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + id +
           " package\"\nauthor = \"Tester\"\n[[target]]\ngame_id = \"" + game + "\"\nrom_crc32 = \"" + crc + "\"\n" +
           sections;
}

inline std::string mod_feature(const std::string& id, const std::string& extra = "") {
    return "[[feature]]\nid = \"" + id + "\"\nname = \"" + id + " feature\"\n" + extra;
}

class ModCatalog : public ModScratch {
public:
    std::filesystem::path mods() const { return root() / "mods"; }

    void add(const std::string& id, const std::string& version, const std::string& sections,
             const std::string& game = kCatalog, const std::string& crc = kTarget) const {
        write("mods/packages/" + id + "/" + version + "/manifest.toml", mod_manifest(id, version, sections, game, crc));
    }

    bool load() const { return mod_catalog_load(mods().c_str(), kCatalog, kTarget) != 0; }
    ModManager& manager() const { return mod_manager_instance(); }
};
