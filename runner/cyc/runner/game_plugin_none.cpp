// The program's game plugin: none yet. Kept in its own file so a build (or a
// test) that carries a plugin links its own game_plugin instead.
#include "runner/cyc/runner/game_plugin.h"

const game_plugin_descriptor* game_plugin() { return nullptr; }
