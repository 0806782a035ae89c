; VRC7 channel 0 on the user instrument made a pure sine (modulator fully
; attenuated, carrier sustained at full level): F-number 290, block 4.
MAPPER = 85
.macro busy
    sta $A000               ; CHR bank 0
    and #$03
    ora #$80
    sta $E000               ; mirroring, sound stays on
.endmacro
.include "tone.inc"
.segment "CODE"
.macro fm reg, value
    .word $9010
    .byte reg
    .word $9030
    .byte value
.endmacro
writes:
    fm $00, $00
    fm $01, $21
    fm $02, $3F
    fm $03, $00
    fm $04, $00
    fm $05, $F0
    fm $06, $00
    fm $07, $00
    fm $30, $00
    fm $10, <290
    fm $20, $10 | (4 << 1) | (290 >> 8)
    .word 0
