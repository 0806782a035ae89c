; An open Disk System BIOS of our own, for the demo disk and the tests. Its
; interface is its own (fds_bios.inc), so it plays only programs written for
; it. It waits for a disk, reads its blocks with the drive's byte-transfer
; protocol (polling, no interrupts), loads the boot files into CPU and PPU memory and starts the
; program; it also loads listed files and rewrites a file in place. A reset
; with the reset flags at $0102-$0103 set restarts the program instead.
;
; Block reads: $4025 bit 6 on in the gap, the start mark arrives as the first
; transfer, then the type byte and the block's bytes; after the two CRC bytes
; bit 4 turns the CRC check on for one byte time, then bit 6 goes off again.
; Writes switch to write mode in the gap behind the previous block and count
; byte times so each new block lands where the old one was.

.include "fds_bios.inc"

; $4025 values: bit 0 motor, 1 transfer reset, 2 read, 4 CRC, 5 always set, 6 read/write start.
CTRL_STOP         = $26
CTRL_READ         = $25
CTRL_READ_RW      = $65
CTRL_READ_RW_CRC  = $75
CTRL_WRITE        = $21
CTRL_WRITE_RW     = $61
CTRL_WRITE_RW_CRC = $71

ERR_NO_DISK = 1
ERR_ID      = 2
ERR_BLOCK   = 3
ERR_CRC     = 4

; Zero page used by the BIOS.
status      = $04   ; last $4030 value with a transfer
boot_id     = $05
file_count  = $06
file_left   = $07
dest        = $08   ; 2 bytes
count       = $0A   ; 2 bytes
mode        = $0C   ; 0 listed files, 1 boot files, 2 write
load_flag   = $0D
saved_sp    = $0E
temp        = $0F
hdr         = $10   ; 16 bytes: the last file header block, type byte first
expect      = $20
write_index = $21

.segment "JUMPS"
    jmp load_files
    jmp write_file

; $E445: the disk-ID check is called from here.
.segment "ANCHOR"
check_id:
    jsr check_disk_id
    rts

.segment "IDCHECK"
; Reads the disk header and compares its ID bytes (15-24) with ($00);
; remembers the boot file ID (byte 25).
check_disk_id:
    lda #1
    jsr read_block_start
    ldx #14
@magic:
    jsr wait_byte
    dex
    bne @magic
    ldy #0
@id:
    jsr wait_byte
    sta temp
    lda (bios_id_ptr),y
    cmp #$FF
    beq @next
    cmp temp
    beq @next
    lda #ERR_ID
    jmp fail
@next:
    iny
    cpy #10
    bne @id
    jsr wait_byte
    sta boot_id
    ldx #30
@rest:
    jsr wait_byte
    dex
    bne @rest
    jmp read_block_end

.segment "CODE"

any_disk:
    .byte $FF, $FF, $FF, $FF, $FF, $FF, $FF, $FF, $FF, $FF

reset:
    sei
    cld
    ldx #$FF
    txs
    lda #$00
    sta $2000
    sta $2001
    lda #$83
    sta $4023           ; disk and sound registers on
    lda #CTRL_STOP
    sta $4025
    ; A program restarting itself (by jumping through the reset vector with
    ; $0102 = $35 and $0103 = $AC or $53) resumes without a disk load.
    lda $0102
    cmp #$35
    bne @cold
    lda $0103
    cmp #$AC
    beq @warm
    cmp #$53
    bne @cold
@warm:
    jmp ($DFFC)
@cold:
    lda #<any_disk
    sta bios_id_ptr
    lda #>any_disk
    sta bios_id_ptr+1
    lda #1
    sta mode
    tsx
    stx saved_sp
    jsr load_side
    jmp ($DFFC)

load_files:
    ldx #0
    stx mode
    tsx
    stx saved_sp
    jsr load_side
    lda #0
    rts

write_file:
    sta write_index
    lda #2
    sta mode
    tsx
    stx saved_sp
    jsr write_side
    lda #0
    rts

; Any error: back to the caller's stack level, stop the motor, wait for the
; disk to be changed (or put in) and start over.
fail:
    ldx saved_sp
    txs
    lda #CTRL_STOP
    sta $4025
@out:
    lda $4032
    lsr a
    bcc @out
    lda mode
    cmp #2
    beq @write
    cmp #1
    beq @boot
    jsr load_side
    lda #0
    rts
@boot:
    jsr load_side
    jmp ($DFFC)
@write:
    jsr write_side
    lda #0
    rts

wait_disk:
    lda $4032
    lsr a
    bcs wait_disk
    rts

; Parks the head and starts the motor; returns when the drive is ready.
start_motor:
    lda #CTRL_STOP
    sta $4025
    nop
    lda #CTRL_READ
    sta $4025
@ready:
    lda $4032
    lsr a
    bcs no_disk
    and #$01
    bne @ready
    rts

no_disk:
    lda #ERR_NO_DISK
    jmp fail

; One transferred byte in A; the $4030 value is kept in status.
wait_byte:
    lda $4032
    lsr a
    bcs no_disk
    lda $4030
    sta status
    and #$02
    beq wait_byte
    lda $4031
    rts

; Write mode: waits until the drive has taken the byte in $4024.
wait_transfer:
    lda $4032
    lsr a
    bcs no_disk
    lda $4030
    and #$02
    beq wait_transfer
    rts

wait_transfers:          ; X byte times
    jsr wait_transfer
    dex
    bne wait_transfers
    rts

