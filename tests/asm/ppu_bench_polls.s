; Benchmark scene: PPUSTATUS read 4,000 times a frame while the picture is
; drawn (see ppu_bench_polls_ram.s for the same picture without).
R_STATUS = $2002
.include "ppu_bench_polls.inc"
