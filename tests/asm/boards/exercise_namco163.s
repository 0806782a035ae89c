; Namco 163 register exerciser: CIRAM nametables, CHR banks, PRG, the
; internal RAM port and the cycle IRQ, restarted by the handler.
MAPPER = 19
.macro irq_acknowledge
    lda #$00
    sta $5000
    lda #$C0
    sta $5800
.endmacro
.include "exercise.inc"
.segment "CODE"
writes:
    .word $C000
    .byte $E0, 0
    .word $C800
    .byte $E1, 0
    .word $D000
    .byte $E0, 0
    .word $D800
    .byte $E1, 0
    .word $8000
    .byte 5, 0
    .word $9800
    .byte 40, 0
    .word $E000
    .byte 2, 0
    .word $F800
    .byte $90, 0
    .word $4800
    .byte $55, 0
    .word $5000
    .byte $00, 0
    .word $5800
    .byte $C0, 0
    .word $A000
    .byte 17, 0
    .word 0
