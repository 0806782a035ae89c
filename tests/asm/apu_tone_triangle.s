; Triangle: period 126 (1789773 / 32 / 127 = 440.4 Hz), linear counter held.
.export reset, nmi, irq

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #$40
    sta $4017           ; four-step, no frame IRQ
    lda #$04
    sta $4015
    lda #$FF            ; control set: length halted, linear counter reloads
    sta $4008
    lda #<126
    sta $400A
    lda #>126
    sta $400B
forever:
    jmp forever
nmi:
irq:
    rti
