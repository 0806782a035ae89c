; MMC3 scanline-IRQ split: the whole nametable shows tile 1. The top of the
; picture takes its patterns from the first 8 KB of CHR, where tile 1 is
; colour 1; the IRQ after SPLIT_LATCH lines switches the background banks
; to the second 8 KB, where tile 1 is colour 2. The NMI switches them back
; and rearms the counter, so every frame is split at the same line.

PPUCTRL   = $2000
PPUMASK   = $2001
PPUSTATUS = $2002
PPUSCROLL = $2005
PPUADDR   = $2006
PPUDATA   = $2007

MMC3_BANK_SELECT = $8000
MMC3_BANK_DATA   = $8001
MMC3_MIRRORING   = $A000
MMC3_IRQ_LATCH   = $C000
MMC3_IRQ_RELOAD  = $C001
MMC3_IRQ_DISABLE = $E000
MMC3_IRQ_ENABLE  = $E001

SPLIT_LATCH = 99
; Background patterns at $0000, sprites at $1000: the sprite fetches raise
; A12 once per line, which clocks the counter.
CTRL_NMI = $88
MASK_BG  = $0A

.segment "HEADER"
    .byte "NES", $1A, 2, 2, $40, $00   ; 32 KB PRG, 16 KB CHR, mapper 4
    .res 8, 0

.segment "ZEROPAGE"
frames: .res 1

.segment "CODE"

; Background CHR: 2 KB banks R0 and R1 from the set at `first` (1 KB units).
.macro background_banks first
    lda #0
    sta MMC3_BANK_SELECT
    lda #first
    sta MMC3_BANK_DATA
    lda #1
    sta MMC3_BANK_SELECT
    lda #first + 2
    sta MMC3_BANK_DATA
.endmacro

reset:
    sei
    cld
    ldx #$FF
    txs
    inx
    stx PPUCTRL
    stx PPUMASK
    stx MMC3_IRQ_DISABLE
    lda #$40
    sta $4017               ; no APU frame IRQ: the IRQ line is the board's
    bit PPUSTATUS
:   bit PPUSTATUS
    bpl :-
:   bit PPUSTATUS
    bpl :-

    lda #0
    sta MMC3_MIRRORING
    background_banks 0

    ; Palette: black, colour 1 red, colour 2 green.
    lda #$3F
    sta PPUADDR
    lda #$00
    sta PPUADDR
    ldx #0
:   lda palette, x
    sta PPUDATA
    inx
    cpx #4
    bne :-

    ; Nametable 0: tile 1 everywhere, attribute 0.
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
    lda #0                  ; the attribute table
:   sta PPUDATA
    inx
    bne fill
    dey
    bne fill

    lda #SPLIT_LATCH
    sta MMC3_IRQ_LATCH
    sta MMC3_IRQ_RELOAD
    sta MMC3_IRQ_ENABLE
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
    background_banks 0
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    sta MMC3_IRQ_RELOAD
    sta MMC3_IRQ_ENABLE
    inc frames
    pla
    rti

irq:
    pha
    sta MMC3_IRQ_DISABLE       ; acknowledges
    background_banks 8
    pla
    rti

palette:
    .byte $0F, $16, $2A, $12

.segment "VECTORS"
    .word nmi, reset, irq

; Tile 1 is colour 1 in the first 8 KB and colour 2 in the second.
.segment "CHARS"
    .res 16, $00
    .res 8, $FF
    .res 8, $00
    .res $2000 - 32, $00
    .res 16, $00
    .res 8, $00
    .res 8, $FF
    .res $2000 - 32, $00
