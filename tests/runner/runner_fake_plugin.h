// The runner unit tests' game plugin (runner_fake_plugin.cpp).
#pragma once

#include <string>
#include <vector>

#include "runner/cyc/runner/game_plugin.h"

struct fake_plugin_log {
    std::vector<std::string> offered;  // "name=value" in the order the handler saw them
    int starts = 0;
};
extern fake_plugin_log fake_plugin;
