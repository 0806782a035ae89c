; Routines for the isolated-call and hook-site tests. The jump table at $8000
; gives each routine a fixed address; the main loop calls bump (a ROM hook
; site) and a copy of it in CPU RAM at $0400 (a site whose bytes can change).

PPUCTRL = $2000
COUNT_ROM = $0320    ; bump's counter
COUNT_RAM = $0321    ; the RAM copy's counter
RAM_BUMP  = $0400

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
    jmp returns          ; $8000
    jmp spins            ; $8003
    jmp pulls            ; $8006
    jmp jams             ; $8009
    jmp writes_device    ; $800C
    jmp writes_prg_ram   ; $800F
bump:                    ; $8012, hook site "test.bump"
    inc COUNT_ROM
    rts
    nop
    nop
    nop
    nop

returns:
    lda #$5A
    sta $0310
    inc $0311
    lda #$A5
    sta $6004
    ldx #$11
    ldy #$22
    lda #$33
    sec
    rts

spins:
    jmp spins

pulls:                   ; returns from its caller's caller
    pla
    pla
    rts

jams:
    .byte $02

writes_device:
    lda #$00
    sta PPUCTRL
    inc $0312
    rts

writes_prg_ram:
    lda #$77
    sta $6005
    inc $0313
    rts

ram_bump_src:
    inc COUNT_RAM
    rts
ram_bump_end:

reset:
    sei
    cld
    ldx #$FF
    txs
    ldx #0
@copy:
    lda ram_bump_src,x
    sta RAM_BUMP,x
    inx
    cpx #(ram_bump_end - ram_bump_src)
    bne @copy
loop:
    jsr bump
    jsr RAM_BUMP
    jmp loop

nmi:
irq:
    rti

.segment "VECTORS"
    .word nmi, reset, irq

.segment "CHARS"
    .res 8192, 0
