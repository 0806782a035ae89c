; DxROM / Namco 118 register exerciser: bank select and data pairs.
MAPPER = 206
.macro irq_acknowledge
.endmacro
.include "exercise.inc"
.segment "CODE"
writes:
    .word $8000
    .byte 0, 0
    .word $8001
    .byte 4, 0
    .word $8000
    .byte 2, 0
    .word $8001
    .byte 9, 0
    .word $8000
    .byte 6, 0
    .word $8001
    .byte 5, 0
    .word $8000
    .byte 5, 0
    .word $8001
    .byte 30, 0
    .word 0
