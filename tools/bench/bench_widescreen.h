// bench_widescreen.h - frames per second of the widescreen enhancement on the
// stand-in game of its tests: the same frames native-width and composed wide
// at 16:9 and 32:9 (a JSON log to /dev/null makes every frame composed).
#pragma once

// ws_bin_dir: tests/game_enhancement in the build tree. Prints one line per width.
void bench_widescreen(const char* ws_bin_dir);
