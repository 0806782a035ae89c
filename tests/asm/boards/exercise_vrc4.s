; VRC4 register exerciser (mapper 21, both wirings): PRG swap, CHR nibbles,
; mirroring, the scanline IRQ every 20 lines, acknowledged with re-enable.
MAPPER = 21
.macro irq_acknowledge
    sta $F006
.endmacro
.include "exercise.inc"
.segment "CODE"
writes:
    .word $F000
    .byte $0C, 0
    .word $F002
    .byte $0E, 0
    .word $F004
    .byte $03, 0
    .word $8000
    .byte $03, 0
    .word $A000
    .byte $05, 0
    .word $B000
    .byte $04, 0
    .word $B002
    .byte $01, 0
    .word $C000
    .byte $09, 0
    .word $9000
    .byte $01, 0
    .word $9004
    .byte $02, 0
    .word $E006
    .byte $02, 0
    .word $D004
    .byte $07, 0
    .word $9004
    .byte $00, 0
    .word $9000
    .byte $00, 0
    .word 0
