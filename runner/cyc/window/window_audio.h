// window_audio.h - the window's sound path: after each frame the machine's
// sample ring is drained in chunks, filtered by the plugin, scaled by the
// volume setting and queued to the SDL device, or dropped. Chunks are never
// delayed: latency stays capped at about 100 ms.
#pragma once

#include <SDL2/SDL.h>

#include <cstddef>
#include <cstdint>

constexpr uint32_t WINDOW_AUDIO_CHUNK = 4096;

struct window_audio_state {
    SDL_AudioDeviceID device;   // 0: none open
    int obtained_rate;
    uint64_t produced_samples;  // popped from the ring
    uint64_t queued_samples;    // handed to SDL
    char error[160];            // why no device opened ("" when one did)
};
extern window_audio_state window_audio;

// Why a chunk may be kept off the device this iteration.
struct window_audio_gate {
    bool skipped;     // fast-forward or a fast disk load
    bool menu_open;
    bool paused;      // unfocused with --pause-unfocused
    bool enabled;     // the Enabled setting
};

// Below 100 percent each sample is scaled, truncating toward zero; never amplified.
void window_audio_volume(int16_t* samples, size_t count, int32_t volume);
// True when a chunk may be queued now: a device, no reason to drop, and less
// than 100 ms (2 x rate / 10 bytes) already queued.
bool window_audio_accepts(const window_audio_gate& gate, bool device_open, uint32_t queued_bytes, int rate);

// Opens the default device (mono S16, 1024-sample buffers, no changes
// allowed) and starts the machine's sample output; false after printing why.
bool window_audio_open(int rate);
void window_audio_drain(const window_audio_gate& gate, int32_t volume);
void window_audio_close();
