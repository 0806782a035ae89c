; Scrolling and a sprite-0 split: nametables 0 and 1 hold different fills;
; the top of the picture is scrolled to (13, 5) in nametable 0, and when
; sprite 0 hits at line 100 the horizontal scroll becomes 77 in nametable 1
; (nametable 0's columns show on the right): the new nametable reaches v only
; through the horizontal copy at the end of the next line's dot 257.

.include "ppu_common.inc"
ines_header

.segment "CODE"
.include "ppu_scene.inc"

reset:
    reset_and_wait
    jsr load_palette
    lda #$04             ; checkerboard
    sta tile_a
    lda #$06             ; outlined boxes
    sta tile_b
    lda #$20
    jsr fill_nametable
    lda #$07             ; one-pixel columns
    sta tile_a
    lda #$08             ; half tiles
    sta tile_b
    lda #$24
    jsr fill_nametable

    jsr clear_oam_buffer
    ; Sprite 0: a solid tile over the opaque background, to hit at line 100.
    lda #99
    sta OAM_BUF+0
    lda #$03
    sta OAM_BUF+1
    lda #$00
    sta OAM_BUF+2
    lda #200
    sta OAM_BUF+3
    jsr wait_vblank
    jsr send_oam

frame:
    lda #0
    sta PPUCTRL
    lda #13
    sta PPUSCROLL
    lda #5
    sta PPUSCROLL
    lda #$1E
    sta PPUMASK
    jsr wait_sprite0_hit
    lda #$01
    sta PPUCTRL
    lda #77
    sta PPUSCROLL
    lda #5
    sta PPUSCROLL
    jsr wait_vblank
    jsr send_oam
    jmp frame

nmi:
irq:
    rti

.segment "RODATA"
palette_data:
    .byte $0F, $16, $27, $30,  $0F, $12, $2A, $30,  $0F, $14, $38, $30,  $0F, $1A, $21, $30
    .byte $0F, $30, $16, $06,  $0F, $2A, $1A, $0A,  $0F, $22, $12, $02,  $0F, $28, $18, $08

.segment "VECTORS"
    .word nmi, reset, irq
