; RAMBO-1 register exerciser: 1 KB CHR mode, three PRG registers, the
; scanline IRQ every 20 lines, acknowledged and re-enabled by the handler.
MAPPER = 64
.macro irq_acknowledge
    sta $E000
    sta $E001
.endmacro
.include "exercise.inc"
.segment "CODE"
writes:
    .word $C000
    .byte 20, 0
    .word $C001
    .byte 0, 0
    .word $E001
    .byte 0, 0
    .word $8000
    .byte $28, 0
    .word $8001
    .byte 7, 0
    .word $8000
    .byte $2F, 0
    .word $8001
    .byte 3, 0
    .word $A000
    .byte 1, 0
    .word $8000
    .byte $A6, 0
    .word $8001
    .byte 2, 0
    .word $A000
    .byte 0, 0
    .word 0
