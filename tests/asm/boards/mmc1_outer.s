; MMC1 with 512 KB PRG in 4 KB CHR mode: the PRG outer bank follows the CHR
; register the PPU is fetching through. Both outer halves hold the same
; program except one immediate operand, the half's number, which the main
; loop adds to `outer_sum` on every pass. For frames 10 to 19 the two CHR
; registers disagree on bit 4, so while the picture renders the loop runs
; from either half as A12 changes; before and after, they agree and it
; runs from half 0 only.

PPUCTRL   = $2000
PPUMASK   = $2001
PPUSTATUS = $2002

MMC1_CONTROL = $8000
MMC1_CHR0    = $A000
MMC1_CHR1    = $C000
SPLIT_FROM   = 10
SPLIT_UNTIL  = 20

.segment "HEADER"
    .byte "NES", $1A, 32, 0, $10, $08   ; 512 KB PRG, CHR RAM, mapper 1, NES 2.0
    .byte $00, $00, $07, $07            ; 8 KB PRG RAM, 8 KB CHR RAM
    .res 4, 0

.segment "ZEROPAGE"
outer_sum: .res 2
passes:    .res 2
frames:    .res 1

.macro mmc1_write address
    sta address
    lsr a
    sta address
    lsr a
    sta address
    lsr a
    sta address
    lsr a
    sta address
.endmacro

.macro program half, loop_seg, fixed_seg, vectors_seg
.local main_loop, reset, nmi
.segment loop_seg
main_loop:
    lda #half
    clc
    adc outer_sum
    sta outer_sum
    lda #0
    adc outer_sum + 1
    sta outer_sum + 1
    inc passes
    bne :+
    inc passes + 1
:   jmp main_loop

.segment fixed_seg
reset:
    sei
    cld
    ldx #$FF
    txs
    inx
    stx PPUCTRL
    stx PPUMASK
    stx outer_sum
    stx outer_sum + 1
    stx passes
    stx passes + 1
    stx frames
    lda #$80
    sta MMC1_CONTROL
    lda #$1E                ; PRG mode 3, 4 KB CHR, vertical
    mmc1_write MMC1_CONTROL
    lda #0
    mmc1_write MMC1_CHR0
    lda #0
    mmc1_write MMC1_CHR1
    bit PPUSTATUS
:   bit PPUSTATUS
    bpl :-
:   bit PPUSTATUS
    bpl :-
    lda #$88                ; NMI; background at $0000, sprites at $1000
    sta PPUCTRL
    lda #$1E
    sta PPUMASK
    jmp main_loop

nmi:
    pha
    inc frames
    lda frames
    cmp #SPLIT_FROM
    bne :+
    lda #$10
    mmc1_write MMC1_CHR0
:   lda frames
    cmp #SPLIT_UNTIL
    bne :+
    lda #$00
    mmc1_write MMC1_CHR0
:   pla
    rti

.segment vectors_seg
    .word nmi, reset, nmi
.endmacro

program 0, "LOOP0", "FIXED0", "VECTORS0"
program 1, "LOOP1", "FIXED1", "VECTORS1"
