#!/usr/bin/env python3
"""Writes the random 6502 corpus for the native tests: one NROM program with
twelve random programs, chosen at start-up by the controller's direction bits.
Each runs a random block in ROM and one copied to RAM (with stores into its own
code) under NMI, the APU frame IRQ, OAM DMA and looping DMC DMA, and ends
with a different JAM opcode after 40 frames. Fixed seed: the same file every time.

usage: gen_corpus.py OUT.s [SEED]   (seed 4: every program lives to its JAM)
"""
import random
import sys

PROGRAMS = 12
JAMS = [0x02, 0x12, 0x22, 0x32, 0x42, 0x52, 0x62, 0x72, 0x92, 0xB2, 0xD2, 0xF2]

# Opcodes by addressing mode; control flow and JAM are placed by hand below.
MODES = {
    "imp": [0x08, 0x18, 0x1A, 0x28, 0x38, 0x3A, 0x48, 0x58, 0x5A, 0x68, 0x78, 0x7A, 0x88, 0x8A, 0x98, 0x9A,
            0xA8, 0xAA, 0xB8, 0xBA, 0xC8, 0xCA, 0xD8, 0xDA, 0xE8, 0xEA, 0xF8, 0xFA, 0x0A, 0x2A, 0x4A, 0x6A],
    "imm": [0x09, 0x29, 0x49, 0x69, 0xA0, 0xA2, 0xA9, 0xC0, 0xC9, 0xE0, 0xE9, 0xEB, 0x0B, 0x2B, 0x4B, 0x6B,
            0x8B, 0xAB, 0xCB, 0x80, 0x82, 0x89, 0xC2, 0xE2],
    "zp": [0x04, 0x44, 0x64] + [0x05 + 0x20 * i for i in range(8)] + [0x06 + 0x20 * i for i in range(8)]
          + [0x07 + 0x20 * i for i in range(8)] + [0x24, 0x84, 0xA4, 0xC4, 0xE4],
    "zpx": [0x14, 0x34, 0x54, 0x74, 0xD4, 0xF4] + [0x15 + 0x20 * i for i in range(8)]
           + [0x16 + 0x20 * i for i in range(8) if i not in (4, 5)] + [0x17 + 0x20 * i for i in range(8) if i not in (4, 5)]
           + [0x94, 0xB4],
    "zpy": [0x96, 0xB6, 0x97, 0xB7],
    "abs": [0x0C] + [0x0D + 0x20 * i for i in range(8)] + [0x0E + 0x20 * i for i in range(8)]
           + [0x0F + 0x20 * i for i in range(8)] + [0x2C, 0x8C, 0xAC, 0xCC, 0xEC],
    "abx": [0x1C, 0x3C, 0x5C, 0x7C, 0xDC, 0xFC] + [0x1D + 0x20 * i for i in range(8)]
           + [0x1E + 0x20 * i for i in range(8) if i not in (4, 5)] + [0x1F + 0x20 * i for i in range(8) if i != 4]
           + [0xBC, 0x9C],
    "aby": [0x19 + 0x20 * i for i in range(8)] + [0x1B + 0x20 * i for i in range(8) if i not in (4, 5)]
           + [0xBE, 0xBF, 0x9B, 0x9E, 0x9F, 0xBB],
    "izx": [0x01 + 0x20 * i for i in range(8)] + [0x03 + 0x20 * i for i in range(8)],
    "izy": [0x11 + 0x20 * i for i in range(8)] + [0x13 + 0x20 * i for i in range(8)],
}
# Code called by JSR must return through its own stack: no S changes in RAM code.
STACK_MOVERS = {0x9A, 0x48, 0x08, 0x68, 0x28, 0x9B}
BRANCHES = [0x10, 0x30, 0x50, 0x70, 0x90, 0xB0, 0xD0, 0xF0]


def operand(rng, mode, ram):
    """The operand bytes of one random instruction (text for ca65)."""
    if mode == "imp":
        return []
    if mode == "imm":
        return ["$%02X" % rng.randrange(256)]
    if mode in ("zp", "zpx", "zpy"):
        return ["$%02X" % rng.randrange(0x20, 0x100)]
    if mode == "abs":
        roll = rng.randrange(20)
        if roll == 0 and not ram:
            return ["<(ram_code + 1)", ">(ram_code + 1)"]  # the operand the loop patches
        if roll == 1:
            return ["$02", "$20"]  # PPU status
        if roll == 2:
            return ["$15", "$40"]  # APU status
        address = rng.randrange(0x0200, 0x0400)
        return ["$%02X" % (address & 0xFF), "$%02X" % (address >> 8)]
    if mode in ("abx", "aby"):
        address = rng.randrange(0x0200, 0x0300)
        return ["$%02X" % (address & 0xFF), "$%02X" % (address >> 8)]
    if mode == "izx":
        return ["$%02X" % (rng.randrange(0, 8) * 2)]  # with X = 0 the pointers at $00-$0F
    if mode == "izy":
        return ["$%02X" % (rng.randrange(0, 8) * 2)]
    raise ValueError(mode)


ALL = [(mode, op) for mode in MODES for op in MODES[mode]] + [("rel", op) for op in BRANCHES]


def one(rng, mode, op, ram):
    """One instruction of the given opcode with a random operand."""
    lines = []
    if mode == "rel":
        skip = rng.randrange(0, 3)
        return ["    .byte $%02X, %d" % (op, skip)] + ["    nop"] * skip
    if mode == "izx":
        lines.append("    ldx #0")
    lines.append("    .byte " + ", ".join(["$%02X" % op] + operand(rng, mode, ram)))
    return lines


