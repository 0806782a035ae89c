; A stand-in for the Disk System BIOS in the runner's disk start-up tests:
; not the real BIOS (its CRC-32 differs), just a program the machine can run.
; It turns the disk motor on, counts frames in RAM and waits.

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #$83            ; $4023: enable disk and sound registers
    sta $4023
    lda #$80
    sta $2000           ; NMI on
@idle:
    inc $00
    jmp @idle

nmi:
    inc $01
irq:
    rti

.segment "VECTORS"
    .word nmi, reset, irq
