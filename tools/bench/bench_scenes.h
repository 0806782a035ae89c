// bench_scenes - whole cartridges run as the headless runner runs them.
#pragma once

enum bench_scene_mode { BENCH_AUDIO_OFF, BENCH_AUDIO_ON, BENCH_RGB };

// Frames per CPU second of frames frames after a short warm-up, from power-on,
// through the frame runner (interpreted unless the program has routines):
// audio output off, on (the ring drained each frame), or on with the picture
// turned into RGB each frame as a window does. Negative when the cartridge
// does not load.
double bench_scene_fps(const char* rom_path, bench_scene_mode mode, long frames);

// The rows of cyc_bench: each scene of our own in each mode.
void bench_scenes(const char* asm_bin_dir);
