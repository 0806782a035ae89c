; MMC5 picture: every nametable cell shows tile 1, and ExRAM in extended
; attribute mode gives each cell its palette (column / 8) and its 4 KB CHR
; bank (0 above tile row 15, where tile 1 is colour 1; 1 from row 15, where
; it is colour 2). Columns 24-31 are a vertical split drawn from bank 3 with
; ExRAM's own tile numbers and palette 1, until the scanline IRQ at line
; SPLIT_END turns the split off; the NMI turns it on again. The program also
; leaves a product of the multiplier and the IRQ's $5204 status in zero page.

PPUCTRL   = $2000
PPUMASK   = $2001
PPUSTATUS = $2002
PPUSCROLL = $2005
PPUADDR   = $2006
PPUDATA   = $2007

MMC5_CHR_MODE    = $5101
MMC5_EXRAM_MODE  = $5104
MMC5_NT_MAP      = $5105
MMC5_SPLIT_CTRL  = $5200
MMC5_SPLIT_SCROLL = $5201
MMC5_SPLIT_BANK  = $5202
MMC5_IRQ_LINE    = $5203
MMC5_IRQ_STATUS  = $5204
MMC5_MUL_A       = $5205
MMC5_MUL_B       = $5206
EXRAM            = $5C00

SPLIT_END   = 160
SPLIT_RIGHT = $C0 | 24          ; enabled, right side, from column 24
BANK_ROW    = 15                ; first tile row drawn from CHR bank 1
CTRL_NMI    = $80
MASK_BG     = $0A

.segment "HEADER"
    .byte "NES", $1A, 2, 4, $50, $00   ; 32 KB PRG, 32 KB CHR, mapper 5
    .res 8, 0

.segment "ZEROPAGE"
frames:     .res 1
product:    .res 2
irq_status: .res 1
ptr:        .res 2
row:        .res 1

.segment "CODE"

reset:
    sei
    cld
    ldx #$FF
    txs
    inx
    stx PPUCTRL
    stx PPUMASK
    stx MMC5_IRQ_STATUS
    lda #$40
    sta $4017               ; no APU frame IRQ: the IRQ line is the board's
    bit PPUSTATUS
:   bit PPUSTATUS
    bpl :-
:   bit PPUSTATUS
    bpl :-

    lda #19
    sta MMC5_MUL_A
    lda #11
    sta MMC5_MUL_B
    lda MMC5_MUL_A
    sta product
    lda MMC5_MUL_B
    sta product + 1

    lda #1
    sta MMC5_CHR_MODE       ; 4 KB CHR banks
    lda #0
    sta MMC5_NT_MAP         ; every quarter from CIRAM page 0

    ; ExRAM as plain RAM while it is filled: cell (row, column) gets
    ; palette column / 8 and CHR bank (row >= BANK_ROW).
    lda #2
    sta MMC5_EXRAM_MODE
    lda #<EXRAM
    sta ptr
    lda #>EXRAM
    sta ptr + 1
    lda #0
    sta row
fill_rows:
    ldy #0
fill_cells:
    tya
    and #$18
    asl a
    asl a
    asl a                   ; palette in bits 6-7
    ldx row
    cpx #BANK_ROW
    bcc :+
    ora #1
:   sta (ptr), y
    iny
    cpy #32
    bne fill_cells
    clc
    lda ptr
    adc #32
    sta ptr
    bcc :+
    inc ptr + 1
:   inc row
    lda row
    cmp #30
    bne fill_rows
    ; The split's attributes: palette 1 everywhere.
    ldy #$3F
    lda #$55
:   sta EXRAM + $3C0, y
    dey
    bpl :-

    ; Palettes.
    lda #$3F
    sta PPUADDR
    lda #$00
    sta PPUADDR
    ldx #0
:   lda palette, x
    sta PPUDATA
    inx
    cpx #16
    bne :-

    ; Nametable: tile 1 everywhere, attributes 0 (ExRAM gives the palettes).
    lda #$20
    sta PPUADDR
    lda #$00
    sta PPUADDR
    ldy #4
    ldx #0
    lda #1
fill:
    cpy #1
    bne :+
    cpx #$C0
    bcc :+
    lda #0
:   sta PPUDATA
    inx
    bne fill
    dey
    bne fill

    lda #1
    sta MMC5_EXRAM_MODE     ; extended attributes
    lda #SPLIT_RIGHT
    sta MMC5_SPLIT_CTRL
    lda #0
    sta MMC5_SPLIT_SCROLL
    lda #3
    sta MMC5_SPLIT_BANK
    lda #SPLIT_END
    sta MMC5_IRQ_LINE
    lda #$80
    sta MMC5_IRQ_STATUS     ; scanline IRQ on
    cli
:   bit PPUSTATUS
    bpl :-
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    lda #CTRL_NMI
    sta PPUCTRL
    lda #MASK_BG
    sta PPUMASK
main:
    jmp main

nmi:
    pha
    lda #SPLIT_RIGHT
    sta MMC5_SPLIT_CTRL
    inc frames
    pla
    rti

irq:
    pha
    lda MMC5_IRQ_STATUS     ; acknowledges
    sta irq_status
    lda #0
    sta MMC5_SPLIT_CTRL
    pla
    rti

palette:
    .byte $0F, $16, $1A, $12
    .byte $0F, $27, $2B, $21
    .byte $0F, $14, $19, $11
    .byte $0F, $30, $38, $3C

.segment "VECTORS"
    .word nmi, reset, irq

; Bank 0: tile 1 colour 1. Bank 1: tile 1 colour 2. Bank 3 (the split):
; tile $C0 colour 3, tile $C1 colour 2.
.segment "CHARS"
    .res 16, $00
    .res 8, $FF
    .res 8, $00
    .res $1000 - 32, $00
    .res 16, $00
    .res 8, $00
    .res 8, $FF
    .res $1000 - 32, $00
    .res $1000, $00
    .res $C0 * 16, $00
    .res 16, $FF
    .res 8, $00
    .res 8, $FF
    .res $1000 - $C2 * 16, $00
    .res $4000, $00
