; A stand-in game for the widescreen enhancement, built from our own code: it
; puts small routines where the enhancement expects the game's, and plays one
; area in level mode with the camera at page 2.
;   $720D  column decoder: metatiles of column $0725:$0726 into $06A1..$06AD
;          and the block buffer; ground on rows 11-12 (palette 1), a brick on
;          row 8 of every eighth column; the area ends on page 5; a plant at
;          column 40 and the goal flag at column 70 appear while decoding
;   $678B  column site, $6E39 area site (each returns at once)
;   $8E50  enemy init, $953A enemy move (one pixel left), $BE37 relative X,
;          $B52C/$B26E/$B1F1 drawing (one sprite), the rest return at once
; Each frame it decodes one of columns 32-39 again and calls the column site,
; as the game does while scrolling. $0301 = $A5 once the screen is drawn;
; $0306 counts frames.

running   = $0301
frames    = $0306
column    = $0307
half      = $0308
rel_x     = $03AD
ptr       = $F0      ; 2 bytes

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta $2000
    sta $2001
    tax
@clear:
    sta $00,x
    sta $0200,x
    sta $0300,x
    sta $0400,x
    sta $0500,x
    sta $0600,x
    sta $0700,x
    inx
    bne @clear
    lda #1
    sta $0770           ; level play
    lda #4
    sta $0772
    lda #1
    sta $074E           ; area type
    lda #<area_data
    sta $E7
    lda #>area_data
    sta $E8
    lda #<enemy_data
    sta $E9
    lda #>enemy_data
    sta $EA
    lda #2
    sta $071A           ; screen left: page 2, pixel 0
    sta $071B
    lda #0
    sta $071C
    lda #$FF
    sta $071D
    jsr load_palette
    jsr clear_nametable
    jsr draw_screen
    lda #$A5
    sta running
    lda #$80
    sta $2000           ; NMI on
@idle:
    jmp @idle

load_palette:
    lda #$3F
    sta $2006
    lda #$00
    sta $2006
    ldx #0
@copy:
    lda palette,x
    sta $2007
    inx
    cpx #32
    bne @copy
    rts

clear_nametable:
    lda #$20
    sta $2006
    lda #$00
    sta $2006
    ldy #4
    ldx #0
@page:
    cpy #1
    bne @fill
    cpx #$C0
    bcs @attributes
@fill:
    lda #0
    sta $2007
    inx
    bne @page
    dey
    bne @page
    rts
@attributes:            ; bottom two attribute rows: palette 1 (the ground)
    lda #0
    cpx #$F0
    bcc @store
    lda #$55
@store:
    sta $2007
    inx
    bne @attributes
    rts

; Draws world columns 32-47 (page 2) into nametable 0 through the decoder
; and the metatile table, a tile column at a time.
draw_screen:
    lda #$04
    sta $2000           ; +32 per write: down a tile column
    lda #0
    sta column
@column:
    lda #2
    sta $0725
    lda column
    sta $0726
    sta $06A0
    jsr decoder
    lda #0
    sta half
@half:
    lda #$20
    sta $2006
    lda column
    asl a
    ora half
    clc
    adc #$80            ; row 4 of the nametable
    sta $2006
    ldy #0
@row:
    tya
    lsr a
    tax
    lda $06A1,x
    and #$3F
    asl a
    asl a
    sta ptr
    lda half
    asl a
    ora ptr
    sta ptr
    tya
    and #1
    ora ptr
    tax
    lda metatiles,x
    sta $2007
    iny
    cpy #26
    bne @row
    inc half
    lda half
    cmp #2
    bne @half
    inc column
    lda column
    cmp #16
    bne @column
    lda #0
    sta $2000
    rts

nmi:
    pha
    txa
    pha
    tya
    pha
    lda #$1E
    sta $2001
    lda #0
    sta $2005
    sta $2005
    lda #$80
    sta $2000
    inc frames
    lda frames          ; decode one of columns 32-39 again, left half, into nametable 0
    and #7
    sta $0726
    sta $06A0
    asl a
    sta $0721
    lda #2
    sta $0725
    lda #1
    sta $071F
    lda #$20
    sta $0720
    jsr decoder
    jsr column_site
    pla
    tay
    pla
    tax
    pla
