#!/usr/bin/env python3
"""Where a frame's host instructions go, from a callgrind profile of
cyc_scene_bench (instrumented over the timed frames only).

    callgrind_split.py PROFILE FRAMES [TOP] [EARLIER_PROFILE]

Prints one line of per-frame figures: all instructions, the PPU's and the
APU's (with the audio output stage) by the functions' names, the rest (6502
interpreter, bus, dispatch, frame loop), the 6502 instructions run (calls of
cpu_step, which also counts the rare interrupt sequence), the PPU per 8-pixel
tile of the 256x240 picture (7,680 tiles; a frame with rendering off for some
lines has fewer real tiles) and the rest per 6502 instruction. With TOP, the
TOP functions by their own cost follow. With EARLIER_PROFILE (a shorter run
of the same program), its costs and calls are taken off first, so that FRAMES
counts only the frames the longer run adds.
"""
import re
import sys

PPU = re.compile(r"\bppu_|sprite_|cart_ppu_")
APU = re.compile(r"\bapu_|audio_|run_quiet_steps|advance_channels|\bdmc_|\bnoise_")
TILES_PER_FRAME = 32 * 240


def parse(path):
    names = {}
    self_cost = {}
    calls = {}
    current = None
    callee = None
    after_calls = False
    with open(path) as f:
        for line in f:
            if line.startswith(("fn=", "cfn=")):
                key, _, rest = line.rstrip("\n").partition("=")
                m = re.match(r"\((\d+)\)(?: (.*))?", rest)
                if m:
                    if m.group(2) is not None:
                        names[m.group(1)] = m.group(2)
                    name = names[m.group(1)]
                else:
                    name = rest
                if key == "fn":
                    current = name
                else:
                    callee = name
                continue
            if line.startswith("calls="):
                count = int(line.split("=", 1)[1].split()[0])
                calls[callee] = calls.get(callee, 0) + count
                after_calls = True
                continue
            if line[:1].isdigit() or line[:1] in "+-*":
                if after_calls:  # the call's inclusive cost, not this function's own
                    after_calls = False
                    continue
                parts = line.split()
                if len(parts) >= 2 and current is not None:
                    self_cost[current] = self_cost.get(current, 0) + int(parts[1])
    return self_cost, calls


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: callgrind_split.py PROFILE FRAMES [TOP]")
    self_cost, calls = parse(sys.argv[1])
    frames = int(sys.argv[2])
    top = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    if len(sys.argv) > 4:
        earlier_cost, earlier_calls = parse(sys.argv[4])
        for name, cost in earlier_cost.items():
            self_cost[name] = self_cost.get(name, 0) - cost
        for name, count in earlier_calls.items():
            calls[name] = calls.get(name, 0) - count
    total = sum(self_cost.values())
    ppu = sum(c for n, c in self_cost.items() if PPU.search(n))
    apu = sum(c for n, c in self_cost.items() if APU.search(n) and not PPU.search(n))
    rest = total - ppu - apu
    steps = sum(c for n, c in calls.items() if n.startswith("cpu_step("))
    per = lambda x: x / frames
    print("%.0f %.0f %.0f %.0f %.0f %.1f %.1f" % (
        per(total), per(ppu), per(apu), per(rest), per(steps),
        per(ppu) / TILES_PER_FRAME, rest / steps if steps else 0.0))
    for name, cost in sorted(self_cost.items(), key=lambda x: -x[1])[:top]:
        print("  %5.1f%% %10.0f  %s" % (100.0 * cost / total, per(cost), name))


if __name__ == "__main__":
    main()
