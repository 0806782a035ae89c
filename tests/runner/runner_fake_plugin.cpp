// A game plugin for the runner's unit tests: two options, a handler that
// refuses the value "bad", and counters of what the runner called.
#include "tests/runner/runner_fake_plugin.h"

#include <cstring>

fake_plugin_log fake_plugin;

namespace {

uint8_t handle_option(void*, const char* name, const char* value) {
    fake_plugin.offered.push_back(std::string(name) + "=" + (value ? value : "(none)"));
    return !(value && std::strcmp(value, "bad") == 0);
}

void on_start(void*) { fake_plugin.starts += 1; }

const game_plugin_option options[] = {
    {"--fake-level", 1, {}, "0..9"},
    {"--fake-flag", 0, {}, nullptr},
};

game_plugin_descriptor make_descriptor() {
    game_plugin_descriptor d{};
    d.start = on_start;
    d.options = options;
    d.option_count = 2;
    d.option_handler = handle_option;
    return d;
}

const game_plugin_descriptor descriptor = make_descriptor();

}  // namespace

const game_plugin_descriptor* game_plugin() { return &descriptor; }
