// runner_frame_log.h - two byte-level outputs of a headless run: the frame
// log (the machine's memories and picture at one fixed point of chosen
// frames) and the WAV file of the run's audio. Write errors are ignored.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr uint32_t FRAME_LOG_VERSION = 2;

void frame_log_write(FILE* file, uint32_t frame);  // one record with the current machine contents
void frame_log_header(FILE* file);                // "CYCFRAME" and the version

// The host line callback of --frame-log-at mesen: logs the frame being run
// when it lies in [first, last] (last < 0: no end).
void frame_log_line_setup(FILE* file, long first, long last);
void frame_log_set_frame(long frame);
void frame_log_line_hook();

// Seeks to the start, writes the 44-byte header, seeks back to the end.
void wav_write_header(FILE* file, uint32_t rate, uint32_t samples);
