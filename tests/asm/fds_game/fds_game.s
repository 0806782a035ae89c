; The test game on disk. It boots from side A, shows a row of tiles whose
; length is its save counter, and reports what it does in CPU RAM:
;   $0300 the save counter read from the SAVE file at boot
;   $0301 $A5 once the game runs
;   $0302 write_file's result, $0303 saves done
;   $0304 load_files' result, $0305 side B loads done
;   $0306 frames (NMIs)
; Button A increments the counter and writes the SAVE file back to side A;
; Start asks for side B by its disk ID and loads its file to $7000.

.include "fds_bios.inc"

seen_counter = $0300
running      = $0301
save_result  = $0302
saves_done   = $0303
load_result  = $0304
loads_done   = $0305
frames       = $0306
pad          = $0310
pad_new      = $0311
pad_old      = $0312
header       = $0320   ; 16 bytes: the SAVE file's header block

save_counter = save_file + 4

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0              ; RAM powers on with a pattern: clear the report bytes
    ldx #$2F
@clear:
    sta $0300,x
    dex
    bpl @clear
    lda save_counter
    sta seen_counter
    lda #$A5
    sta running
    jsr draw
    lda #$80
    sta $2000           ; NMI on
main:
    lda frames
@wait:
    cmp frames
    beq @wait
    jsr read_pad
    lda pad_new
    and #$80            ; A
    beq @no_save
    jsr save_game
@no_save:
    lda pad_new
    and #$10            ; Start
    beq main
    jsr load_side_b
    jmp main

; A palette and a row of tile 1 on the first screen, as long as the counter (at most 32).
draw:
    bit $2002
@vbl:
    bit $2002
    bpl @vbl
    lda #$3F
    sta $2006
    lda #$00
    sta $2006
    ldx #0
@pal:
    lda palette,x
    sta $2007
    inx
    cpx #4
    bne @pal
    lda #$21
    sta $2006
    lda #$00
    sta $2006
    ldx save_counter
    beq @shown
    lda #1
@tile:
    sta $2007
    dex
    bne @tile
@shown:
    lda #0
    sta $2005
    sta $2005
    lda #$0A            ; background on, left column too
    sta $2001
    rts

palette:
    .byte $0F, $30, $16, $27

read_pad:
    lda #1
    sta $4016
    lda #0
    sta $4016
    ldx #8
@bit:
    lda $4016
    lsr a
    rol pad
    dex
    bne @bit
    lda pad_old
    eor #$FF
    and pad
    sta pad_new
    lda pad
    sta pad_old
    rts

save_game:
    inc save_counter
    ldx #15
@copy:
    lda save_header,x
    sta header,x
    dex
    bpl @copy
    lda #<side_a_id
    sta bios_id_ptr
    lda #>side_a_id
    sta bios_id_ptr+1
    lda #<header
    sta bios_list_ptr
    lda #>header
    sta bios_list_ptr+1
    lda #3              ; the SAVE file is the fourth on side A
    jsr bios_write_file
    sta save_result
    inc saves_done
    rts

load_side_b:
    lda #<side_b_id
    sta bios_id_ptr
    lda #>side_b_id
    sta bios_id_ptr+1
    lda #<side_b_files
    sta bios_list_ptr
    lda #>side_b_files
    sta bios_list_ptr+1
    jsr bios_load_files
    sta load_result
    inc loads_done
    rts

nmi:
    inc frames
irq:
    rti

; Disk IDs: maker, name, version, side, disk number, then two bytes any.
side_a_id:
    .byte $00, "TST ", $00, $00, $00, $FF, $FF
side_b_id:
    .byte $00, "TST ", $00, $01, $00, $FF, $FF
side_b_files:
    .byte $00, $FF

save_header:
    .byte $03, $03, $03, "SAVE    "
    .word save_file
    .word 16
    .byte $00

.segment "SAVE"
save_file:
    .byte "SAVE", $00

.segment "SIDEB"
    .byte $5B, $1D, $EB, $00, $01, $02, $03, $04, $F0, $E1, $D2, $C3, $B4, $A5, $96, $87

.segment "VECTORS"
    .word nmi, reset, irq

.segment "TILES"
    .res 16, $00        ; tile 0: blank
    .res 8, $FF         ; tile 1: solid, colour 1
    .res 8, $00
