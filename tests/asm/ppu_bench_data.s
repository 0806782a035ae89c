; Benchmark scene: $2007 writes while the picture is drawn. From the
; sprite-0 hit at the top, every third line writes two bytes through
; PPUDATA; during rendering each write steps the fetch address's coarse X
; and Y instead of the usual increment, so the picture below tears.

.include "ppu_common.inc"
ines_header

.segment "CODE"
.include "ppu_scene.inc"
.include "ppu_bench.inc"

WRITES = 66               ; pairs

reset:
    reset_and_wait
    jsr bench_setup
frame:
    jsr bench_frame_start
    jsr wait_sprite0_hit
    ldx #0
pair:
    stx PPUDATA
    stx PPUDATA
    txa
    pha
    ldx #3
lines:
    bench_pad_line 5
    dex
    bne lines
    pla
    tax
    inx
    cpx #WRITES
    bne pair
    jsr wait_vblank
    jmp frame

nmi:
irq:
    rti

.segment "VECTORS"
    .word nmi, reset, irq
