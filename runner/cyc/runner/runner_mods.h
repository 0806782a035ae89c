// runner_mods.h - the mod manager's entry points as the catalog glue calls
// them. This build carries no mod manager: no catalog can be loaded, so a
// headless --mods-root is refused with the reason below.
#pragma once

int mod_catalog_load(const char* root, const char* catalog_id, const char* target_identity);  // nonzero: loaded
int mod_launch_apply(const char* image_path);  // nonzero: applied
void mod_runtime_apply();
const char* mod_last_error_text();             // never null
struct ModHostOps;
const ModHostOps* mod_host_ops();               // null without a loaded catalog
