#!/usr/bin/env python3
"""Recomputes a frame's trace hash from its bus-trace lines.

usage: check_trace.py HASH_FILE TRACE_FILE FRAME
The hash line of FRAME-1 gives the rolling hash before the frame, the line of
FRAME the hash after it; folding every INSN and bus line of the trace file
into the first must give the second."""
import re
import sys

MASK = (1 << 64) - 1


def combine(seed, value):
    return (seed ^ ((value + 0x9E3779B97F4A7C15 + (seed << 6) + (seed >> 2)) & MASK)) & MASK


def main():
    hash_path, trace_path, frame = sys.argv[1], sys.argv[2], int(sys.argv[3])
    hashes = {}
    for line in open(hash_path):
        fields = line.split()
        hashes[int(fields[0])] = int(fields[1].split("=")[1], 16)
    h = hashes.get(frame - 1, 0)
    insn = re.compile(r"^\d+ INSN PC=(\w{4}) A=(\w\w) X=(\w\w) Y=(\w\w) S=(\w\w) P=(\w\w)$")
    bus = re.compile(r"^\d+ ([RWrw\-M]) (\w{4}) (\w\w) db=(\w\w)( done)?$")
    halt = re.compile(r"^\d+ H \((\w{4})\)$")
    lines = 0
    for line in open(trace_path):
        line = line.rstrip("\n")
        lines += 1
        m = insn.match(line)
        if m:
            pc, a, x, y, s, p = (int(g, 16) for g in m.groups())
            h = combine(combine(h, 1 << 48 | pc << 32 | a << 24 | x << 16 | y << 8 | s), p)
            continue
        m = bus.match(line)
        if m:
            letter, address, value, data_bus = m.group(1), int(m.group(2), 16), int(m.group(3), 16), int(m.group(4), 16)
            packed = ord(letter) << 40 | address << 16 | value << 8 | data_bus
            if letter in "RW-":
                packed |= (1 if m.group(5) else 0) << 48
            h = combine(h, packed)
            continue
        if halt.match(line):
            h = combine(h, 0x0002000000000000)
            continue
        print(f"unexpected trace line: {line!r}")
        return 1
    if lines == 0:
        print("empty trace")
        return 1
    if h != hashes[frame]:
        print(f"trace of frame {frame} folds to {h:016X}, hash line says {hashes[frame]:016X}")
        return 1
    print(f"frame {frame}: {lines} trace lines fold to {h:016X}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
