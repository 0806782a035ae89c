; MMC1 bank switching from both halves of the address space. Each round the
; fixed bank at $C000 selects bank 0 and calls $8000. Banks 0 to 6 hold the
; same routine, differing only in their number: it adds the number to `sum`,
; marks the bank in `visited`, then switches to the next bank itself and
; jumps to $8000, which the new bank serves. Bank 6 returns. A round thus
; leaves sum = 21 and visited = $7F; `rounds` counts the rounds done.

PPUCTRL   = $2000
PPUMASK   = $2001
PPUSTATUS = $2002

MMC1_CONTROL = $8000
MMC1_PRG     = $E000
LAST_SWITCHED_BANK = 6

.segment "HEADER"
    .byte "NES", $1A, 8, 0, $10, $00   ; 128 KB PRG, CHR RAM, mapper 1
    .res 8, 0

.segment "ZEROPAGE"
sum:     .res 1
visited: .res 1
rounds:  .res 1
result:  .res 1   ; sum of the last whole round
marks:   .res 1   ; visited of the last whole round

; Five serial writes of A, low bit first.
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

.macro bank_routine seg, number
.segment seg
    lda #number
    clc
    adc sum
    sta sum
    lda #(1 << number)
    ora visited
    sta visited
    lda #number
    cmp #LAST_SWITCHED_BANK
    beq :+
    adc #1                  ; carry is clear: number < 6
    mmc1_write MMC1_PRG
    jmp $8000               ; now served by the next bank
:   rts
.endmacro

bank_routine "BANK0", 0
bank_routine "BANK1", 1
bank_routine "BANK2", 2
bank_routine "BANK3", 3
bank_routine "BANK4", 4
bank_routine "BANK5", 5
bank_routine "BANK6", 6

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    inx
    stx PPUCTRL
    stx PPUMASK
    stx rounds
    lda #$80
    sta MMC1_CONTROL        ; port reset: PRG mode 3
    lda #$0E                ; PRG mode 3, 8 KB CHR, vertical
    jsr set_control
round:
    lda #0
    sta sum
    sta visited
    mmc1_write MMC1_PRG     ; bank 0, from the fixed half
    jsr $8000
    lda sum
    sta result
    lda visited
    sta marks
    inc rounds
    jmp round

set_control:
    mmc1_write MMC1_CONTROL
    rts

ignore:
    rti

.segment "VECTORS"
    .word ignore, reset, ignore
