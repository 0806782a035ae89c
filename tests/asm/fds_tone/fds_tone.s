; Plays a square wave on the Disk System's wavetable channel at pitch $407:
; 1789772.7 x $407 / (65536 x 64) = 439.9 Hz, full volume, no modulation.
; $0300 becomes $A5 once the channel is set up.

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #$83
    sta $4023           ; disk and sound registers on
    lda #$80
    sta $4089           ; wave table writable
    ldx #0
@wave:
    lda #63
    cpx #32
    bcc @high
    lda #0
@high:
    sta $4040,x
    inx
    cpx #64
    bne @wave
    lda #$00
    sta $4089           ; table locked, master volume 2/2
    lda #$A0            ; volume gain 32, envelope off
    sta $4080
    lda #$80
    sta $4087           ; modulator off
    sta $4084           ; modulator gain 0, envelope off
    lda #$07
    sta $4082
    lda #$04
    sta $4083           ; pitch $407, running
    lda #$A5
    sta $0300
@forever:
    jmp @forever

nmi:
irq:
    rti

.segment "VECTORS"
    .word nmi, reset, irq
