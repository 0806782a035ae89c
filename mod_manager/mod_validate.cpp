// Validation of the selection: availability, target, exclusive groups and
// trusted-plugin claims, each problem an issue on the feature it concerns.
#include <set>

#include "mod_manager/mod_availability.h"
#include "mod_manager/mod_manager.h"

namespace {

// Records the first enabled feature to take an exclusive group, so later features in that group
// can name it in their issues.
struct Taker {
    std::string package_id, feature_id;
};

// One target that matches both the catalog id and the stock ROM CRC-32 is enough.
bool targets_this_game(const ModManager& m, const ModPackage& package) {
    for (const ModTarget& t : package.targets)
        if (t.game_id == m.catalog_id && t.rom_crc32 == m.target_rom_crc32) return true;
    return false;
}

}  // namespace

// Merges the list and the single field into one set. A group named in both, or named twice, counts
// once, so a feature never collides with itself.
std::set<std::string> mod_exclusive_groups(const ModFeature& feature) {
    std::set<std::string> groups(feature.exclusive_groups.begin(), feature.exclusive_groups.end());
    if (!feature.exclusive_group.empty()) groups.insert(feature.exclusive_group);
    return groups;
}

// Goes through all_features() in order and skips disabled features. The first enabled feature to
// take a group or a plugin keeps it. Each later one adds two mirrored issues, one on each feature,
// naming the other. With A, B and C in one group, B and C each collide with A, giving four issues.
ModValidation ModManager::validate() {
    ModValidation result;
    std::map<std::string, Taker> group_takers;
    std::map<std::string, ModPluginClaim> claims;
    auto add = [&](const std::string& p, const std::string& f, const std::string& op, const std::string& of,
                   const std::string& key, const std::string& message) {
        result.ok = false;
        result.issues.push_back({p, f, op, of, key, message});
    };
    for (const auto& [package, feature] : all_features()) {
        if (!feature_enabled(*package, *feature)) continue;
        const std::string& pid = package->id;
        const std::string& fid = feature->id;
        // The check appends its own issues, so ok is cleared here rather than through add.
        if (!mod_check_feature(*this, *package, *feature, false, &result.issues)) {
            result.ok = false;
            continue;   // takes no group and claims no plugin
        }
        if (!targets_this_game(*this, *package)) {
            add(pid, fid, "", "", "target:" + catalog_id, "This feature does not support the selected stock ROM.");
            continue;
        }
        for (const std::string& group : mod_exclusive_groups(*feature)) {
            const auto [taker, first] = group_takers.try_emplace(group, Taker{pid, fid});
            if (first) continue;
            const std::string message = "Only one feature in this exclusive group may be enabled.";
            add(pid, fid, taker->second.package_id, taker->second.feature_id, "exclusive-group:" + group, message);
            add(taker->second.package_id, taker->second.feature_id, pid, fid, "exclusive-group:" + group, message);
        }
        for (const ModPlugin& plugin : feature->plugins) {
            // A conditional plugin counts only when its option exists and currently has
            // when_value; otherwise it is skipped without an issue.
            if (!plugin.when_option.empty()) {
                const ModOption* option = mod_find_option(*package, *feature, plugin.when_option);
                if (!option || option_value(*package, *feature, *option) != plugin.when_value) continue;
            }
            const auto registered = mod_trusted_plugins().find(plugin.id);
            // A plugin id that is present in the registry but has an empty entry is treated like
            // an absent one.
            if (registered == mod_trusted_plugins().end() || !registered->second) {
                add(pid, fid, "", "", "plugin:" + plugin.id, "The executable does not provide this trusted plugin.");
                continue;
            }
            const auto [claim, first] = claims.try_emplace(plugin.id, ModPluginClaim{plugin.id, pid, fid, registered->second});
            if (first) continue;
            const std::string message = "Two enabled features claim the same trusted plugin.";
            add(pid, fid, claim->second.package_id, claim->second.feature_id, "plugin:" + plugin.id, message);
            add(claim->second.package_id, claim->second.feature_id, pid, fid, "plugin:" + plugin.id, message);
        }
    }
    // claims is a map, so result.claims comes out ordered by plugin id, not by feature.
    for (auto& [id, claim] : claims) result.claims.push_back(std::move(claim));
    return result;
}
