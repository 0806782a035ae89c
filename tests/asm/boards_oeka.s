; A board that watches the PPU bus: Oeka Kids, 32 KB of CHR RAM whose 4 KB
; bank at $0000 follows the nametable the PPU fetches from; the latch write
; picks the outer half.
.segment "HEADER"
    .byte "NES", $1A
    .byte 2, 0           ; 32 KB PRG, CHR RAM
    .byte $00            ; mapper 96
    .byte $68            ; NES 2.0
    .byte 0, 0, 0
    .byte $09            ; CHR RAM 64 << 9 = 32 KB
    .byte 0, 0, 0, 0

.include "boards_common.inc"

.segment "CODE"
board_switch:
    eor #4
    and #4
    tax
    sta identity,x
    rts
