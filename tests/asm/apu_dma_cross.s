; Fixtures for DMA meeting the CPU's own cycles on the whole machine. The
; test enters each routine through the table at $C100 and steps it one
; instruction at a time; every routine ends at stop.
.export reset, nmi, irq

.segment "SAMPLES"
sample:
    .byte $A5           ; DMC fetches land here ($C000)

.segment "CODE"
    jmp oam_copy        ; $C100
    jmp pad_read        ; $C103
    jmp sh_store        ; $C106
    jmp open_bus        ; $C109
    jmp stores          ; $C10C
stop:
    jmp stop            ; $C10F: three cycles a turn, so the test can shift parity here

reset:
    sei
    cld
    ldx #$FF
    txs
    lda #$40
    sta $4017           ; no frame IRQ
    jmp stop

; Fill $0200-$02FF, then copy it to OAM.
oam_copy:
    ldx #0
@fill:
    txa
    eor #$A5
    sta $0200,x
    inx
    bne @fill
    lda #$02
    sta $4014
    nop                 ; the DMA halts this opcode fetch
    jmp stop

; Strobe the pads, then read the first bit of pad 1 into $10.
pad_read:
    lda #1
    sta $4016
    lda #0
    sta $4016
    lda $4016
    sta $10
    jmp stop

; SHX $0200,Y with X = $F7, Y = $10: stores X AND ($02 + 1) at $0210.
sh_store:
    ldx #$F7
    ldy #$10
    .byte $9E, $00, $02
    jmp stop

; A read of $5000, where nothing answers on NROM, into $11.
open_bus:
    lda $5000
    sta $11
    jmp stop

; A store and a read-modify-write, then a NOP.
stores:
    lda #$33
    sta $0300
    inc $0301
    nop
    jmp stop

nmi:
irq:
    rti
