; Benchmark scene: ppu_bench_lines.s's loop with its writes sent to RAM, the
; same picture with no register write after the frame's start.
W_CTRL   = $0300
W_MASK   = $0301
W_SCROLL = $0302
W_ADDR   = $0303
.include "ppu_bench_lines.inc"
