#!/usr/bin/env python3
"""Builds Disk System images from a list of files.

usage: fds_image.py LIST [--bin-dir DIR] [--fds OUT] [--headerless OUT] [--qd OUT]

LIST is a text file of lines ('#' starts a comment):

  side name=TST side=0 disk=0 boot=3 [maker=0] [version=0] [type=0]
  file id=0 name=MAIN addr=0x6000 kind=prg|chr|nt data=main.bin

Each "side" line starts a disk side; the "file" lines after it are its files
in order. Data paths are relative to --bin-dir (default: the list file's folder).

Layouts:
  --fds         the 16-byte "FDS" header, then 65500 bytes per side
  --headerless  65500 bytes per side, no header
  --qd          65536 bytes per side, every block followed by its CRC-16

A side holds its blocks back to back: the disk header (type 1, 56 bytes),
the file count (type 2), then per file its header (type 3, 16 bytes) and
its data (type 4).
"""
import argparse
import os
import shlex
import sys

SIDE_SIZE = 65500
QD_SIDE_SIZE = 65536
KINDS = {"prg": 0, "chr": 1, "nt": 2}


def crc16(data, crc=0):
    """The drive's CRC-16: reflected polynomial 0x8408, no final inversion."""
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8408 if crc & 1 else crc >> 1
    return crc


def number(text):
    return int(text, 0)


def fields(words, line_no):
    out = {}
    for w in words:
        if "=" not in w:
            raise ValueError(f"line {line_no}: expected key=value, got '{w}'")
        k, v = w.split("=", 1)
        out[k] = v
    return out


def parse_list(path, bin_dir):
    sides = []
    with open(path) as f:
        for line_no, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            words = shlex.split(line)
            kw = fields(words[1:], line_no)
            if words[0] == "side":
                name = kw.get("name", "").ljust(4)[:4]
                sides.append({
                    "name": name.encode("ascii"),
                    "maker": number(kw.get("maker", "0")),
                    "version": number(kw.get("version", "0")),
                    "side": number(kw.get("side", "0")),
                    "disk": number(kw.get("disk", "0")),
                    "type": number(kw.get("type", "0")),
                    "boot": number(kw.get("boot", "0")),
                    "files": [],
                })
            elif words[0] == "file":
                if not sides:
                    raise ValueError(f"line {line_no}: a file before any side")
                data_path = os.path.join(bin_dir, kw["data"])
                with open(data_path, "rb") as d:
                    data = d.read()
                sides[-1]["files"].append({
                    "id": number(kw["id"]),
                    "name": kw.get("name", "").encode("ascii").ljust(8)[:8],
                    "addr": number(kw["addr"]),
                    "kind": KINDS[kw.get("kind", "prg")],
                    "data": data,
                })
            else:
                raise ValueError(f"line {line_no}: unknown line '{words[0]}'")
    return sides


def side_blocks(side):
    header = bytearray(56)
    header[0] = 0x01
    header[1:15] = b"*NINTENDO-HVC*"
    header[15] = side["maker"]
    header[16:20] = side["name"]
    header[20] = side["version"]
    header[21] = side["side"]
    header[22] = side["disk"]
    header[23] = side["type"]
    header[25] = side["boot"]
    blocks = [bytes(header), bytes([0x02, len(side["files"])])]
    for number_on_side, f in enumerate(side["files"]):
        size = len(f["data"])
        if size > 0xFFFF:
            raise ValueError(f"file {f['name']!r} is larger than 65535 bytes")
        h = bytearray(16)
        h[0] = 0x03
        h[1] = number_on_side
        h[2] = f["id"]
        h[3:11] = f["name"]
        h[11:13] = f["addr"].to_bytes(2, "little")
        h[13:15] = size.to_bytes(2, "little")
        h[15] = f["kind"]
        blocks.append(bytes(h))
        blocks.append(b"\x04" + f["data"])
    return blocks


def pad(data, size):
    if len(data) > size:
        raise ValueError(f"a side's blocks take {len(data)} bytes, more than {size}")
    return data + bytes(size - len(data))


def plain_sides(sides):
    return b"".join(pad(b"".join(side_blocks(s)), SIDE_SIZE) for s in sides)


def fds_image(sides):
    return b"FDS\x1a" + bytes([len(sides)]) + bytes(11) + plain_sides(sides)


def qd_image(sides):
    out = bytearray()
    for s in sides:
        raw = bytearray()
        for block in side_blocks(s):
            crc = crc16(block, crc16(b"\x80"))
            raw += block + crc.to_bytes(2, "little")
        out += pad(bytes(raw), QD_SIDE_SIZE)
    return bytes(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("list")
    ap.add_argument("--bin-dir")
    ap.add_argument("--fds")
    ap.add_argument("--headerless")
    ap.add_argument("--qd")
    args = ap.parse_args()
    try:
        sides = parse_list(args.list, args.bin_dir or os.path.dirname(os.path.abspath(args.list)))
        outputs = [(args.fds, fds_image), (args.headerless, plain_sides), (args.qd, qd_image)]
        for path, build in outputs:
            if path:
                with open(path, "wb") as out:
                    out.write(build(sides))
    except (OSError, ValueError, KeyError) as e:
        print(f"fds_image.py: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
