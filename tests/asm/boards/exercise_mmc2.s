; MMC2 register exerciser: PRG, the four CHR registers and mirroring.
MAPPER = 9
.macro irq_acknowledge
.endmacro
.include "exercise.inc"
.segment "CODE"
writes:
    .word $A000
    .byte 1, 0
    .word $B000
    .byte 4, 0
    .word $C000
    .byte 9, 0
    .word $D000
    .byte 14, 0
    .word $E000
    .byte 21, 0
    .word $F000
    .byte 1, 0
    .word $A000
    .byte 3, 0
    .word $C000
    .byte 2, 0
    .word $F000
    .byte 0, 0
    .word 0
