; A busy cartridge for the runner's end-to-end checks and its benchmark:
; rendering on with a scrolling, changing background, a main loop that never
; idles, controller 1 read every frame, and a frame counter and the last
; buttons kept in battery RAM at $6000/$6001 (the battery test reads them).

PPUCTRL   = $2000
PPUMASK   = $2001
PPUSTATUS = $2002
PPUSCROLL = $2005
PPUADDR   = $2006
PPUDATA   = $2007
JOY1      = $4016
SAVE_FRAMES  = $6000
SAVE_BUTTONS = $6001
SAVE_MARK    = $6002   ; $A5 once the program has run a frame

.segment "HEADER"
    .byte "NES", $1A
    .byte 2              ; 32 KB PRG
    .byte 1              ; 8 KB CHR
    .byte $03            ; vertical mirroring, battery
    .byte $08            ; NES 2.0
    .byte 0, 0
    .byte $70            ; PRG NVRAM 64 << 7 = 8 KB, no volatile PRG RAM
    .byte 0, 0, 0, 0, 0

.segment "ZEROPAGE"
frame:     .res 1
buttons:   .res 1
work:      .res 16
seed:      .res 2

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
@wait1:
    bit PPUSTATUS
    bpl @wait1
    txa
@clear:
    sta $00,x
    sta $0300,x
    sta $0400,x
    sta $0500,x
    sta $0600,x
    sta $0700,x
    inx
    bne @clear
@wait2:
    bit PPUSTATUS
    bpl @wait2

    ; palette
    lda #$3F
    sta PPUADDR
    lda #$00
    sta PPUADDR
    ldx #0
@pal:
    lda palette,x
    sta PPUDATA
    inx
    cpx #32
    bne @pal

    ; nametables $2000-$27FF: tile = (x * 3 + y) & $FF
    lda #$20
    sta PPUADDR
    lda #$00
    sta PPUADDR
    ldy #0
@rows:
    ldx #0
@cols:
    txa
    asl a
    adc #0
    sty seed
    adc seed
    sta PPUDATA
    inx
    cpx #32
    bne @cols
    iny
    cpy #64
    bne @rows

    lda #1
    sta seed
    lda #$80
    sta PPUCTRL
    lda #$1E
    sta PPUMASK

main:
    ; keep the CPU busy with ALU work, memory traffic and calls
    ldx #15
@mix:
    lda work,x
    clc
    adc seed
    eor frame
    sta work,x
    jsr step_seed
    dex
    bpl @mix
    jmp main

step_seed:                 ; 16-bit xorshift-ish update
    lda seed
    asl a
    rol seed+1
    bcc @no
    eor #$2D
@no:
    sta seed
    rts

nmi:
    pha
    txa
    pha
    inc frame
    ; controller 1
    lda #1
    sta JOY1
    lda #0
    sta JOY1
    ldx #8
@bit:
    lda JOY1
    lsr a
    rol buttons
    dex
    bne @bit
    lda frame
    sta SAVE_FRAMES
    lda buttons
    sta SAVE_BUTTONS
    lda #$A5
    sta SAVE_MARK
    ; change one background tile per frame, then scroll
    bit PPUSTATUS
    lda #$21
    sta PPUADDR
    lda frame
    sta PPUADDR
    eor buttons
    sta PPUDATA
    lda frame
    sta PPUSCROLL
    lsr a
    sta PPUSCROLL
    lda #$80
    sta PPUCTRL
    pla
    tax
    pla
irq:
    rti

.segment "RODATA"
palette:
    .byte $0F, $11, $21, $31, $0F, $16, $26, $36, $0F, $19, $29, $39, $0F, $13, $23, $33
    .byte $0F, $12, $22, $32, $0F, $14, $24, $34, $0F, $1A, $2A, $3A, $0F, $17, $27, $37

.segment "VECTORS"
    .word nmi, reset, irq

.segment "CHARS"
.repeat 512, t
    .repeat 8, r
        .byte (t * 7 + r * 13) & $FF
    .endrepeat
    .repeat 8, r
        .byte ((t * 3) ^ (r * 29)) & $FF
    .endrepeat
.endrepeat
