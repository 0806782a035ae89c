; 8x16 sprites and sprite overflow. Row at line 40: the arrow pair in its four
; flips. Row at line 80: sprites behind a background of one-pixel columns.
; Line 120: nine sprites on one line, of which only eight show; $2002 bit 5
; read in each vblank is kept at $0400 (and $0401 before sprite 0's line
; has been evaluated). $04FF counts frames.

.include "ppu_common.inc"
ines_header

OVERFLOW_SEEN = $0400
FRAMES        = $04FF

.segment "CODE"
.include "ppu_scene.inc"

reset:
    reset_and_wait
    jsr load_palette
    lda #$00             ; blank background ...
    sta tile_a
    sta tile_b
    lda #$20
    jsr fill_nametable
    ; ... except a band of one-pixel columns behind the second row.
    set_ppu_addr $2000 + 10 * 32
    ldx #64
    lda #$07
:   sta PPUDATA
    dex
    bne :-

    jsr clear_oam_buffer
    ldx #0
:   lda sprite_table, x
    sta OAM_BUF, x
    inx
    cpx #sprite_table_end - sprite_table
    bne :-
    jsr wait_vblank
    jsr send_oam
    lda #0
    sta FRAMES

frame:
    lda #$20             ; 8x16 sprites
    sta PPUCTRL
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    lda #$1E
    sta PPUMASK
    jsr wait_vblank
    lda PPUSTATUS        ; overflow flag of the frame just drawn
    and #$20
    sta OVERFLOW_SEEN
    jsr send_oam
    inc FRAMES
    jmp frame

nmi:
irq:
    rti

.segment "RODATA"
; Y, tile, attributes, X. Tile $05: pattern table $1000, tiles $04 (top, the
; checkerboard) and $05 (bottom, the arrow).
sprite_table:
    .byte 39, $05, $00, 40      ; plain
    .byte 39, $05, $41, 60      ; horizontal flip, palette 5
    .byte 39, $05, $82, 80      ; vertical flip: arrow on top, upside down
    .byte 39, $05, $C3, 100     ; both
    .byte 79, $03, $20, 40      ; solid colour 3, behind the background
    .byte 79, $03, $21, 60
    .byte 79, $03, $00, 80      ; in front, for comparison
    .byte 119, $02, $00, 20     ; nine on one line
    .byte 119, $02, $01, 40
    .byte 119, $02, $02, 60
    .byte 119, $02, $03, 80
    .byte 119, $02, $00, 100
    .byte 119, $02, $01, 120
    .byte 119, $02, $02, 140
    .byte 119, $02, $03, 160
    .byte 119, $02, $00, 180    ; the ninth: not drawn
sprite_table_end:

palette_data:
    .byte $0F, $00, $10, $30,  $0F, $16, $27, $30,  $0F, $12, $2A, $30,  $0F, $14, $38, $30
    .byte $0F, $16, $27, $30,  $0F, $2A, $1A, $0A,  $0F, $22, $12, $02,  $0F, $28, $18, $08

.segment "VECTORS"
    .word nmi, reset, irq
