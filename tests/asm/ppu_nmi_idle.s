; NMI with no register touched between frames: the main loop only jumps to
; itself, so nothing but the vblank rise can move the NMI line. The handler
; waits into the picture and greys a band of it there, so an NMI taken even a
; cycle late moves the band's edges. MASK ($10) is what the handler writes
; around the band (greyscale is added inside it): $1E shows the scene, $00
; only the backdrop. $04FF counts frames.

.include "ppu_common.inc"
.include "ppu_sync.inc"
ines_header

MASK   = $10
FRAMES = $04FF

.segment "CODE"
.include "ppu_scene.inc"

reset:
    reset_and_wait
    jsr load_palette
    lda #$04
    sta tile_a
    lda #$03
    sta tile_b
    lda #$20
    jsr fill_nametable
    lda #$1E
    sta MASK
    lda #0
    sta FRAMES
    sta PPUSCROLL
    sta PPUSCROLL
    lda #$80
    sta PPUCTRL
    lda MASK
    sta PPUMASK
idle:
    jmp idle

nmi:
    pha
    txa
    pha
    tya
    pha
    ; Vblank and the pre-render line, then about 60 lines of picture.
    delay_cycles 21 * 114 + 60 * 114
    lda MASK
    ora #$01
    sta PPUMASK
    delay_cycles 40 * 114 + 37
    lda MASK
    sta PPUMASK
    inc FRAMES
    pla
    tay
    pla
    tax
    pla
irq:
    rti

.segment "RODATA"
palette_data:
    .byte $21, $16, $2A, $30,  $21, $12, $27, $30,  $21, $14, $38, $30,  $21, $1A, $21, $30
    .byte $21, $30, $16, $06,  $21, $2A, $1A, $0A,  $21, $22, $12, $02,  $21, $28, $18, $08

.segment "VECTORS"
    .word nmi, reset, irq
