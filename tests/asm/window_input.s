; Input display for the game window's tests: one row of eight squares per
; controller, in the order A, B, Select, Start, Up, Down, Left, Right. A square
; is white while its button is held and dark grey otherwise, on black. The
; tests find each square by its pixel position:
;   controller 1: tile rows 8-9   (y 64..79)
;   controller 2: tile rows 16-17 (y 128..143)
;   controller 1, latched: tile rows 24-25 (y 192..207): white once the
;                 button has been seen held in any frame, and then for good
;   button i:     tile columns 4+3i and 5+3i (x 32+24i .. 47+24i)
; The last bytes read are also kept at $10 (controller 1) and $11 (controller
; 2), the latched byte at $12; $16 counts the frames (mod 256) in which
; controller 1 read A held, so a test can tell how long an input lasted.
; Optionally, pulse 1 plays a steady tone (see window_tone.s).

PPUCTRL   = $2000
PPUMASK   = $2001
PPUSTATUS = $2002
PPUSCROLL = $2005
PPUADDR   = $2006
PPUDATA   = $2007
JOY1      = $4016
JOY2      = $4017

TILE_BLANK    = 0
TILE_RELEASED = 1
TILE_PRESSED  = 2

.segment "HEADER"
    .byte "NES", $1A
    .byte 1              ; 16 KB PRG
    .byte 1              ; 8 KB CHR
    .byte $00            ; horizontal mirroring, mapper 0
    .byte $00
    .byte 0, 0, 0, 0, 0, 0, 0, 0

.segment "ZEROPAGE"
    .res $10
shown:     .res 3        ; $10, $11: the bytes read; $12: controller 1's latched buttons
frame:     .res 1
row:       .res 1
bits:      .res 1
a_frames:  .res 1        ; $16

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    inx
    stx PPUCTRL
    stx PPUMASK
    bit PPUSTATUS
@vblank1:
    bit PPUSTATUS
    bpl @vblank1
    txa
@clear:
    sta $00, x
    sta $0100, x
    sta $0200, x
    sta $0300, x
    sta $0400, x
    sta $0500, x
    sta $0600, x
    sta $0700, x
    inx
    bne @clear
@vblank2:
    bit PPUSTATUS
    bpl @vblank2

    jsr tone_start

    ; Palette: black, dark grey, white.
    lda #$3F
    sta PPUADDR
    lda #$00
    sta PPUADDR
    ldx #0
@palette:
    lda palette, x
    sta PPUDATA
    inx
    cpx #4
    bne @palette

    ; Nametable 0 and its attributes: all blank, palette 0.
    lda #$20
    sta PPUADDR
    lda #$00
    sta PPUADDR
    ldy #4
    ldx #0
@nametable:
    sta PPUDATA
    inx
    bne @nametable
    dey
    bne @nametable

    jsr draw_pads
    lda #$00
    sta PPUSCROLL
    sta PPUSCROLL
    lda #$80             ; NMI on, nametable 0
    sta PPUCTRL
    lda #$0A             ; background on, also in the leftmost column
    sta PPUMASK
@idle:
    jmp @idle

nmi:
    pha
    txa
    pha
    tya
    pha
    jsr draw_pads
    lda #$00
    sta PPUSCROLL
    sta PPUSCROLL
    lda #$80
    sta PPUCTRL
    jsr read_pads
    inc frame
    pla
    tay
    pla
    tax
    pla
irq:
    rti

; Both controllers, A first into bit 7.
read_pads:
    lda #1
    sta JOY1
    lda #0
    sta JOY1
    ldx #8
@bit:
    lda JOY1
    lsr a
    rol shown
    lda JOY2
    lsr a
    rol shown + 1
    dex
    bne @bit
    lda shown
    bpl @no_a
    inc a_frames
@no_a:
    ora shown + 2
    sta shown + 2
    rts

; Six rows of squares from the bytes in shown.
draw_pads:
    ldy #0
@row:
    lda row_high, y
    sta PPUADDR
    lda row_low, y
    sta PPUADDR
    ldx row_pad, y
    lda shown, x
    sta bits
    ldx #8
@square:
    lda #TILE_RELEASED
    asl bits
    bcc @released
    lda #TILE_PRESSED
@released:
    sta PPUDATA
    sta PPUDATA
    lda #TILE_BLANK
    sta PPUDATA
    dex
    bne @square
    iny
    cpy #6
    bne @row
    rts

.ifdef WITH_TONE
; Pulse 1: 50% duty, constant volume 15, period 253 (about 440 Hz).
tone_start:
    lda #$01
    sta $4015
    lda #$BF
    sta $4000
    lda #$08             ; sweep off (negate set, shift 0)
    sta $4001
    lda #253
    sta $4002
    lda #$00
    sta $4003
    rts
.else
tone_start:
    rts
.endif

.segment "RODATA"
palette:   .byte $0F, $00, $30, $16
; Nametable addresses of the six rows: $2000 + row x 32 + 4.
row_high:  .byte >($2000 + 8*32 + 4), >($2000 + 9*32 + 4), >($2000 + 16*32 + 4), >($2000 + 17*32 + 4)
           .byte >($2000 + 24*32 + 4), >($2000 + 25*32 + 4)
row_low:   .byte <($2000 + 8*32 + 4), <($2000 + 9*32 + 4), <($2000 + 16*32 + 4), <($2000 + 17*32 + 4)
           .byte <($2000 + 24*32 + 4), <($2000 + 25*32 + 4)
row_pad:   .byte 0, 0, 1, 1, 2, 2

.segment "VECTORS"
    .word nmi, reset, irq

.segment "CHARS"
    ; Tile 0: blank (colour 0).
    .res 16, $00
    ; Tile 1: solid colour 1 (low plane set).
    .res 8, $FF
    .res 8, $00
    ; Tile 2: solid colour 2 (high plane set).
    .res 8, $00
    .res 8, $FF
