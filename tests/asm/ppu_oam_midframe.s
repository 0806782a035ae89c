; A crowd of sprites that moves and changes under the picture. Each frame
; rebuilds 64 sprites packed on lines 48-79 (overflow on every line of the
; band, the search's diagonal walk after the eighth), sprite 0 one dot
; further right each frame so its hit walks across every tile edge, and
; switches between 8x8 and 8x16 sprites every other frame. While the band is
; drawn it writes the OAM address and data ports and reads the data port at a
; point that drifts from frame to frame, and once in eight frames copies the
; buffer by DMA mid-picture. $04FF counts frames.

.include "ppu_common.inc"
ines_header

FRAMES = $04FF
DELAY  = $06

.segment "CODE"
.include "ppu_scene.inc"

reset:
    reset_and_wait
    jsr load_palette
    lda #$01
    sta tile_a
    lda #$07
    sta tile_b
    lda #$20
    jsr fill_nametable
    lda #0
    sta FRAMES

frame:
    ; Sprite i: Y = 47 + (i * 5 mod 32), tile i, attributes i & $E3,
    ; X = frames + 4i; sprite 0 sits on the background's opaque rows.
    ldx #0
    ldy #0
:   tya
    asl a
    asl a
    adc FRAMES
    sta OAM_BUF + 3, x
    tya
    sta OAM_BUF + 1, x
    and #$E3
    sta OAM_BUF + 2, x
    tya
    asl a
    asl a
    sty DELAY
    adc DELAY
    and #31
    adc #47
    sta OAM_BUF, x
    inx
    inx
    inx
    inx
    iny
    cpy #64
    bne :-
    jsr wait_vblank
    jsr send_oam
    lda FRAMES
    and #2
    asl a
    asl a
    asl a
    asl a
    ora #$08             ; sprites from $1000, 8x16 every other pair of frames
    sta PPUCTRL
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    lda #$1E
    sta PPUMASK

    ; Into the band (line 51 or so), then a drift of up to 63 x 5 cycles.
    ldx #12
    jsr delay_x640
    lda FRAMES
    and #63
    tax
:   dex
    bpl :-
    lda FRAMES
    sta OAMADDR
    lda #$55
    sta OAMDATA
    lda OAMDATA
    sta OAMDATA
    lda FRAMES
    and #7
    bne :+
    lda #>OAM_BUF
    sta OAMDMA
:   lda #$30
    sta OAMADDR
    ldx #2
    jsr delay_x640
    lda OAMDATA
    lda #$3F
    sta OAMDATA
    inc FRAMES
    jmp frame

nmi:
irq:
    rti

.segment "RODATA"
palette_data:
    .byte $0F, $00, $10, $30,  $0F, $16, $27, $30,  $0F, $12, $2A, $30,  $0F, $14, $38, $30
    .byte $0F, $16, $27, $30,  $0F, $2A, $1A, $0A,  $0F, $22, $12, $02,  $0F, $28, $18, $08

.segment "VECTORS"
    .word nmi, reset, irq
