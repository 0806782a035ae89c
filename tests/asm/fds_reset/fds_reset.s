; Re-enters reset through NMI with the BIOS's reset flags set, as games do
; to restart themselves. With $0102 = $35 and $0103 = $AC or $53 the BIOS
; starts the program again at its $DFFC vector without touching the disk;
; with other values it loads the disk again.
;
; Each start records the byte `marker` of the loaded file, which is 0 on the
; disk and set to $A5 by every start, so it reads 0 only after a load:
;   $0300 starts so far, $0301-$0305 the marker as starts 0-4 found it.
; Start n sets the flags from row n of reset_flags and resets; start 4 stops.

starts  = $0300
seen    = $0301
session = $0310     ; $5A once the first start has cleared the report

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta $2000
    lda session
    cmp #$5A
    beq @cleared
    lda #0
    ldx #5
:   sta starts,x
    dex
    bpl :-
    lda #$5A
    sta session
@cleared:
    ldx starts
    lda marker
    sta seen,x
    lda #$A5
    sta marker
    inc starts
    cpx #4
    beq stop
    lda reset_flags,x
    sta $0102
    lda reset_flags+5,x
    sta $0103
    lda #$80
    sta $2000           ; the next NMI resets
stop:
    jmp stop

nmi:
    jmp ($FFFC)

irq:
    rti

; $0102 and $0103 for starts 0-3: warm, warm, load, load.
reset_flags:
    .byte $35, $35, $35, $34, $00
    .byte $AC, $53, $00, $AC, $00

marker:
    .byte $00

.segment "VECTORS"
    .word nmi, reset, irq
