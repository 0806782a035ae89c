// bench_native.h - frames per second of translated builds run natively and
// with --interp-only on the same work, with audio output off and on:
// AccuracyCoin's test run, the disk program of the native tests on the
// stand-in BIOS, and the test game on disk.
#pragma once

// native_bin_dir: the folder of the native test builds (tests/native in the
// build tree). Prints one line per program and audio setting; one that cannot run is reported
// on stderr and skipped.
void bench_native(const char* native_bin_dir);
