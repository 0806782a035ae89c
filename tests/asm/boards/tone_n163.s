; Namco 163 with one channel (7): a 16-sample square wave (8 samples of 15,
; 8 of 0) at volume 8, frequency $1000: one sample every 16 updates of 15
; CPU cycles, CPU / 3840 (about 466 Hz).
MAPPER = 19
.macro busy
    sta $8000               ; CHR bank 0
.endmacro
.include "tone.inc"
.segment "CODE"
writes:
    .word $F800
    .byte $80               ; internal RAM address 0, auto-increment
    .repeat 4
    .word $4800
    .byte $FF
    .endrepeat
    .repeat 4
    .word $4800
    .byte $00
    .endrepeat
    .word $F800
    .byte $80 | $78         ; channel 7's registers
    .word $4800
    .byte $00               ; frequency bits 0-7
    .word $4800
    .byte $00               ; phase
    .word $4800
    .byte $10               ; frequency bits 8-15
    .word $4800
    .byte $00
    .word $4800
    .byte $F0               ; length 256 - $F0 = 16, frequency bits 16-17 clear
    .word $4800
    .byte $00
    .word $4800
    .byte $00               ; wave address 0
    .word $4800
    .byte $08               ; volume 8, one channel
    .word 0
