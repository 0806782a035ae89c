; All five channels at once: the pulse, triangle and noise settings of the
; single-channel tone programs, and the DMC looping its one-byte sample (its
; fetches take DMA cycles). The benchmark runs this.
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
    lda #$1F
    sta $4015
    lda #$BF            ; pulses: duty 2, length halted, constant volume 15
    sta $4000
    sta $4004
    lda #$08
    sta $4001
    sta $4005
    lda #<253
    sta $4002
    lda #>253
    sta $4003
    lda #<126
    sta $4006
    lda #>126
    sta $4007
    lda #$FF            ; triangle
    sta $4008
    lda #<126
    sta $400A
    lda #>126
    sta $400B
    lda #$3F            ; noise
    sta $400C
    lda #$84
    sta $400E
    lda #$00
    sta $400F
    lda #$40            ; DMC: loop, rate 0
    sta $4010
    lda #64
    sta $4011
    lda #<((sample - $C000) / 64)
    sta $4012
    lda #0
    sta $4013
    lda #$1F            ; restart the DMC now that its sample is set
    sta $4015
forever:
    inc $00             ; keep the CPU reading and writing like a game loop
    jmp forever
nmi:
irq:
    rti
