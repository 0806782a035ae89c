; iNES header and vectors shared by the APU test programs; each program
; exports reset, nmi and irq.
.import reset, nmi, irq

.segment "HEADER"
    .byte "NES", $1A
    .byte 1             ; 16 KB PRG
    .byte 1             ; 8 KB CHR
    .byte $00, $00      ; mapper 0, horizontal mirroring
    .res 8, 0

.segment "VECTORS"
    .word nmi, reset, irq
