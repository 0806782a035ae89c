; A Datach cartridge (mapper 157, NES 2.0, 8 KB CHR RAM) that times the
; barcode reader's bit (D3 of $6000 with $800D bit 7 set): each run of equal
; bits is counted in loop passes of 16 CPU cycles (saturating at 255) and
; stored at $0200 onwards; zero page 0 holds the number of runs stored.

.segment "HEADER"
    .byte "NES", $1A, 8, 0, $D0, $98    ; mapper 157, NES 2.0
    .byte $00, $00, $00, $07            ; no PRG RAM, 8 KB CHR RAM
    .res 4, 0

BARCODE = $08
runs = $0200

.segment "ZEROPAGE"
count:  .res 1
prev:   .res 1

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    inx
    stx $2000
    stx $2001
    stx count
    lda #$80
    sta $800D               ; the port drives $6000-$7FFF reads
    ldy #0
    lda $6000
    and #BARCODE
    sta prev
sample:                     ; 16 cycles a pass while the bit holds
    lda $6000
    and #BARCODE
    cmp prev
    bne change
    iny
    bne sample
    dey                     ; hold at 255
    jmp sample
change:
    sta prev
    tya
    sta runs, x
    inx
    stx count
    ldy #1
    jmp sample

nmi:
irq:
    rti

.segment "VECTORS"
    .word nmi, reset, irq
