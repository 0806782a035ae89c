; Benchmark scene with rendering off: the CPU spins on RAM work while the PPU
; runs with nothing to draw.

.include "ppu_common.inc"
ines_header

.segment "CODE"
reset:
    reset_and_wait
    ldx #0
spin:
    inc $0300, x
    inx
    jmp spin

nmi:
irq:
    rti

.segment "VECTORS"
    .word nmi, reset, irq
