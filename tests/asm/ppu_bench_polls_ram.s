; Benchmark scene: ppu_bench_polls.s's loop reading RAM instead, the same
; picture with no PPUSTATUS read.
R_STATUS = $0300
.include "ppu_bench_polls.inc"
