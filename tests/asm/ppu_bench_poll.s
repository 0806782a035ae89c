; Benchmark scene: $2002 polled all frame long with music. The main loop
; polls for the sprite-0 hit and then for vblank, as a game without NMI
; does; in vblank it plays the next step of a tune on the pulse and triangle
; channels.

.include "ppu_common.inc"
ines_header

.segment "CODE"
.include "ppu_scene.inc"
.include "ppu_bench.inc"

step = $10
wait = $11

reset:
    reset_and_wait
    jsr bench_setup
    lda #$05             ; pulse 1 and triangle
    sta $4015
    lda #0
    sta step
    sta wait
frame:
    jsr bench_frame_start
    jsr wait_sprite0_hit
    jsr wait_vblank
    dec wait
    bpl frame
    lda #7               ; a step every eight frames
    sta wait
    lda step
    and #15
    tax
    lda #$9F             ; duty 2, constant volume 15
    sta $4000
    lda notes, x
    sta $4002
    sta $400A
    lda #$09
    sta $4003
    lda #$FF
    sta $4008
    lda #$08
    sta $400B
    inc step
    jmp frame

nmi:
irq:
    rti

.segment "RODATA"
; Timer low bytes over a fixed high byte: a rising and falling run.
notes:
    .byte $FD, $E2, $C9, $B2, $A0, $8E, $7F, $71, $6A, $71, $7F, $8E, $A0, $B2, $C9, $E2
.segment "VECTORS"
    .word nmi, reset, irq
