// The mod manager's entry points in a build without one.
#include "runner/cyc/runner/runner_mods.h"

int mod_catalog_load(const char*, const char*, const char*) { return 0; }
int mod_launch_apply(const char*) { return 0; }
void mod_runtime_apply() {}
const char* mod_last_error_text() { return "this build has no mod manager"; }
const ModHostOps* mod_host_ops() { return nullptr; }
