; Taito TC0690 register exerciser: 8 KB PRG, 2+1 KB CHR, mirroring at $E000,
; the A12 scanline IRQ every 21 lines with its 22-cycle delay.
MAPPER = 48
.macro irq_acknowledge
    sta $C003
    sta $C002
.endmacro
.include "exercise.inc"
.segment "CODE"
writes:
    .word $C000
    .byte $EB, 0
    .word $C001
    .byte $00, 0
    .word $C002
    .byte $00, 0
    .word $8000
    .byte $03, 0
    .word $8001
    .byte $06, 0
    .word $8002
    .byte $02, 0
    .word $8003
    .byte $05, 0
    .word $A000
    .byte $09, 0
    .word $A003
    .byte $0B, 0
    .word $E000
    .byte $40, 0
    .word $E000
    .byte $00, 0
    .word 0
