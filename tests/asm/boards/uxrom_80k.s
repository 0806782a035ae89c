; An 80 KB UxROM image starts from the vectors in its last 16 KB and reads
; the first byte at $8000 with each bank number 0 to 7 selected. The board
; decodes 128 KB: banks 0-3 are the first 64 KB chip, banks 4-7 all the 16 KB
; chip behind it, whose first byte is 4. `bank_bytes` gets the eight bytes
; read, then `done` is set to 1.

PPUCTRL = $2000
PPUMASK = $2001
BANK_SELECT = $C000   ; any address at $8000-$FFFF; no bus conflict on this board
BANK_COUNT  = 8

.segment "HEADER"
    .byte "NES", $1A, 5, 0, $20, $00   ; 80 KB PRG, CHR RAM, mapper 2
    .res 8, 0

.segment "ZEROPAGE"
done:       .res 1
bank_bytes: .res BANK_COUNT

.segment "BANK0"
    .byte 0
.segment "BANK1"
    .byte 1
.segment "BANK2"
    .byte 2
.segment "BANK3"
    .byte 3

.segment "CODE"
    .byte 4   ; the first byte of the last 16 KB, at $C000
reset:
    sei
    cld
    ldx #$FF
    txs
    inx
    stx PPUCTRL
    stx PPUMASK
    stx done
:   txa
    sta BANK_SELECT
    lda $8000
    sta bank_bytes,x
    inx
    cpx #BANK_COUNT
    bne :-
    lda #1
    sta done
:   jmp :-

nmi:
irq:
    rti

.segment "VECTORS"
    .word nmi, reset, irq
