; Irem H3001 register exerciser: both PRG modes, 1 KB CHR, mirroring, the
; CPU-cycle IRQ reloaded by the handler.
MAPPER = 65
.macro irq_acknowledge
    sta $9004
    lda #$80
    sta $9003
.endmacro
.include "exercise.inc"
.segment "CODE"
writes:
    .word $9005
    .byte $30, 0
    .word $9006
    .byte $00, 0
    .word $9004
    .byte $00, 0
    .word $9003
    .byte $80, 0
    .word $8000
    .byte $03, 0
    .word $A000
    .byte $04, 0
    .word $B000
    .byte $05, 0
    .word $B005
    .byte $09, 0
    .word $9001
    .byte $80, 0
    .word $9000
    .byte $80, 0
    .word $9000
    .byte $00, 0
    .word $9001
    .byte $00, 0
    .word 0
