; The demo disk: a ball bounces across the screen with a blip at each wall,
; the d-pad moves a second ball, and button A beeps and writes the SAVE file
; back to the disk with its counter one higher; the row of blocks near the
; top is that counter, so a save kept across starts shows. It runs on the
; open BIOS in bios/ (fds_bios.inc is its interface).
;
; What it does is also kept in CPU RAM, for the tests:
;   $0300 the save counter read at boot     $0301 $A5 once running
;   $0302 write_file's result               $0303 saves done
;   $0304 frames (NMIs)
;   $0305-$0306 the player ball's x and y   $0307-$0308 the bouncing ball's x and y

.include "fds_bios.inc"

seen_counter = $0300
running      = $0301
save_result  = $0302
saves_done   = $0303
frames       = $0304
player_x     = $0305
player_y     = $0306
ball_x       = $0307
ball_y       = $0308
ball_dx      = $0309
ball_dy      = $030A
redraw       = $030B
pad          = $0310
pad_new      = $0311
pad_old      = $0312
header       = $0320   ; 16 bytes: the SAVE file's header block
oam          = $0200   ; the sprite page sent by DMA each frame

save_counter = save_file + 4

BTN_A     = $80
BTN_UP    = $08
BTN_DOWN  = $04
BTN_LEFT  = $02
BTN_RIGHT = $01

TILE_CHECKER = 2
TILE_BALL    = 3
TILE_BLOCK   = 4

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0              ; RAM powers on with a pattern: clear what the demo keeps
    ldx #$2F
@clear:
    sta $0300,x
    dex
    bpl @clear
    lda #$FF            ; every sprite off screen
    ldx #0
@hide:
    sta oam,x
    inx
    bne @hide
    lda #$40
    sta $4017           ; no frame interrupt
    lda #$03
    sta $4015           ; both pulse channels on
    lda #$08
    sta $4001
    sta $4005           ; no sweeps
    lda #120
    sta player_x
    sta player_y
    lda #40
    sta ball_x
    lda #60
    sta ball_y
    lda #1
    sta ball_dx
    sta ball_dy
    lda save_counter
    sta seen_counter
    jsr draw_screen
    jsr place_sprites
    lda #$A5
    sta running
    jsr beep
    lda #$80
    sta $2000           ; NMI on
main:
    lda frames
@wait:
    cmp frames
    beq @wait
    lda #>oam           ; in the vertical blank now
    sta $4014
    lda redraw
    beq @scroll
    jsr draw_counter
    lda #0
    sta redraw
@scroll:
    lda #0
    sta $2005
    sta $2005
    lda #$80
    sta $2000
    jsr read_pad
    jsr move_player
    jsr move_ball
    jsr place_sprites
    lda pad_new
    and #BTN_A
    beq main
    jsr beep
    jsr save_game
    lda #1
    sta redraw
    jmp main

; Palettes, the checkered bands at the top and bottom and the counter row,
; with rendering off (the BIOS leaves it off).
draw_screen:
    bit $2002
@vbl:
    bit $2002
    bpl @vbl
    lda #$3F
    sta $2006
    lda #$00
    sta $2006
    ldx #0
@pal:
    lda palette,x
    sta $2007
    inx
    cpx #32
    bne @pal
    lda #$20
    sta $2006
    lda #$00
    sta $2006
    ldy #0              ; 30 rows of 32 tiles
@row:
    lda #0
    cpy #2
    bcc @band
    cpy #26
    bcc @fill
@band:
    lda #TILE_CHECKER
@fill:
    ldx #32
@tile:
    sta $2007
    dex
    bne @tile
    iny
    cpy #30
    bne @row
    lda #0              ; attributes: palette 0 everywhere
    ldx #64
@attr:
    sta $2007
    dex
    bne @attr
    jsr draw_counter
    lda #0
    sta $2005
    sta $2005
    lda #$1E            ; background and sprites on, left column too
    sta $2001
    rts

; Row 4: as many blocks as the save counter (at most 32), the rest blank.
draw_counter:
    lda #$20
    sta $2006
    lda #$80
    sta $2006
    ldx #0
@block:
    lda #TILE_BLOCK
    cpx save_counter
    bcc @put
    lda #0
@put:
    sta $2007
    inx
    cpx #32
    bne @block
    rts

