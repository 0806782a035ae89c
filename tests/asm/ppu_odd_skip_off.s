; The dot skipped after an odd frame, against the time rendering is switched
; off at the end of the pre-render line.
;
; Hardware: the console decides the skip as dot 339 of the pre-render line
; ends, from the show bits as they stand then. A $2001 write that switches
; rendering off prevents the skip only when it comes at least 12 master-clock
; ticks (3 dots) before dot 0 of line 0, the same bound as a write that
; switches it on; a later write leaves the frame one dot short.
;
; Each trial synchronises with vblank, switches the background on 40 cycles
; before the write under test and off at a known tick before line 0, and does
; the same three frames later: three frames are a whole number of CPU cycles
; and change the frame parity, so exactly one of the two can skip. It then
; reads $2002 exactly where vblank rises if no frame lost a dot: a read in
; that dot sees the flag clear, a read one dot later (a frame lost a dot)
; sees it set. Trial j switches off 20 - 4j - s ticks before line 0, s being
; 1-4 by the CPU/PPU alignment, so trials 0 and 1 do not skip and trials 2
; and 3 do, at every alignment.
;
; Results at $0400 + j: $2002 as trial j read it. $04FF = 1 when done.

.include "ppu_common.inc"
.include "ppu_sync.inc"
ines_header

RESULTS = $0400
DONE    = $04FF

; Ticks from the vblank rise (line 241, dot 1) to dot 0 of line 0.
RISE_TO_LINE0 = 4 * (20 * 341 + 339 + 1)
THREE_FRAMES = 89342            ; CPU cycles

.macro skip_trial j
    .local enable_at, disable_at, measure_at, measure_frames
    ; Cycles from the sync read: 12 x disable_at = j x FRAME_TICKS +
    ; RISE_TO_LINE0 - 20 + 4j, the sync read lying s ticks after the rise.
    disable_at = (j * FRAME_TICKS + RISE_TO_LINE0 - 20 + 4 * j) / 12
    enable_at = disable_at - 40
    ; The read must fall where full-length frames put it 0-3 ticks before a
    ; rise; that needs a frame count of 2 mod 3 from the sync read.
    measure_frames = j + 4 + (7 - j) .mod 3
    measure_at = 29780 * measure_frames + (8 * measure_frames - 4) / 12
    lda #$08
    jsr sync_vblank
    delay_cycles enable_at - SYNC_RETURN - 3
    sta PPUMASK
    lda #0
    delay_cycles disable_at - (enable_at + 3) - 3
    sta PPUMASK
    lda #$08
    delay_cycles THREE_FRAMES + enable_at - (disable_at + 3) - 3
    sta PPUMASK
    lda #0
    delay_cycles disable_at - (enable_at + 3) - 3
    sta PPUMASK
    delay_cycles measure_at - (THREE_FRAMES + disable_at + 1) - 3
    lda PPUSTATUS
    sta RESULTS + j
.endmacro

.segment "CODE"
reset:
    reset_and_wait
    .repeat 4, j
        skip_trial j
    .endrepeat
    lda #1
    sta DONE
forever:
    jmp forever

    sync_vblank_routine

nmi:
irq:
    rti

.segment "VECTORS"
    .word nmi, reset, irq
