; Pulse 1: 50% duty, constant volume 15, period 253 (1789773 / 16 / 254 = 440.4 Hz).
.export reset, nmi, irq

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #$40
    sta $4017           ; four-step, no frame IRQ
    lda #$01
    sta $4015
    lda #$BF            ; duty 2, length halted, constant volume 15
    sta $4000
    lda #$08            ; sweep off; negate keeps the target in range
    sta $4001
    lda #<253
    sta $4002
    lda #>253
    sta $4003
forever:
    jmp forever
nmi:
irq:
    rti
