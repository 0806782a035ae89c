; VRC3 register exerciser: the 16 KB PRG bank at $F000, the 16-bit CPU-cycle
; IRQ (latch $C000, about every 16 K cycles), acknowledged with re-enable,
; then a stretch in 8-bit mode.
MAPPER = 73
.macro irq_acknowledge
    sta $D000
.endmacro
.include "exercise.inc"
.segment "CODE"
writes:
    .word $8000
    .byte $00, 0
    .word $9000
    .byte $00, 0
    .word $A000
    .byte $00, 0
    .word $B000
    .byte $0C, 0
    .word $C000
    .byte $03, 0
    .word $F000
    .byte $03, 0
    .word $F000
    .byte $05, 0
    .word $A000
    .byte $08, 0
    .word $C000
    .byte $07, 0
    .word $F000
    .byte $06, 0
    .word $B000
    .byte $0A, 0
    .word $C000
    .byte $03, 0
    .word 0
