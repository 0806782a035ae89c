; MMC5 pulse 1: 50% duty, constant volume 15, period 253 (1789773 / 16 / 254
; = 440.4 Hz). The 16 KB image sits in both halves of $8000-$FFFF under the
; board's power-on banks, as on NROM-128.
.export reset, nmi, irq

.segment "HEADER"
    .byte "NES", $1A
    .byte 1             ; 16 KB PRG
    .byte 1             ; 8 KB CHR
    .byte $50, $00      ; mapper 5
    .res 8, 0

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #$40
    sta $4017           ; four-step, no frame IRQ
    lda #$01
    sta $5015           ; pulse 1 on
    lda #$BF            ; duty 2, length halted, constant volume 15
    sta $5000
    lda #<253
    sta $5002
    lda #>253
    sta $5003
forever:
    jmp forever
nmi:
irq:
    rti

.segment "VECTORS"
    .word nmi, reset, irq
