; Mid-line writes against the background fetches: where in the line a
; background switch-off or switch-on ($2001 bit 3), a background pattern
; table switch ($2000 bit 4) and an MMC1 CHR bank switch first show.
;
; The nametables hold tile 1 everywhere. CHR bank 0 draws it in colour 1
; (low plane $FF), bank 1 in colour 2 (high plane $FF); $0000 is bank 0 and
; $1000 bank 1, so a tile whose two planes come from different banks shows
; colour 3 (old low plane, new high plane) or the backdrop (the reverse).
; Sprites are switched on but all lie below the picture, so rendering runs
; while the background is off.
;
; After a dot-exact vblank sync, rendering starts on line 0 (after the
; odd-frame skip was decided, so every frame is as long). Then four groups of
; eight trials, trial k of group g on line 18 + 30g + 4k: the line before
; sets the old state at its dot 250, and the trial's write lands in
; dot 100 + k of its line (its access lies in that dot at every alignment).
; Everything before the trials' own writes is far from the dots they test.
;   group 0: $2001 $1E -> $16 (background off)
;   group 1: $2001 $16 -> $1E (background on)
;   group 2: $2000 $00 -> $10 (background table $1000)
;   group 3: MMC1 CHR register 0, bank 0 -> 1
; $04FF = 1 once the trial frame's writes are done; the picture of that
; frame holds the results.
;
; Assembled with NROM defined (ppu_midline_nrom.s) the same CHR is a plain
; 8 KB NROM cartridge and group 3 is left out: without a board watching its
; bus the PPU runs the first three groups on its fast paths.

.include "ppu_common.inc"
.include "ppu_sync.inc"

.segment "HEADER"
.ifdef NROM
    .byte "NES", $1A, 2, 1, $01, $00   ; 32 KB PRG, 8 KB CHR ROM, mapper 0, vertical
.else
    .byte "NES", $1A, 2, 1, $10, $00   ; 32 KB PRG, 8 KB CHR ROM, mapper 1
.endif
    .res 8, 0

DONE = $04FF

MMC1_CONTROL = $8000
MMC1_CHR0    = $A000
MMC1_CHR1    = $C000
MMC1_PRG     = $E000

; Dots from the vblank rise (line 241, dot 1) to dot 1 of line 0.
RISE_TO_LINE0 = 21 * 341

; The cycle, counted from the sync read's access, of a write whose access
; lies in the given dot (a whole number of cycles from the rise), or in it or
; up to two dots after it.
.macro cycle_of name, line, dot
    name = (RISE_TO_LINE0 + 341 * (line) + (dot) - 1) / 3
    .assert (RISE_TO_LINE0 + 341 * (line) + (dot) - 1) .mod 3 = 0, error, "dot off the cycle grid"
.endmacro
.macro cycle_near name, line, dot
    name = (RISE_TO_LINE0 + 341 * (line) + (dot) + 1) / 3
.endmacro

; The first four of the five serial writes of A, low bit first.
.macro mmc1_shift address
    .repeat 4
        sta address
        lsr a
    .endrepeat
.endmacro

.macro mmc1_write address
    mmc1_shift address
    sta address
.endmacro

; write_<n>: the cycle of the n-th timed write; write_0 is one before the
; cycle the sync's return leaves the program at. Numbered constants, not one variable, because the delay loops'
; counts are only evaluated once the whole file is read.
write_index .set 0
write_0 = SYNC_RETURN - 1
.define last_write .ident(.sprintf("write_%d", write_index))

.macro next_write cyc
    write_index .set write_index + 1
    .ident(.sprintf("write_%d", write_index)) = (cyc)
.endmacro

.macro store_at cyc, value, address
    lda #value
    delay_cycles (cyc) - last_write - 1 - 2 - 3
    sta address
    next_write cyc
.endmacro

; The first four serial writes early, the fifth, which switches, at cyc.
.macro mmc1_at cyc, value, address
    lda #value
    mmc1_shift address
    delay_cycles (cyc) - last_write - 1 - 2 - 24 - 3
    sta address
    next_write cyc
.endmacro

.macro trial g, k, old, new, address
    .local line, before, at
    line = 18 + 30 * g + 4 * k
    cycle_near before, line - 1, 250
    cycle_of at, line, 100 + k
    .if g = 3
        mmc1_at before, old, address
        mmc1_at at, new, address
    .else
        store_at before, old, address
        store_at at, new, address
    .endif
.endmacro

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    inx
    stx PPUCTRL
    stx PPUMASK
    stx DONE
.ifndef NROM
    lda #$80
    sta MMC1_CONTROL
    lda #$1E                ; vertical mirroring, 16 KB PRG at $8000, two 4 KB CHR banks
    mmc1_write MMC1_CONTROL
    lda #0
    mmc1_write MMC1_CHR0
    lda #1
    mmc1_write MMC1_CHR1
    lda #0
    mmc1_write MMC1_PRG
.endif
    bit PPUSTATUS
:   bit PPUSTATUS
    bpl :-
:   bit PPUSTATUS
    bpl :-

    ; Every background palette: black backdrop, red, green, white.
    set_ppu_addr $3F00
    ldy #4
:   ldx #0
:   lda palette, x
    sta PPUDATA
    inx
    cpx #4
    bne :-
    dey
    bne :--
    ; Tile 1 everywhere; the attribute bytes then pick palettes 0 and 1,
    ; which are alike.
    set_ppu_addr $2000
    lda #1
    ldy #8
    ldx #0
:   sta PPUDATA
    inx
    bne :-
    dey
    bne :-
    ; Every sprite below the picture.
    lda #0
    sta OAMADDR
    lda #$F0
    ldx #0
:   sta OAMDATA
    inx
    bne :-
    set_ppu_addr $2000
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL

    jsr sync_vblank
    cycle_near rendering_on, 0, 20
    store_at rendering_on, $1E, PPUMASK
    .repeat 8, k
        trial 0, k, $1E, $16, PPUMASK
    .endrepeat
    .repeat 8, k
        trial 1, k, $16, $1E, PPUMASK
    .endrepeat
    .repeat 8, k
        trial 2, k, $00, $10, PPUCTRL
    .endrepeat
.ifndef NROM
    cycle_near table_back, 107, 60
    store_at table_back, $00, PPUCTRL
    .repeat 8, k
        trial 3, k, 0, 1, MMC1_CHR0
    .endrepeat
.endif
    lda #1
    sta DONE
forever:
    jmp forever

    sync_vblank_routine

palette:
    .byte $0F, $16, $2A, $30

nmi:
irq:
    rti

.segment "VECTORS"
    .word nmi, reset, irq

.segment "CHARS"
    ; Bank 0: tile 1 in colour 1.
    .res 16, 0
    .byte $FF, $FF, $FF, $FF, $FF, $FF, $FF, $FF, 0, 0, 0, 0, 0, 0, 0, 0
    .res $1000 - 32, 0
    ; Bank 1: tile 1 in colour 2.
    .res 16, 0
    .byte 0, 0, 0, 0, 0, 0, 0, 0, $FF, $FF, $FF, $FF, $FF, $FF, $FF, $FF
    .res $1000 - 32, 0
