; A board with a small register file: VRC1, its $8000 PRG bank (data only,
; the code sits in the fixed last 8 KB), two 4 KB CHR banks with their high
; bits and the mirroring.
.segment "HEADER"
    .byte "NES", $1A
    .byte 2, 4           ; 32 KB PRG, 32 KB CHR
    .byte $B0            ; mapper 75
    .byte $48            ; NES 2.0
    .byte 0, 0, 0, 0, 0, 0, 0, 0

.include "boards_common.inc"
.include "boards_chr.inc"

.segment "BANKS"
    .byte 0

.segment "CODE"
board_switch:
    pha
    and #3
    sta $8000
    pla
    sta $E000
    eor #5
    sta $F000
    lsr a
    sta $9000
    rts
