; DMC: a one-byte looped sample $0F at rate 0 (428 cycles a bit) climbs four
; steps and falls four: a triangle of 8 bits, 1789773 / 3424 = 522.7 Hz,
; between levels 64 and 72.
.export reset, nmi, irq

.segment "SAMPLES"
sample:
    .byte $0F

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #$40
    sta $4017           ; four-step, no frame IRQ
    lda #$40            ; loop, no IRQ, rate 0
    sta $4010
    lda #64
    sta $4011
    lda #<((sample - $C000) / 64)
    sta $4012
    lda #0              ; one byte
    sta $4013
    lda #$10
    sta $4015
forever:
    jmp forever
nmi:
irq:
    rti
