#!/usr/bin/env python3
"""Writes the header that gives build_values.cpp the demo disk's digests: the
CRC-32 and size of each form the build writes (.fds, headerless, .qd), by
which the open BIOS knows a copy of the demo disk wherever it lies.

usage: demo_digests.py OUT.h IMAGE..."""
import sys
import zlib


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    pairs = []
    for path in sys.argv[2:]:
        with open(path, "rb") as f:
            data = f.read()
        pairs.append("%08X:%d" % (zlib.crc32(data) & 0xFFFFFFFF, len(data)))
    text = ("// Written by tools/demo_digests.py from the assembled demo disk.\n"
            '#define TARVOLINE_BV_DEMO_DIGESTS "%s"\n' % " ".join(pairs))
    try:
        with open(sys.argv[1]) as f:
            if f.read() == text:
                return   # unchanged: build_values.cpp need not compile again
    except OSError:
        pass
    with open(sys.argv[1], "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
