; NTDEC 2722 register exerciser (64 KB PRG, 8 KB CHR): the 8 KB bank at
; $C000 from $E000, the IRQ 4096 cycles after each enable; the handler
; stops the counter and starts it again.
MAPPER = 40
PRG_16K = 4
CHR_8K = 1
.macro irq_acknowledge
    sta $8000
    sta $A000
.endmacro
.include "exercise.inc"
.segment "CODE"
writes:
    .word $8000
    .byte $00, 0
    .word $A000
    .byte $00, 0
    .word $E000
    .byte $01, 0
    .word $E000
    .byte $06, 0
    .word $E000
    .byte $03, 0
    .word $8000
    .byte $00, 0
    .word $E000
    .byte $02, 0
    .word $A000
    .byte $00, 0
    .word 0