place_sprites:
    lda player_y
    sta oam+0
    lda #TILE_BALL
    sta oam+1
    lda #1              ; sprite palette 1
    sta oam+2
    lda player_x
    sta oam+3
    lda ball_y
    sta oam+4
    lda #TILE_BALL
    sta oam+5
    lda #0
    sta oam+6
    lda ball_x
    sta oam+7
    rts

move_player:
    lda pad
    and #BTN_LEFT
    beq @right
    lda player_x
    cmp #9
    bcc @right
    dec player_x
    dec player_x
@right:
    lda pad
    and #BTN_RIGHT
    beq @up
    lda player_x
    cmp #240
    bcs @up
    inc player_x
    inc player_x
@up:
    lda pad
    and #BTN_UP
    beq @down
    lda player_y
    cmp #25
    bcc @down
    dec player_y
    dec player_y
@down:
    lda pad
    and #BTN_DOWN
    beq @done
    lda player_y
    cmp #198
    bcs @done
    inc player_y
    inc player_y
@done:
    rts

; One pixel a frame each way; a wall turns the ball and blips.
move_ball:
    lda ball_x
    clc
    adc ball_dx
    sta ball_x
    cmp #8
    beq @turn_x
    cmp #240
    bne @y
@turn_x:
    lda #0
    sec
    sbc ball_dx
    sta ball_dx
    jsr blip
@y:
    lda ball_y
    clc
    adc ball_dy
    sta ball_y
    cmp #24
    beq @turn_y
    cmp #200
    bne @done
@turn_y:
    lda #0
    sec
    sbc ball_dy
    sta ball_dy
    jsr blip
@done:
    rts

; Pulse 1, about 440 Hz for a sixth of a second.
beep:
    lda #$9F            ; duty 1/2, constant volume 15
    sta $4000
    lda #$FD
    sta $4002
    lda #$10            ; length 20 half-frames, timer high 0
    sta $4003
    rts

; Pulse 2, about 870 Hz for a twelfth of a second.
blip:
    lda #$5F            ; duty 1/4, constant volume 15
    sta $4004
    lda #$80
    sta $4006
    lda #$00            ; length 10 half-frames
    sta $4007
    rts

read_pad:
    lda #1
    sta $4016
    lda #0
    sta $4016
    ldx #8
@bit:
    lda $4016
    lsr a
    rol pad
    dex
    bne @bit
    lda pad_old
    eor #$FF
    and pad
    sta pad_new
    lda pad
    sta pad_old
    rts

save_game:
    inc save_counter
    ldx #15
@copy:
    lda save_header,x
    sta header,x
    dex
    bpl @copy
    lda #<side_id
    sta bios_id_ptr
    lda #>side_id
    sta bios_id_ptr+1
    lda #<header
    sta bios_list_ptr
    lda #>header
    sta bios_list_ptr+1
    lda #3              ; the SAVE file is the fourth on the side
    jsr bios_write_file
    sta save_result
    inc saves_done
    rts

nmi:
    inc frames
irq:
    rti

palette:
    .byte $0F, $30, $12, $22, $0F, $30, $12, $22, $0F, $30, $12, $22, $0F, $30, $12, $22
    .byte $0F, $28, $28, $28, $0F, $16, $16, $16, $0F, $30, $30, $30, $0F, $30, $30, $30

; Disk ID: maker, name, version, side, disk number, then two bytes any.
side_id:
    .byte $00, "DMO ", $00, $00, $00, $FF, $FF

save_header:
    .byte $03, $03, $03, "SAVE    "
    .word save_file
    .word 16
    .byte $00

.segment "SAVE"
save_file:
    .byte "DEMO", $00

.segment "VECTORS"
    .word nmi, reset, irq

.segment "TILES"
    .res 16, $00                                          ; 0: blank
    .res 8, $FF                                           ; 1: solid, colour 1
    .res 8, $00
    .byte $AA, $55, $AA, $55, $AA, $55, $AA, $55          ; 2: checkered, colours 2 and 3
    .res 8, $FF
    .byte $3C, $7E, $FF, $FF, $FF, $FF, $7E, $3C          ; 3: ball, colour 1
    .res 8, $00
    .byte $7E, $7E, $7E, $7E, $7E, $7E, $7E, $00          ; 4: block, colour 3
    .byte $7E, $7E, $7E, $7E, $7E, $7E, $7E, $00
