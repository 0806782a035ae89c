; Jaleco SS88006 register exerciser: PRG and CHR nibbles, mirroring, RAM
; control, the 16-bit CPU-cycle IRQ reloaded by the handler.
MAPPER = 18
.macro irq_acknowledge
    sta $F000
    lda #$01
    sta $F001
.endmacro
.include "exercise.inc"
.segment "CODE"
writes:
    .word $E000
    .byte $00, 0
    .word $E001
    .byte $00, 0
    .word $E002
    .byte $00, 0
    .word $E003
    .byte $04, 0
    .word $F000
    .byte $00, 0
    .word $F001
    .byte $01, 0
    .word $8000
    .byte $03, 0
    .word $8001
    .byte $00, 0
    .word $8002
    .byte $05, 0
    .word $9000
    .byte $07, 0
    .word $A000
    .byte $04, 0
    .word $A001
    .byte $01, 0
    .word $D003
    .byte $02, 0
    .word $F002
    .byte $01, 0
    .word $F002
    .byte $00, 0
    .word $9002
    .byte $03, 0
    .word 0
