; Benchmark scene: $2001 toggles mid-picture. From the sprite-0 hit at the
; top, every eighth line writes PPUMASK with the next of a cycle of values:
; greyscale, colour emphasis, the left column hidden, sprites off and back.

.include "ppu_common.inc"
ines_header

.segment "CODE"
.include "ppu_scene.inc"
.include "ppu_bench.inc"

GROUPS = 25               ; of eight lines

reset:
    reset_and_wait
    jsr bench_setup
frame:
    jsr bench_frame_start
    jsr wait_sprite0_hit
    ldx #0
group:
    txa
    and #7
    tay
    lda masks, y
    sta PPUMASK
    txa
    pha
    ldx #8
lines:
    bench_pad_line 5
    dex
    bne lines
    pla
    tax
    inx
    cpx #GROUPS
    bne group
    jsr wait_vblank
    jmp frame

nmi:
irq:
    rti

.segment "RODATA"
masks:
    .byte $1E, $1F, $3E, $1A, $DE, $0E, $16, $9F
.segment "VECTORS"
    .word nmi, reset, irq
