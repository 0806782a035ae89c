; VRC6a pulse 1: duty 8/16, volume 15, period 253 (CPU / 4064, about 440 Hz).
MAPPER = 24
.macro busy
    and #$0F
    sta $D000               ; CHR R0
    sta $C000               ; 8 KB at $C000
.endmacro
.include "tone.inc"
.segment "CODE"
writes:
    .word $9003
    .byte $00
    .word $9000
    .byte $7F
    .word $9001
    .byte 253
    .word $9002
    .byte $80
    .word 0