def sweep(rng, k):
    """Program k runs every twelfth opcode of the table once, in random order."""
    picks = ALL[k::PROGRAMS]
    rng.shuffle(picks)
    lines = []
    for mode, op in picks:
        lines += one(rng, mode, op, False)
    return lines


def random_block(rng, count, label, ram):
    """Lines of a random block; `label` keeps local labels unique."""
    lines = []
    for n in range(count):
        roll = rng.randrange(100)
        if roll < 6:
            op = rng.choice(BRANCHES)
            skip = rng.randrange(0, 3)
            lines.append("    .byte $%02X, %d" % (op, skip))
            lines += ["    nop"] * skip
            continue
        if roll < 8:
            lines.append("    ldy #%d" % rng.randrange(1, 5))
            lines.append("%s_l%d:" % (label, n))
            lines.append("    dey")
            lines.append("    bne %s_l%d" % (label, n))
            continue
        if roll < 9:
            lines.append("    jsr sub_rts")
            continue
        if roll < 10:
            lines.append("    jmp %s_j%d" % (label, n))
            lines.append("%s_j%d:" % (label, n))
            continue
        if roll < 11:
            lines.append("    lda #<%s_i%d" % (label, n))
            lines.append("    sta $1A")
            lines.append("    lda #>%s_i%d" % (label, n))
            lines.append("    sta $1B")
            lines.append("    jmp ($001A)")
            lines.append("%s_i%d:" % (label, n))
            continue
        if roll < 12:
            lines.append("    brk")
            lines.append("    .byte $EA")
            continue
        mode = rng.choice(list(MODES))
        op = rng.choice(MODES[mode])
        if ram and op in STACK_MOVERS:
            mode, op = "imp", 0xEA
        lines += one(rng, mode, op, ram)
    return lines


def program(rng, k):
    lines = ["prog_%d:" % k]
    lines += [
        "    lda #$80", "    sta $2000",     # NMI on
        "    lda #$1E", "    sta $2001",     # rendering on
        "    lda #$00", "    sta $4017",     # frame IRQ on
        "    lda #$4F", "    sta $4010",     # DMC: loop, fastest rate, no IRQ
        "    lda #$00", "    sta $4012",     # samples at $C000
        "    lda #$08", "    sta $4013",
        "    lda #$10", "    sta $4015",     # DMC DMA running
        "    cli",
        "loop_%d:" % k,
        "    ldx #$FF", "    txs",
        "    ldx #15",
        "@ptr_%d:" % k,
        "    lda pointers,x", "    sta $00,x", "    dex", "    bpl @ptr_%d" % k,
        "    ldx #0",
        "@copy_%d:" % k,
        "    lda ram_src_%d,x" % k, "    sta ram_code,x", "    inx",
        "    cpx #(ram_end_%d - ram_src_%d)" % (k, k), "    bne @copy_%d" % k,
        "    lda $1F", "    sta ram_code+1",  # the first RAM instruction's operand changes every loop
        "    inc $1F",
        "    lda #$02", "    sta $4014",     # OAM DMA
        "    jsr ram_code",
    ]
    lines += sweep(rng, k)
    lines += random_block(rng, 120, "p%d" % k, False)
    lines += [
        "    lda frames", "    cmp #40", "    bcc @go_%d" % k,
        "    .byte $%02X" % JAMS[k],
        "@go_%d:" % k,
        "    jmp loop_%d" % k,
    ]
    return lines


def ram_source(rng, k):
    lines = [".segment \"RODATA\"", "ram_src_%d:" % k, "    lda #$00"]
    body = random_block(rng, 30, "r%d" % k, True)
    # Stores into its own code: the operand of an LDY further on changes while
    # the view runs (the copy puts it back every loop).
    body[10:10] = ["    sta ram_code + (patch_%d - ram_src_%d) + 1" % (k, k)]
    body[20:20] = ["patch_%d:" % k, "    ldy #$00"]
    lines += body
    lines += ["    rts", "ram_end_%d:" % k, ".segment \"CODE\""]
    return lines


def main():
    rng = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 4)
    out = [
        "; Generated by gen_corpus.py (fixed seed). Do not edit.",
        "ram_code = $0600",
        "frames = $07F0      ; out of reach of the random stores",
        ".segment \"HEADER\"",
        "    .byte \"NES\", $1A, 2, 1, $00, $08, 0, 0, 0, 0, 0, 0, 0, 0",
        ".segment \"CODE\"",
        "reset:",
        "    sei", "    cld", "    ldx #$FF", "    txs",
        "    lda #0", "    sta frames", "    sta $1F",
        "@v1:", "    bit $2002", "    bpl @v1",
        "@v2:", "    bit $2002", "    bpl @v2",
        "    lda #1", "    sta $4016", "    lda #0", "    sta $4016", "    ldx #8",
        "@bit:", "    lda $4016", "    lsr a", "    rol $1D", "    dex", "    bne @bit",
        "    lda $1D", "    and #$0F", "    cmp #%d" % PROGRAMS, "    bcc @ok", "    lda #0",
        "@ok:", "    asl a", "    tax", "    lda programs,x", "    sta $1A", "    lda programs+1,x", "    sta $1B",
        "    jmp ($001A)",
        "sub_rts:", "    rts",
        "nmi:", "    pha", "    inc frames", "    lda $2002", "    pla", "    rti",
        "irq:", "    bit $4015", "    rti",
    ]
    for k in range(PROGRAMS):
        out += program(rng, k)
        out += ram_source(rng, k)
    out += [".segment \"RODATA\"", "programs:"]
    out += ["    .word prog_%d" % k for k in range(PROGRAMS)]
    out += ["pointers:", "    .word $0200, $0240, $0280, $02C0, $0300, $0340, $0380, $03C0"]
    out += [".segment \"VECTORS\"", "    .word nmi, reset, irq"]
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
