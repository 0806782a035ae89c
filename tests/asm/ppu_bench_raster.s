; Benchmark scene: a raster split on every line. From the sprite-0 hit at the
; top, each line moves the scroll mid-line with the $2006/$2005/$2005/$2006
; sequence (a new nametable, fine Y, coarse and fine X), so every line has
; four register writes that land while the PPU fetches.

.include "ppu_common.inc"
ines_header

.segment "CODE"
.include "ppu_scene.inc"
.include "ppu_bench.inc"

LINES = 200

reset:
    reset_and_wait
    jsr bench_setup
frame:
    jsr bench_frame_start
    jsr wait_sprite0_hit
    ldx #0
line:
    txa                  ; 2
    and #$04             ; 2  nametable 0 or 1 every four lines
    sta PPUADDR          ; 4
    txa                  ; 2
    sta PPUSCROLL        ; 4  fine Y from the line
    lda wave, x          ; 4
    sta PPUSCROLL        ; 4
    and #$F8             ; 2
    lsr a                ; 2
    lsr a                ; 2
    lsr a                ; 2
    ora #$E0             ; 2  coarse Y 7, coarse X from the wave
    sta PPUADDR          ; 4
    bench_pad_line 36
    inx
    cpx #LINES
    bne line
    jsr wait_vblank
    jmp frame

nmi:
irq:
    rti

.segment "RODATA"
; Horizontal scroll positions, one per line: a sweep that folds back.
wave:
    .repeat 256, i
        .byte <(i * 5 + (i >> 2))
    .endrepeat
.segment "VECTORS"
    .word nmi, reset, irq
