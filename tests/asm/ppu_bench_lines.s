; Benchmark scene: PPUCTRL, PPUMASK, PPUADDR and PPUSCROLL written on every
; line of the picture, each write landing while the PPU fetches but changing
; nothing it draws (see ppu_bench_lines_ram.s for the same picture without).
W_CTRL   = $2000
W_MASK   = $2001
W_SCROLL = $2005
W_ADDR   = $2006
.include "ppu_bench_lines.inc"
