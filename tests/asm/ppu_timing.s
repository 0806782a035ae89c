; Register behaviour on the running machine: the $2007 read buffer, palette
; reads, the I/O latch and its decay, and NMI enable toggled inside vblank.
; Results land at $0400 for the test to read; $04FF = $01 when the program
; has finished.

.include "ppu_common.inc"
ines_header

RESULTS     = $0400
DONE        = $04FF
nmi_count   = $10
toggle_mode = $11    ; 1: the next NMI handler turns NMI off and on again
clear_first = $12    ; 1: ...and reads $2002 in between

.segment "CODE"
reset:
    reset_and_wait
    lda #0
    sta nmi_count
    sta toggle_mode
    sta clear_first

    ; Data port: the first read returns the stale buffer.
    set_ppu_addr $2041
    lda #$5A
    sta PPUDATA
    lda #$C3
    sta PPUDATA
    set_ppu_addr $2041
    lda PPUDATA
    lda PPUDATA
    sta RESULTS+0          ; $5A
    lda PPUDATA
    sta RESULTS+1          ; $C3

    ; Palette reads bypass the buffer; bits 6-7 come from the I/O latch.
    set_ppu_addr $3F01
    lda #$2A
    sta PPUDATA
    set_ppu_addr $3F01
    lda #$C0
    sta PPUSTATUS          ; a write to $2002 only drives the latch
    lda PPUDATA
    sta RESULTS+2          ; $EA

    ; Reads of write-only registers return the latch.
    lda #$A5
    sta PPUSTATUS
    lda PPUCTRL
    sta RESULTS+3          ; $A5
    lda OAMADDR
    sta RESULTS+4          ; $A5

    ; NMI toggled inside vblank fires again; after a $2002 read it does not.
    lda #1
    sta toggle_mode
    jsr count_nmis_in_one_vblank
    sta RESULTS+5          ; 2
    lda #1
    sta toggle_mode
    sta clear_first
    jsr count_nmis_in_one_vblank
    sta RESULTS+6          ; 1

    ; The latch decays 1,786,830 dots (just over 20 frames) after its refresh.
    lda #$80
    sta PPUCTRL
    lda #$A5
    sta PPUSTATUS
    lda #0
    sta nmi_count
:   lda nmi_count
    cmp #19
    bne :-
    lda PPUCTRL
    sta RESULTS+7          ; $A5: 19 frames or less
:   lda nmi_count
    cmp #21
    bne :-
    lda PPUCTRL
    sta RESULTS+8          ; $00: more than 20 frames
    lda #0
    sta PPUCTRL

    lda #1
    sta DONE
forever:
    jmp forever

; Enables NMI, waits for the first one plus about 1,000 cycles of vblank and
; returns the number of NMIs taken in A; NMI is off again afterwards.
count_nmis_in_one_vblank:
    lda #0
    sta nmi_count
    lda #$80
    sta PPUCTRL
:   lda nmi_count
    beq :-
    ldx #200
:   dex
    bne :-
    lda #0
    sta PPUCTRL
    lda nmi_count
    rts

nmi:
    inc nmi_count
    lda toggle_mode
    beq @done
    lda #0
    sta toggle_mode
    sta PPUCTRL
    lda clear_first
    beq :+
    bit PPUSTATUS
:   lda #$80
    sta PPUCTRL            ; vblank still set: the NMI line rises again
    nop
    nop
@done:
    rti

irq:
    rti

.segment "VECTORS"
    .word nmi, reset, irq
