; The pattern table shared by the PPU scenes (both halves identical).
;   $00 blank            $01-$03 solid colour 1-3
;   $04 checkerboard 1/2  $05 arrow (shows flips)
;   $06 outlined box      $07 one-pixel columns 0,1,2,3,0,1,2,3
;   $08 top/bottom halves $09 diagonal line
; $10-$19: the digits 0-9 in colour 3.

.macro plane_rows r0, r1, r2, r3, r4, r5, r6, r7
    .byte r0, r1, r2, r3, r4, r5, r6, r7
.endmacro

.macro tile lo0, lo1, lo2, lo3, lo4, lo5, lo6, lo7, hi0, hi1, hi2, hi3, hi4, hi5, hi6, hi7
    plane_rows lo0, lo1, lo2, lo3, lo4, lo5, lo6, lo7
    plane_rows hi0, hi1, hi2, hi3, hi4, hi5, hi6, hi7
.endmacro

.macro digit r0, r1, r2, r3, r4, r5, r6
    tile r0, r1, r2, r3, r4, r5, r6, 0, r0, r1, r2, r3, r4, r5, r6, 0
.endmacro

.macro table_half
    tile 0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0
    tile $FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF, 0,0,0,0,0,0,0,0
    tile 0,0,0,0,0,0,0,0, $FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF
    tile $FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF, $FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF
    tile $AA,$55,$AA,$55,$AA,$55,$AA,$55, $55,$AA,$55,$AA,$55,$AA,$55,$AA
    tile $18,$3C,$7E,$FF,$18,$18,$18,$00, $00,$00,$00,$00,$18,$18,$18,$18
    tile $FF,$81,$81,$81,$81,$81,$81,$FF, $00,$7E,$42,$42,$42,$42,$7E,$00
    tile $55,$55,$55,$55,$55,$55,$55,$55, $33,$33,$33,$33,$33,$33,$33,$33
    tile $FF,$FF,$FF,$FF,$00,$00,$00,$00, $00,$00,$00,$00,$FF,$FF,$FF,$FF
    tile $80,$40,$20,$10,$08,$04,$02,$01, $80,$40,$20,$10,$08,$04,$02,$01
    .res 6 * 16, 0
    digit $3C,$66,$6E,$76,$66,$66,$3C
    digit $18,$38,$18,$18,$18,$18,$7E
    digit $3C,$66,$06,$0C,$30,$60,$7E
    digit $3C,$66,$06,$1C,$06,$66,$3C
    digit $0C,$1C,$3C,$6C,$7E,$0C,$0C
    digit $7E,$60,$7C,$06,$06,$66,$3C
    digit $3C,$60,$7C,$66,$66,$66,$3C
    digit $7E,$06,$0C,$18,$30,$30,$30
    digit $3C,$66,$66,$3C,$66,$66,$3C
    digit $3C,$66,$66,$3E,$06,$0C,$38
    .res 4096 - 26 * 16, 0
.endmacro

.segment "CHARS"
    table_half
    table_half
