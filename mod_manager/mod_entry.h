// mod_entry.h - the mod manager's plain entry points: what the runner, the
// window host and the game enhancement call. Texts are NUL-terminated; results
// are 1 for success and 0 for failure, the reason in mod_last_error_text.
#pragma once

#include <cstdint>

struct ModHostOps;
struct ModHdPackView;

// Loads the catalog of root (null: the folder "mods") for the game id and the
// target identity (8 lower-case hex digits). Replaces any earlier catalog.
int mod_catalog_load(const char* root, const char* catalog_id, const char* target_crc32);
// Commits the selection for the image (null or empty: no image check).
int mod_launch_apply(const char* image_path);
// Runs every reset callback, then the activation of every applied claim; nothing before a load.
void mod_runtime_apply();
const char* mod_last_error_text();   // never null; valid until the next mod operation
const ModHostOps* mod_host_ops();    // null while no catalog is loaded

// A trusted plugin: 1..96 of [a-z0-9._-], no leading or trailing '.'. The same
// function again is accepted; another function for a taken id is refused.
int mod_register_plugin(const char* plugin_id, void (*activate)());
int mod_register_reset(void (*reset)());   // duplicates are kept once
// The HD pack the last successful commit prepared; null when it prepared none.
const ModHdPackView* mod_prepared_hd_pack();
// The option's stored value, else its default; 0 (buffer emptied) when it does not fit.
int mod_read_option_value(const char* package_id, const char* feature_id, const char* option_id, char* buffer,
                          uint32_t size);
// A change made while the game runs: mod_selection_keep before the edit, and
// mod_selection_restore when its commit is refused, so that the selection,
// state.toml and the running plugins keep agreeing. The refusal's text stays.
void mod_selection_keep();
void mod_selection_restore();   // nothing without a kept selection
int mod_feature_locked(const char* package_id, const char* feature_id);   // 0: no HD pack is ever in use here
