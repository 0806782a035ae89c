; Keeps its variables at $6000, as programs on an old header with the battery
; bit do: a pattern written across the 8 KB must read back, then the program
; counts frames in the RAM. `result` is 1 when the RAM held the pattern, $FF
; when it did not; it stays 0 while the program has not got that far.

PPUCTRL   = $2000
PPUMASK   = $2001
PPUSTATUS = $2002

SAVE_MARK   = $6000   ; "SAVE" once the check passed
FRAME_COUNT = $6004
PAGE_FIRST  = $60
PAGE_END    = $80

.segment "HEADER"
    .byte "NES", $1A, 2, 1, $02, $00   ; 32 KB PRG, 8 KB CHR, mapper 0, battery
    .res 8, 0

.segment "ZEROPAGE"
result:  .res 1
pointer: .res 2

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    inx
    stx PPUCTRL
    stx PPUMASK
    stx result
    ; Each byte gets the sum of its page and offset, then every byte is read back.
    jsr fill
    jsr check
    bne failed
    ldx #3
:   lda mark,x
    sta SAVE_MARK,x
    dex
    bpl :-
    lda #0
    sta FRAME_COUNT
    lda #1
    sta result
frames:
    bit PPUSTATUS
:   bit PPUSTATUS
    bpl :-
    inc FRAME_COUNT
    jmp frames
failed:
    lda #$FF
    sta result
:   jmp :-

fill:
    jsr first_page
@page:
    ldy #0
@byte:
    tya
    clc
    adc pointer+1
    sta (pointer),y
    iny
    bne @byte
    inc pointer+1
    lda pointer+1
    cmp #PAGE_END
    bne @page
    rts

; Z set when every byte holds its pattern.
check:
    jsr first_page
@page:
    ldy #0
@byte:
    tya
    clc
    adc pointer+1
    cmp (pointer),y
    bne @done
    iny
    bne @byte
    inc pointer+1
    lda pointer+1
    cmp #PAGE_END
    bne @page
    lda #0
@done:
    rts

first_page:
    lda #0
    sta pointer
    lda #PAGE_FIRST
    sta pointer+1
    rts

mark: .byte "SAVE"

nmi:
irq:
    rti

.segment "VECTORS"
    .word nmi, reset, irq

.segment "CHARS"
    .res $2000, 0
