; A board write in the middle of the picture: an AxROM cartridge (one-screen
; mirroring chosen by bit 4 of the bank register) shows nametable 0 at the
; top, switches to nametable 1 after a delay that grows every frame (so the
; switch lands on a different line each time), and switches back in vblank.

.include "ppu_common.inc"

.segment "HEADER"
    .byte "NES", $1A, 2, 1, $70, $00   ; 2 x 16 KB PRG, 1 x 8 KB CHR, mapper 7
    .res 8, 0

.segment "CODE"
.include "ppu_scene.inc"

steps = $06
count = $07

reset:
    reset_and_wait
    jsr load_palette
    lda #$04             ; checkerboard
    sta tile_a
    lda #$06             ; outlined boxes
    sta tile_b
    lda #$20
    jsr fill_nametable
    lda screen1
    sta screen1          ; the second fill lands in the other screen
    lda #$07             ; one-pixel columns
    sta tile_a
    lda #$08             ; half tiles
    sta tile_b
    lda #$20
    jsr fill_nametable
    lda screen0
    sta screen0
    jsr clear_oam_buffer
    jsr wait_vblank
    jsr send_oam
    lda #0
    sta steps

frame:
    lda #0
    sta PPUCTRL
    sta PPUSCROLL
    sta PPUSCROLL
    lda #$1E
    sta PPUMASK
    ; 11 to 138 steps of about two lines from the start of vblank: the
    ; switch lands anywhere from the top of the picture to past its end.
    lda steps
    and #$7F
    clc
    adc #11
    sta count
@step:
    ldx #45
:   dex
    bne :-
    dec count
    bne @step
    lda screen1
    sta screen1
    jsr wait_vblank
    lda screen0
    sta screen0
    lda steps            ; three steps further each frame
    clc
    adc #3
    sta steps
    jmp frame

nmi:
irq:
    rti

.segment "RODATA"
; The bank register's values sit at their own addresses, so the write
; survives a bus conflict.
screen0:
    .byte $00
screen1:
    .byte $10

palette_data:
    .byte $0F, $16, $27, $30,  $0F, $12, $2A, $30,  $0F, $14, $38, $30,  $0F, $1A, $21, $30
    .byte $0F, $30, $16, $06,  $0F, $2A, $1A, $0A,  $0F, $22, $12, $02,  $0F, $28, $18, $08

.segment "VECTORS"
    .word nmi, reset, irq
