// headless.h - the headless frame loop: its outputs before the first frame,
// one frame after another with scripted input and per-frame outputs, and the
// end-of-run report, final outputs and battery saves.
#pragma once

struct run_context;

int headless_run(run_context* ctx);  // the exit code
double clock_seconds();              // monotonic seconds
