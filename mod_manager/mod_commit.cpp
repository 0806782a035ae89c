// The commit for Play: image check, validation, claim checks, state.toml.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <set>

#include "mod_manager/hd_pack.h"
#include "mod_manager/mod_availability.h"
#include "mod_manager/mod_manager.h"
#include "mod_manager/mod_rom.h"

// This drops everything a commit produces, the HD pack view included. commit calls it first, so a
// refused commit leaves nothing applied.
void ModManager::clear_applied() {
    applied = ModValidation();
    committed_resources.clear();
    hd_view = ModHdPackView();
    hd_identity.clear();
    hd_directory.clear();
    hd_patched_rom.clear();
}

ModKeptSelection ModManager::keep_selection() const {
    ModKeptSelection kept;
    kept.states = states;
    kept.pending = pending;
    kept.applied = applied;
    kept.committed_resources = committed_resources;
    kept.hd_directory = hd_directory;
    kept.hd_patched_rom = hd_patched_rom;
    kept.hd_identity = hd_identity;
    // A non-null hd_view.directory serves as the prepared flag, the same test mod_prepared_hd_pack
    // makes.
    kept.hd_prepared = hd_view.directory != nullptr;
    std::copy(std::begin(hd_view.digest), std::end(hd_view.digest), kept.hd_digest);
    return kept;
}

void ModManager::restore_selection(ModKeptSelection kept) {
    states = std::move(kept.states);
    pending = std::move(kept.pending);
    applied = std::move(kept.applied);
    committed_resources = std::move(kept.committed_resources);
    hd_directory = std::move(kept.hd_directory);
    hd_patched_rom = std::move(kept.hd_patched_rom);
    hd_identity = std::move(kept.hd_identity);
    // The view is cleared first, so it stays empty, with a null directory, when no pack had been
    // prepared.
    hd_view = ModHdPackView();
    if (!kept.hd_prepared) return;
    // The view points into the strings it describes, so it is made again.
    hd_view.directory = hd_directory.c_str();
    // An empty patched ROM gives a null rom pointer and a rom_size of 0.
    hd_view.rom = hd_patched_rom.empty() ? nullptr : hd_patched_rom.data();
    hd_view.rom_size = int32_t(hd_patched_rom.size());
    std::copy(std::begin(kept.hd_digest), std::end(kept.hd_digest), hd_view.digest);
}

bool ModManager::commit(const std::string& rom_path, std::string* error) {
    // With no catalog loaded there is nothing to apply, so Play proceeds.
    if (!loaded) return true;
    clear_applied();
    // fail always records the message in last_error, and in *error only when the caller passed
    // one; mod_launch_apply passes null.
    auto fail = [&](const std::string& message) {
        last_error = message;
        if (error) *error = message;
        return false;
    };
    // A package the selection names but whose manifest was left out cannot
    // be applied as chosen: the game does not run with part of a selection.
    for (const ModFailedPackage& f : failed) {
        const auto state = states.find(f.package_id);
        if (state == states.end()) continue;
        // Another version of it that loaded serves, unless the bad one is the chosen one.
        if (installed.count(f.package_id) && state->second.version != f.version) continue;
        bool chosen = false;
        // A left-out package blocks Play only when at least one of its features is switched on in
        // its saved state.
        for (const auto& [id, feature] : state->second.features) chosen = chosen || feature.enabled;
        if (chosen)
            return fail("The selected mod package " + f.package_id + " could not be loaded (" + f.message +
                        "). Remove it on the Mods page, or fix its manifest.");
    }
    // The image must be the one the mods are made for only when some feature
    // will run: with nothing enabled any dump of the game (a .qd image too) starts.
    bool any_enabled = false;
    // any_enabled ends true when at least one feature of the catalog is enabled.
    for (const auto& [package, feature] : all_features()) any_enabled = feature_enabled(*package, *feature) || any_enabled;
    if (!rom_path.empty() && any_enabled) {
        std::string crc, message;
        if (!rom_identify(rom_path, &crc, &message)) return fail(message);
        // The CRC text is compared exactly, so its case and digit count must match the target text
        // given at load.
        if (crc != target_rom_crc32) return fail("The selected ROM does not match this mod catalog target.");
    }
    // Verdicts cached before this commit are discarded, so none of them carries into the
    // validation that follows.
    file_checks.clear();
    revalidate();
    if (!pending.ok) {
        // Each issue goes to stderr with its key, while the caller gets one summary message.
        for (const ModIssue& i : pending.issues)
            std::fprintf(stderr, "[Mods] %s/%s: %s (%s)\n", i.package_id.c_str(), i.feature_id.c_str(), i.message.c_str(),
                         i.key.c_str());
        return fail("Resolve the highlighted mod conflicts before Play.");
    }
    std::string message;
    // check_claims fills committed_resources. The later failure paths clear it again, so a refused
    // commit leaves it empty.
    if (!check_claims(pending, &message)) return fail(message);
    if (!hdpack_prepare(*this, pending, rom_path, &message)) {
        committed_resources.clear();
        return fail(message);
    }
    if (!selection_save(&message)) {
        committed_resources.clear();
        // hdpack_prepare has already filled the hd fields. Resetting the view makes
        // mod_prepared_hd_pack report no pack.
        hd_view = ModHdPackView();
        return fail(message);
    }
    // applied changes only after every step has passed; mod_runtime_apply activates the claims
    // stored here.
    applied = pending;
    last_error.clear();
    return true;
}

bool ModManager::check_claims(const ModValidation& validation, std::string* error) {
    std::map<std::string, std::string> resources;
    std::set<std::pair<std::string, std::string>> handled;
    for (const ModPluginClaim& claim : validation.claims) {
        // A (package, feature) pair named by several claims is checked only once.
        if (!handled.insert({claim.package_id, claim.feature_id}).second) continue;
        const ModPackage* package = find_package(claim.package_id);
        if (!package) return *error = "Committed plugin package is unavailable.", false;
        const ModFeature* feature = mod_find_feature(*package, claim.feature_id);
        if (!feature || !feature_enabled(*package, *feature))
            return *error = "Committed plugin feature is unavailable.", false;
        for (const ModExternalRom& rom : package->external_roms) {
            if (rom.feature != feature->id || !(rom.required || resource_selected(*package, rom))) continue;
            // force re-reads every file, so each committed path is verified at commit time rather
            // than from the cache.
            const ModRomStatus status = mod_verify_external_rom(*this, *package, rom, true);
            if (!status.ok) return *error = rom.label + ": " + status.text, false;
            const std::string& path = package_state(*package).resources[rom.id];
            if (path.empty()) return *error = rom.label + ": Not selected", false;
            // try_emplace keeps the first path stored under a key built from the package, feature
            // and ROM ids.
            resources.try_emplace(mod_claim_key(package->id, feature->id, rom.id), path);
        }
    }
    // Resources are replaced only when every claim passes. On an early return they stay as
    // clear_applied left them, which is empty.
    committed_resources = std::move(resources);
    return true;
}
