; A latch board: CNROM with bus conflicts (NES 2.0 submapper 2), 32 KB of CHR
; switched in 8 KB banks through the identity table.
.segment "HEADER"
    .byte "NES", $1A
    .byte 2, 4           ; 32 KB PRG, 32 KB CHR
    .byte $31            ; mapper 3, vertical mirroring
    .byte $08            ; NES 2.0
    .byte $20            ; submapper 2
    .byte 0, 0, 0, 0, 0, 0, 0

.include "boards_common.inc"
.include "boards_chr.inc"

.segment "CODE"
board_switch:
    and #3
    tax
    sta identity,x
    rts