; A: the expected block type. The drive clears its gap state only on a byte
; time that passes with bit 6 off, so bit 6 stays off for one whole byte
; time (150 cycles) before the search for the next block starts.
read_block_start:
    sta expect
    lda #CTRL_READ
    sta $4025
    ldx #40             ; 200 cycles
@gap:
    dex
    bne @gap
    lda #CTRL_READ_RW
    sta $4025
    jsr wait_byte       ; the start mark
    jsr wait_byte       ; the type byte
    cmp expect
    bne bad_block
    rts
bad_block:
    lda #ERR_BLOCK
    jmp fail

read_block_end:
    jsr wait_byte       ; CRC, low byte
    jsr wait_byte       ; CRC, high byte
    lda #CTRL_READ_RW_CRC
    sta $4025
    jsr wait_byte       ; the check happens on this byte time
    lda #CTRL_READ
    sta $4025
    lda status
    and #$10
    bne @bad
    rts
@bad:
    lda #ERR_CRC
    jmp fail

read_file_count:
    lda #2
    jsr read_block_start
    jsr wait_byte
    sta file_count
    jmp read_block_end

read_file_header:
    lda #3
    sta hdr
    jsr read_block_start
    ldx #1
@h:
    jsr wait_byte
    sta hdr,x
    inx
    cpx #16
    bne @h
    jmp read_block_end

; Reads a file's data block; stores it when load_flag is set.
read_file_data:
    lda hdr+11
    sta dest
    lda hdr+12
    sta dest+1
    lda hdr+13
    sta count
    lda hdr+14
    sta count+1
    lda load_flag
    beq @start
    lda hdr+15
    beq @start
    bit $2002           ; PPU files: set the address
    lda dest+1
    sta $2006
    lda dest
    sta $2006
@start:
    lda #4
    jsr read_block_start
@data:
    lda count
    ora count+1
    beq @done
    jsr wait_byte
    ldx load_flag
    beq @counted
    ldx hdr+15
    bne @ppu
    ldy #0
    sta (dest),y
    inc dest
    bne @counted
    inc dest+1
    jmp @counted
@ppu:
    sta $2007
@counted:
    lda count
    bne @low
    dec count+1
@low:
    dec count
    jmp @data
@done:
    jmp read_block_end

; Should the file in hdr be loaded? Boot: ID up to the boot ID. Listed: its ID is in the list.
choose_file:
    lda mode
    beq @listed
    lda boot_id
    cmp hdr+2
    lda #0
    rol a               ; carry: boot ID >= file ID
    sta load_flag
    rts
@listed:
    ldy #0
@scan:
    lda (bios_list_ptr),y
    cmp #$FF
    beq @no
    cmp hdr+2
    beq @yes
    iny
    bne @scan
@no:
    lda #0
    sta load_flag
    rts
@yes:
    lda #1
    sta load_flag
    rts

load_side:
    jsr wait_disk
    jsr start_motor
    jsr check_id
    jsr read_file_count
    lda file_count
    sta file_left
    beq @end
@file:
    jsr read_file_header
    jsr choose_file
    jsr read_file_data
    dec file_left
    bne @file
@end:
    lda #CTRL_STOP
    sta $4025
    rts

; Writes one block: the start mark, the type byte in A, then count bytes
; from (dest), then its CRC; ends writing zeros in the gap behind it. Each
; byte goes into $4024 after the drive has taken the one before.
write_block:
    sta temp
    lda #$80
    sta $4024
    lda #CTRL_WRITE_RW
    sta $4025
    jsr wait_transfer   ; the mark is on the disk
    lda temp
    sta $4024
@byte:
    lda count
    ora count+1
    beq @crc
    jsr wait_transfer
    ldy #0
    lda (dest),y
    sta $4024
    inc dest
    bne @counted
    inc dest+1
@counted:
    lda count
    bne @low
    dec count+1
@low:
    dec count
    jmp @byte
@crc:
    jsr wait_transfer   ; the last byte is on the disk
    lda #CTRL_WRITE_RW_CRC
    sta $4025
    ldx #70             ; 350 cycles: both CRC bytes go out (a byte time is 150)
@wait:
    dex
    bne @wait
    lda #CTRL_WRITE     ; then zeros
    sta $4025
    rts

write_side:
    jsr wait_disk
    jsr start_motor
    jsr check_id
    jsr read_file_count
    lda #0
    sta load_flag
    ldx write_index
    beq @write
    stx file_left
@skip:
    jsr read_file_header
    jsr read_file_data
    dec file_left
    bne @skip
@write:
    lda #CTRL_WRITE
    sta $4025
    ; The data block's source, taken from the new header before the writes start.
    ldy #11
@copy:
    lda (bios_list_ptr),y
    sta hdr,y
    iny
    cpy #15
    bne @copy
    ldx #121            ; the gap up to the old header block's start mark
    jsr wait_transfers
    lda bios_list_ptr
    clc
    adc #1
    sta dest
    lda bios_list_ptr+1
    adc #0
    sta dest+1
    lda #15
    sta count
    lda #0
    sta count+1
    lda #3
    jsr write_block
    ldx #122            ; the gap up to the old data block's start mark
    jsr wait_transfers
    lda hdr+11
    sta dest
    lda hdr+12
    sta dest+1
    lda hdr+13
    sta count
    lda hdr+14
    sta count+1
    lda #4
    jsr write_block
    ldx #1
    jsr wait_transfers
    lda #CTRL_STOP
    sta $4025
    rts

nmi:
    jmp ($DFFA)

irq:
    jmp ($DFFE)

.segment "VECTORS"
    .word nmi, reset, irq
