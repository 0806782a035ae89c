; Sunsoft 5B channel A: period 127 (CPU / 4064, about 440 Hz), volume 12,
; noise off; channels B and C silent.
MAPPER = 69
.macro busy
    ldx #0
    stx $8000               ; command 0: CHR bank 0
    sta $A000
.endmacro
.include "tone.inc"
.segment "CODE"
.macro psg reg, value
    .word $C000
    .byte reg
    .word $E000
    .byte value
.endmacro
writes:
    psg 0, 127
    psg 1, 0
    psg 7, $3E
    psg 8, 12
    psg 9, 0
    psg 10, 0
    .word 0
