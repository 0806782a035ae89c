// bench_runner.h - headless frames per second of the whole program loop
// (start-up, run_frame with the per-frame input, the end-of-run report), with
// rendering on: AccuracyCoin's full test run and a busy ca65 cartridge.
#pragma once

// asm_bin_dir: the folder holding the assembled runner_busy.nes. AccuracyCoin
// comes from TARVOLINE_TESTROMS when the bench is built with it. Prints one
// line per run; a run that cannot start is reported on stderr and skipped.
void bench_runner(const char* asm_bin_dir);