irq:
    rti

palette:
    .byte $0F, $16, $27, $18, $0F, $1A, $2A, $3A, $0F, $16, $27, $18, $0F, $16, $27, $18
    .byte $0F, $30, $21, $11, $0F, $30, $21, $11, $0F, $30, $21, $11, $0F, $30, $21, $11

.segment "COLUMN"
column_site:
    rts

.segment "TABLES"
    .byte <metatiles, <metatiles, <metatiles, <metatiles
    .byte >metatiles, >metatiles, >metatiles, >metatiles

.segment "METATILES"
metatiles:              ; 4 tiles per metatile: left top, left bottom, right top, right bottom
    .byte 0, 0, 0, 0    ; sky
    .byte 1, 2, 3, 4    ; ground
    .byte 5, 5, 5, 5    ; brick

.segment "AREA_HOOK"
    rts

.segment "DECODER"
decoder:
    ldx #12
    lda #0
@clear:
    sta $06A1,x
    dex
    bpl @clear
    lda #$41
    sta $06A1 + 11
    sta $06A1 + 12
    lda $0726
    and #7
    cmp #3
    bne @blocks
    lda #$02
    sta $06A1 + 8
@blocks:
    lda $06A0
    and #$0F
    sta ptr
    lda #$05
    sta ptr + 1
    lda $06A0
    and #$10
    beq @first_buffer
    lda ptr
    clc
    adc #$D0
    sta ptr
@first_buffer:
    ldx #0
    ldy #0
@block:
    lda $06A1,x
    sta (ptr),y
    tya
    clc
    adc #16
    tay
    inx
    cpx #13
    bne @block
    lda $0725
    cmp #5
    bne @plant
    lda #2
    sta $072C           ; points at the end marker
@plant:
    lda $0725
    cmp #2
    bne @flag
    lda $0726
    cmp #8
    bne @flag
    lda #1
    sta $0F
    lda #$0D
    sta $16
    lda #2
    sta $6E
    lda #$80
    sta $87
    lda #$90
    sta $CF
@flag:
    lda $0725
    cmp #4
    bne @done
    lda $0726
    cmp #6
    bne @done
    lda #1
    sta $14
    lda #$30
    sta $1B
    lda #4
    sta $73
    lda #$58
    sta $8C
@done:
    rts

.segment "AREA"
    .byte $00, $00      ; header
area_data:
    .byte $00, $00, $FD

.segment "ENEMIES"
enemy_data:
    .byte $0F, $03      ; page 3
    .byte $48, $06      ; an enemy at $40, row 8
    .byte $FF

.segment "INIT"
    lda #0
    sta $1E,x
    rts

.segment "PLANT"
    rts

.segment "MOVE"
    dec $87,x
    rts

.segment "MOVE_PLAT"
    rts

.segment "CULL_A"
    rts

.segment "CULL"
    rts

.segment "COLLIDE"
    rts

.segment "PHYS"
    rts

.segment "BOX"
    rts

.segment "FLAG_GFX"
draw_one:
    lda $CF,x
    sta $0240
    lda #5
    sta $0241
    lda #0
    sta $0242
    lda rel_x
    sta $0243
    rts

.segment "LPLAT_GFX"
    jmp draw_one

.segment "ENEMY_GFX"
    jmp draw_one

.segment "SPLAT_GFX"
    rts

.segment "RELPOS"
    lda $87,x
    sec
    sbc $071C
    sta rel_x
    rts

.segment "OFFSCREEN"
    rts

.segment "VECTORS"
    .word nmi, reset, irq

.segment "TILES"
    .res 16, 0                       ; 0: blank
    .repeat 4
    .res 8, $FF                      ; 1-4: ground, colour 1
    .res 8, $00
    .endrepeat
    .res 16, $FF                     ; 5: brick and sprites, colour 3
