; Pulse 2: 50% duty, constant volume 15, period 126 (1789773 / 16 / 127 = 880.8 Hz).
.export reset, nmi, irq

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #$40
    sta $4017           ; four-step, no frame IRQ
    lda #$02
    sta $4015
    lda #$BF            ; duty 2, length halted, constant volume 15
    sta $4004
    lda #$08            ; sweep off; negate keeps the target in range
    sta $4005
    lda #<126
    sta $4006
    lda #>126
    sta $4007
forever:
    jmp forever
nmi:
irq:
    rti
