; When the CPU sees the MMC3 scanline IRQ, against the vblank rise, with the
; background at $0000 and sprites at $1000: the sprite fetches raise A12 at
; dot 261 of each rendered line (the pattern address of the first sprite
; goes out then), which clocks the counter.
;
; Each trial synchronises with vblank (rendering off), switches the
; background on early in line 0 of the next frame (after the odd-frame skip
; could happen), and runs a sled of NOPs across the time the counter, loaded
; with IRQ_LINE on line 0, reaches 0 on line IRQ_LINE. The handler keeps the
; low byte of the return address: the sled is page-aligned, so it is the
; number of NOPs done before the IRQ was taken. Trial 1 starts the sled one
; cycle later than trial 0, so that between them a one-cycle change shows.
;
; IRQ_LINE is a multiple of 3, which puts the A12 rise 2 dots past a whole
; number of CPU cycles after the vblank rise: there a PPU event sampled at a
; point of the CPU cycle that is not on the grid of the vblank flag's reads
; is seen a cycle later at one alignment than at the others. The console
; samples IRQ where it samples NMI, and the answer is the same at all four.
;
; Results at $0400 + j: trial j's NOP count ($FF: no IRQ). $04FF = 1 when done.

.include "../ppu_common.inc"
.include "../ppu_sync.inc"

RESULTS = $0400
DONE    = $04FF

MMC3_IRQ_LATCH   = $C000
MMC3_IRQ_RELOAD  = $C001
MMC3_IRQ_DISABLE = $E000
MMC3_IRQ_ENABLE  = $E001

IRQ_LINE = 9
; Cycles from the sync read: the background goes on near dot 19 of line 0,
; the sled starts 24 cycles before the A12 rise on line IRQ_LINE.
ENABLE_AT = 4 * (21 * 341 + 19) / 12
RISE_TO_A12 = 4 * (89342 + 341 * (IRQ_LINE - 241) + 260)
SLED_AT = RISE_TO_A12 / 12 - 24
SLED_LENGTH = 48

.segment "HEADER"
    .byte "NES", $1A, 2, 1, $40, $00   ; 32 KB PRG, 8 KB CHR, mapper 4
    .res 8, 0

.segment "ZEROPAGE"
caught: .res 1

.macro irq_trial j
    sei
    lda #$FF
    sta caught
    lda #IRQ_LINE
    sta MMC3_IRQ_LATCH
    sta MMC3_IRQ_RELOAD
    sta MMC3_IRQ_ENABLE
    lda #$08
    jsr sync_vblank
    delay_cycles ENABLE_AT - SYNC_RETURN - 3
    sta PPUMASK
    cli
    delay_cycles SLED_AT - (ENABLE_AT + 3) - 6 + j
    jsr sled
    sei
    lda caught
    sta RESULTS + j
.endmacro

.segment "CODE"
reset:
    reset_and_wait
    lda #$40
    sta $4017               ; no APU frame IRQ: the IRQ line is the board's
    lda $4015
    lda #$08
    sta PPUCTRL             ; background $0000, sprites $1000, no NMI
    set_ppu_addr $2000      ; A12 low while rendering is off
    .repeat 2, j
        irq_trial j
    .endrepeat
    lda #1
    sta DONE
forever:
    jmp forever

irq:
    pha
    txa
    pha
    lda #0
    sta PPUMASK
    sta MMC3_IRQ_DISABLE    ; acknowledge
    tsx
    lda $0104,x             ; low byte of the return address
    sta caught
    pla
    tax
    pla
nmi:
    rti

    sync_vblank_routine

    .align 256
sled:
    .repeat SLED_LENGTH
        nop
    .endrepeat
    rts

.segment "VECTORS"
    .word nmi, reset, irq

.segment "CHARS"
    .res $2000, 0
