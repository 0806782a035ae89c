; A Bandai LZ93D50 cartridge with a 24C02 (mapper 16, NES 2.0 submapper 5):
; at reset it reads EEPROM byte 0 through the $800D register, adds one and
; writes it back, so each run leaves one more in its save. Zero page 0 holds
; the acknowledges received (bit per byte sent), 1 the byte read.

.segment "HEADER"
    .byte "NES", $1A, 8, 16, $02, $18   ; mapper 16, battery, NES 2.0
    .byte $50, $00, $20, $00            ; submapper 5; 256 bytes of PRG NVRAM
    .res 4, 0

SCL = $20
SDA = $C0                   ; bit 6 drives SDA high, bit 7 lets $6000 bit 4 show the line

.segment "ZEROPAGE"
acks:   .res 1
value:  .res 1
shift:  .res 1

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    inx
    stx $2000
    stx $2001
    stx acks
    lda #SDA | SCL
    sta $800D               ; bus idle

    ; Random read of word 0.
    jsr i2c_start
    lda #$A0
    jsr i2c_write
    lda #$00
    jsr i2c_write
    jsr i2c_start
    lda #$A1
    jsr i2c_write
    jsr i2c_read_last
    sta value
    jsr i2c_stop

    ; Byte write of word 0, one more.
    jsr i2c_start
    lda #$A0
    jsr i2c_write
    lda #$00
    jsr i2c_write
    ldx value
    inx
    txa
    jsr i2c_write
    jsr i2c_stop
idle:
    jmp idle

; SDA falls while SCL is high.
i2c_start:
    lda #SDA
    sta $800D
    lda #SDA | SCL
    sta $800D
    lda #SCL
    sta $800D
    lda #0
    sta $800D
    rts

; SDA rises while SCL is high.
i2c_stop:
    lda #0
    sta $800D
    lda #SCL
    sta $800D
    lda #SDA | SCL
    sta $800D
    rts

; Sends A, most significant bit first, then clocks the chip's acknowledge
; into acks (shifted in from the right: 1 = acknowledged).
i2c_write:
    sta shift
    ldx #8
@bit:
    lda #0
    asl shift
    bcc :+
    lda #SDA
:   sta $800D
    ora #SCL
    sta $800D
    and #SDA
    sta $800D
    dex
    bne @bit
    lda #SDA
    sta $800D
    lda #SDA | SCL
    sta $800D
    lda $6000
    and #$10                ; 0: the chip pulls SDA low
    cmp #$10                ; carry clear: acknowledged
    rol acks
    lda acks
    eor #1
    sta acks
    lda #SDA
    sta $800D
    rts

; Receives a byte into A and answers without an acknowledge (the last byte).
i2c_read_last:
    ldx #8
@bit:
    lda #SDA
    sta $800D
    lda #SDA | SCL
    sta $800D
    lda $6000
    and #$10
    cmp #$10                ; carry = the bit
    rol shift
    lda #SDA
    sta $800D
    dex
    bne @bit
    lda #SDA
    sta $800D
    lda #SDA | SCL
    sta $800D
    lda #SDA
    sta $800D
    lda shift
    rts

nmi:
irq:
    rti

.segment "VECTORS"
    .word nmi, reset, irq

.segment "CHARS"
    .res 16, 0
