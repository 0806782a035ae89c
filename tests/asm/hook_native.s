; Hook sites in translated code. The main loop calls two ROM routines and a
; copy of one in CPU RAM, each a declared hook site; NMIs land anywhere in the
; loop. At frame PATCH_FRAME the loop changes a byte inside the RAM site's
; eight checksummed bytes (not one it executes), so from then on that site's
; bytes no longer match while its code still runs.

PPUCTRL   = $2000
PPUSTATUS = $2002
COUNT_ROM  = $0320   ; bump's counter
COUNT_RAM  = $0321   ; the RAM copy's counter
COUNT_SKIP = $0322   ; skip's counter: stays behind when a hook handles skip
FRAMES     = $0330   ; NMIs taken
RAM_BUMP   = $0400
PATCH_FRAME = 30

.segment "HEADER"
    .byte "NES", $1A
    .byte 2              ; 32 KB PRG
    .byte 1              ; 8 KB CHR
    .byte $01            ; vertical mirroring
    .byte $08            ; NES 2.0
    .byte 0, 0
    .byte $07            ; 8 KB volatile PRG RAM
    .byte 0, 0, 0, 0, 0

.segment "CODE"
bump:                    ; $8000, hook site "test.bump"
    inc COUNT_ROM
    rts
    .res 4, $EA          ; the rest of the site's eight bytes
skip:                    ; $8008, a hook site without a name
    inc COUNT_SKIP
    rts
    .res 4, $EA

ram_bump_src:
    inc COUNT_RAM
    rts
ram_bump_end:

reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta FRAMES
    ldx #0
@copy:
    lda ram_bump_src,x
    sta RAM_BUMP,x
    inx
    cpx #(ram_bump_end - ram_bump_src)
    bne @copy
@vblank1:
    bit PPUSTATUS
    bpl @vblank1
@vblank2:
    bit PPUSTATUS
    bpl @vblank2
    lda #$80
    sta PPUCTRL
loop:
    jsr bump
    jsr skip
    jsr RAM_BUMP
    lda FRAMES
    cmp #PATCH_FRAME
    bne loop
    lda #$5A
    sta RAM_BUMP + 5
    jmp loop

nmi:
    inc FRAMES
    rti
irq:
    rti

.segment "VECTORS"
    .word nmi, reset, irq

.segment "CHARS"
    .res 8192, 0
