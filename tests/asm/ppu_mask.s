; Mid-frame $2001 writes in bands of about 22 lines, timed from a sprite-0 hit
; at line 16: all on; left 8 columns hidden; red, green and blue emphasis;
; greyscale; all three emphasis bits. A column of sprites at x = 0 and a
; checkerboard background show the clipping.

.include "ppu_common.inc"
ines_header

.segment "CODE"
.include "ppu_scene.inc"

band = $06

reset:
    reset_and_wait
    jsr load_palette
    lda #$04
    sta tile_a
    lda #$03
    sta tile_b
    lda #$20
    jsr fill_nametable

    jsr clear_oam_buffer
    ldx #0
:   lda sprite_table, x
    sta OAM_BUF, x
    inx
    cpx #sprite_table_end - sprite_table
    bne :-
    jsr wait_vblank
    jsr send_oam

frame:
    lda #0
    sta PPUCTRL
    sta PPUSCROLL
    sta PPUSCROLL
    lda #$1E
    sta PPUMASK
    jsr wait_sprite0_hit
    lda #0
    sta band
@next:
    ldx #4               ; about 22 lines
    jsr delay_x640
    ldx band
    lda mask_bands, x
    sta PPUMASK
    inc band
    lda band
    cmp #mask_bands_end - mask_bands
    bne @next
    jsr wait_vblank
    jsr send_oam
    jmp frame

nmi:
irq:
    rti

.segment "RODATA"
mask_bands:
    .byte $18            ; left column of background and sprites hidden
    .byte $1A            ; sprites hidden in the left column only
    .byte $3E            ; red
    .byte $5E            ; green
    .byte $9E            ; blue
    .byte $1F            ; greyscale
    .byte $FE            ; all three emphasis bits
    .byte $1E
mask_bands_end:

sprite_table:
    .byte 15, $03, $00, 128     ; sprite 0 over the background at line 16
    .byte 60, $05, $00, 0
    .byte 84, $05, $01, 0
    .byte 108, $05, $02, 4
    .byte 132, $05, $03, 0
    .byte 156, $05, $00, 0
    .byte 180, $05, $01, 0
    .byte 204, $05, $02, 0
sprite_table_end:

palette_data:
    .byte $21, $16, $2A, $30,  $21, $12, $27, $30,  $21, $14, $38, $30,  $21, $1A, $21, $30
    .byte $21, $30, $16, $06,  $21, $2A, $1A, $0A,  $21, $22, $12, $02,  $21, $28, $18, $08

.segment "VECTORS"
    .word nmi, reset, irq
