// The window's sound path: the machine's ring to the SDL queue.
#include "runner/cyc/window/window_audio.h"

#include <cstdio>

#include "runner/cyc/machine/audio_out.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/runner/game_plugin.h"

window_audio_state window_audio;

namespace {
constexpr int AUDIO_BUFFER_SAMPLES = 1024;
constexpr int QUEUE_LIMIT_DIVISOR = 10;   // rate / 10 samples: 100 ms
}  // namespace

// Volumes of 100 or more leave the samples untouched; negatives act as 0. For example, -1001 at
// volume 33 gives -330, since the division truncates toward zero.
void window_audio_volume(int16_t* samples, size_t count, int32_t volume) {
    if (volume >= 100) return;
    const int32_t v = volume < 0 ? 0 : volume;
    for (size_t i = 0; i < count; ++i) samples[i] = int16_t(int32_t(samples[i]) * v / 100);
}

bool window_audio_accepts(const window_audio_gate& gate, bool device_open, uint32_t queued_bytes, int rate) {
    if (!device_open || gate.skipped || gate.menu_open || gate.paused || !gate.enabled) return false;
    // The limit is two bytes per mono S16 sample times a tenth of the rate: at 48000 Hz that is
    // 9600 bytes, 4800 samples, 100 ms.
    return queued_bytes < uint32_t(2 * (rate / QUEUE_LIMIT_DIVISOR));
}

bool window_audio_open(int rate) {
    SDL_AudioSpec want, have;
    SDL_zero(want);
    want.freq = rate;
    want.format = AUDIO_S16LSB;
    want.channels = 1;
    want.samples = AUDIO_BUFFER_SAMPLES;
    // If the subsystem fails to start, no open is tried, so the device is left as the caller reset
    // it.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) window_audio.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!window_audio.device) {
        std::snprintf(window_audio.error, sizeof window_audio.error, "%s", SDL_GetError());
        if (!window_audio.error[0]) std::snprintf(window_audio.error, sizeof window_audio.error, "no audio driver");
        std::fprintf(stderr, "SDL audio: %s (continuing without sound)\n", window_audio.error);
        return false;
    }
    window_audio.obtained_rate = have.freq;
    // The device starts playing only once the machine agrees to produce samples at the rate
    // actually obtained; either way the device counts as open.
    if (machine_audio_enable(have.freq)) SDL_PauseAudioDevice(window_audio.device, 0);
    return true;
}

void window_audio_drain(const window_audio_gate& gate, int32_t volume) {
    static int16_t chunk[WINDOW_AUDIO_CHUNK];
    window_audio_state& a = window_audio;
    for (;;) {
        const uint32_t n = audio_ring_pop(chunk, WINDOW_AUDIO_CHUNK);
        if (n == 0) break;
        game_plugin_audio_filter(chunk, n);
        // Every popped sample counts as produced, even when it is dropped; queued_samples counts
        // only those SDL accepted.
        a.produced_samples += n;
        const uint32_t queued = a.device ? SDL_GetQueuedAudioSize(a.device) : 0;
        // A refused chunk is discarded rather than held, so the ring keeps emptying and latency
        // cannot grow.
        if (!window_audio_accepts(gate, a.device != 0, queued, a.obtained_rate)) continue;
        window_audio_volume(chunk, n, volume);
        if (SDL_QueueAudio(a.device, chunk, n * sizeof(int16_t)) == 0) a.queued_samples += n;
    }
}

void window_audio_close() {
    if (window_audio.device) SDL_CloseAudioDevice(window_audio.device);
    window_audio.device = 0;
}
