; The sprite-overflow flag after rendering was off for part of the frame.
;
; Hardware: nine sprites on line 230 set the overflow flag while line 229 is
; evaluated, so a $2002 read on line 234 sees bit 5 set even when rendering
; was switched off on line 126 and on again on line 138: evaluation simply
; resumes, and the switch leaves the sprites in OAM as they were.
;
; The nine sprites are 10-18; sprites 0-9 and 19-63 lie below the picture.
; Trial t switches rendering off 6t dots into line 126 (about; vblank is found
; by polling), so the trials walk the switch-off across the whole line, and
; on again twelve lines later at the same dot. Rendering goes off for good in
; vblank, where switching it off disturbs nothing.
;
; Results at $0400 + t: $2002 as trial t read it on line 234. $04FF = 1 when
; done.

.include "ppu_common.inc"
.include "ppu_sync.inc"
ines_header

RESULTS = $0400
DONE    = $04FF
TRIALS  = 57
OAM_BUF = $0200

; CPU cycles from the vblank rise (line 241) to dot 0 of line n of the next
; frame: (21 + n) * LINE / 3.
LINE = 341

.macro overflow_trial t
    .local off_at, on_at, read_at, idle_at
    ; Measured from the poll read that saw vblank, 1-7 cycles after the rise.
    off_at = (21 + 126) * LINE / 3 + 2 * t
    on_at = (21 + 138) * LINE / 3 + 2 * t
    read_at = (21 + 234) * LINE / 3
    idle_at = (21 + 245) * LINE / 3  ; line 245 of the frame after
    bit PPUSTATUS
:   bit PPUSTATUS
    bpl :-
    lda #0                   ; 2
    sta OAMADDR              ; 4
    lda #>OAM_BUF            ; 2
    sta OAMDMA               ; 4 + 513
    lda #$1E                 ; 2
    sta PPUMASK              ; 4
    lda #0                   ; 2
    delay_cycles off_at - 535 - 3
    sta PPUMASK
    lda #$1E
    delay_cycles on_at - off_at - 2 - 3
    sta PPUMASK
    delay_cycles read_at - on_at - 3
    lda PPUSTATUS
    sta RESULTS + t
    lda #0
    delay_cycles idle_at - read_at - 3 - 3
    sta PPUMASK
.endmacro

.segment "CODE"
reset:
    reset_and_wait
    ldx #0
:   lda #$FF
    sta OAM_BUF, x
    inx
    bne :-
    ldx #10 * 4
:   lda #229
    sta OAM_BUF, x
    lda #$03
    sta OAM_BUF + 1, x
    lda #$00
    sta OAM_BUF + 2, x
    txa
    sta OAM_BUF + 3, x
    inx
    inx
    inx
    inx
    cpx #19 * 4
    bne :-
    .repeat TRIALS, t
        overflow_trial t
    .endrepeat
    lda #1
    sta DONE
forever:
    jmp forever

nmi:
irq:
    rti

.segment "VECTORS"
    .word nmi, reset, irq
