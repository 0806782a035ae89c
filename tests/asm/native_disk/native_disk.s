; A disk program whose code changes under it, for the native tests. Every
; frame it runs an overlay at $7000 and three pieces of self-modifying code;
; every 32 frames it loads the other overlay over the running one through
; the BIOS. It reports in CPU RAM:
;   $0300 frames (NMIs)        $0301 overlay sum (A adds 1, B adds 3)
;   $0302 patched operand sum  $0303 X after the patched opcode
;   $0304 jump-target hits     $0305 overlay loads done

.include "fds_bios.inc"

frames     = $0300
ovl_sum    = $0301
imm_sum    = $0302
patched_x  = $0303
jump_hits  = $0304
loads_done = $0305

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    ldx #$0F
@clear:
    sta $0300,x
    dex
    bpl @clear
    lda #$80
    sta $2000           ; NMI on
main:
    lda frames
@wait:
    cmp frames
    beq @wait
    jsr $7000           ; the overlay in memory now
    jsr operand_patch
    jsr opcode_patch
    jsr target_patch
    lda frames
    and #$1F
    bne main
    jsr swap_overlay
    jmp main

; The immediate operand grows by one every call.
operand_patch:
smc_imm:
    lda #$00
    clc
    adc imm_sum
    sta imm_sum
    inc smc_imm+1
    rts

; INX and DEX take turns at the same address.
opcode_patch:
    ldx patched_x
smc_op:
    inx
    stx patched_x
    lda smc_op
    eor #($E8 ^ $CA)
    sta smc_op
    rts

; A JMP whose target alternates between two stubs.
target_patch:
smc_jmp:
    jmp stub_a
stub_a:
    inc jump_hits
    lda #<stub_b
    sta smc_jmp+1
    lda #>stub_b
    sta smc_jmp+2
    rts
stub_b:
    inc jump_hits
    inc jump_hits
    lda #<stub_a
    sta smc_jmp+1
    lda #>stub_a
    sta smc_jmp+2
    rts

; Load the overlay that is not in memory: file 3 over A, file 2 over B.
swap_overlay:
    lda #2
    ldx $7001           ; the overlay's LDA operand: 1 for A, 3 for B
    cpx #1
    bne @load
    lda #3
@load:
    sta file_list
    lda #<disk_id
    sta bios_id_ptr
    lda #>disk_id
    sta bios_id_ptr+1
    lda #<file_list
    sta bios_list_ptr
    lda #>file_list
    sta bios_list_ptr+1
    jsr bios_load_files
    inc loads_done
    rts

nmi:
    inc frames
irq:
    rti

disk_id:
    .byte $00, "NAT ", $00, $00, $00, $FF, $FF
file_list:
    .byte $03, $FF

.segment "OVLA"
    lda #1
    clc
    adc ovl_sum
    sta ovl_sum
    rts

.segment "OVLB"
    lda #3
    clc
    adc ovl_sum
    sta ovl_sum
    rts

.segment "VECTORS"
    .word nmi, reset, irq
