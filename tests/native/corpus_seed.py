#!/usr/bin/env python3
"""Runs every program of the random corpus once with the given arguments
(the seed-log options at build time), selecting program k by holding the
direction bits k on the controller from the first frame.

usage: corpus_seed.py EXE ROM FRAMES WORKDIR [ARGS...]
"""
import os
import subprocess
import sys

PROGRAMS = 12
BITS = ["RIGHT", "LEFT", "DOWN", "UP"]


def buttons(k):
    names = [BITS[i] for i in range(4) if k >> i & 1]
    return "+".join(names) if names else "-"


def main():
    exe, rom, frames, workdir = sys.argv[1:5]
    extra = sys.argv[5:]
    os.makedirs(workdir, exist_ok=True)
    for k in range(PROGRAMS):
        script = os.path.join(workdir, "corpus_input_%d.txt" % k)
        with open(script, "w") as f:
            f.write("0 %s\n" % buttons(k))
        with open(os.path.join(workdir, "corpus_seed_%d.txt" % k), "w") as out:
            subprocess.run([exe, rom, "--frames", frames, "--input", script] + extra, stdout=out, check=True,
                           cwd=workdir)


if __name__ == "__main__":
    main()
