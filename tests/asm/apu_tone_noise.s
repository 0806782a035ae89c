; Noise: short mode (93-step sequence), period index 4 (64 cycles):
; 1789773 / (64 * 93) = 300.7 Hz. Constant volume 15.
.export reset, nmi, irq

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #$40
    sta $4017           ; four-step, no frame IRQ
    lda #$08
    sta $4015
    lda #$3F            ; length halted, constant volume 15
    sta $400C
    lda #$84            ; short mode, period index 4
    sta $400E
    lda #$00
    sta $400F
forever:
    jmp forever
nmi:
irq:
    rti
