; Sunsoft-3 register exerciser: 16 KB PRG, 2 KB CHR, mirroring, the CPU-cycle
; IRQ, re-armed by the handler (the counter stops after each IRQ).
MAPPER = 67
.macro irq_acknowledge
    sta $8000
    lda #$40
    sta $C800
    lda #$00
    sta $C800
    lda #$10
    sta $D800
.endmacro
.include "exercise.inc"
.segment "CODE"
writes:
    .word $C800
    .byte $40, 0
    .word $C800
    .byte $00, 0
    .word $D800
    .byte $10, 0
    .word $F800
    .byte $02, 0
    .word $8800
    .byte $03, 0
    .word $9800
    .byte $05, 0
    .word $A800
    .byte $09, 0
    .word $B800
    .byte $01, 0
    .word $E800
    .byte $01, 0
    .word $E800
    .byte $00, 0
    .word $F800
    .byte $04, 0
    .word 0
