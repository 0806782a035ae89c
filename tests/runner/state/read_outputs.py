#!/usr/bin/env python3
"""Independent readers of the program's byte outputs.

  read_outputs.py framelog LOG FIRST LAST [STATE FRAME]
      Walks a frame log record by record by the sizes in each head, checks the
      frame numbers FIRST..LAST, rising cycle counts and the fixed sizes; with a
      save state written after FRAME, checks that frame's record against the
      state's CPU RAM, OAM, palette, nametables, picture and cycle count.
  read_outputs.py wav FILE FRAMES [RATE]
      Reads a WAV with the standard library and checks its header against the
      file and the sample count a run of FRAMES frames produces.
Prints one line per failure and exits 1 when anything failed.
"""
import struct
import sys
import wave

FRAME_RATE = 60.0988
failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
    return condition


def read_framelog(path):
    data = open(path, "rb").read()
    check(data[:8] == b"CYCFRAME", "magic")
    check(struct.unpack_from("<I", data, 8)[0] == 2, "version")
    records, at = [], 12
    while at < len(data):
        if not check(len(data) - at >= 36, "record head cut at %d" % at):
            break
        head = struct.unpack_from("<9I", data, at)
        frame, lo, hi, ram, nt, prg, chr_, pic, snd = head
        body = at + 36
        sizes = [32, 256, ram, nt, prg, chr_, pic, snd]
        end = body + sum(sizes)
        if not check(end <= len(data), "record of frame %d cut" % frame):
            break
        blocks, p = {}, body
        for name, size in zip(["palette", "oam", "ram", "nametable", "prg", "chr", "picture", "sound"], sizes):
            blocks[name] = data[p:p + size]
            p += size
        records.append({"frame": frame, "cycles": lo | hi << 32, "sizes": head[3:], "blocks": blocks})
        at = end
    return records


def read_state(path):
    data = open(path, "rb").read()
    check(data[:8] == b"CYCSTATE", "state magic")
    sections, at = {}, 32
    while at + 8 <= len(data):
        tag = data[at:at + 4].decode("ascii")
        length = struct.unpack_from("<I", data, at + 4)[0]
        sections.setdefault(tag, data[at + 8:at + 8 + length])
        at += 8 + length
        if tag == "END ":
            break
    return sections


def framelog(args):
    log, first, last = args[0], int(args[1]), int(args[2])
    records = read_framelog(log)
    check([r["frame"] for r in records] == list(range(first, last + 1)), "frames %s" % [r["frame"] for r in records])
    for a, b in zip(records, records[1:]):
        check(b["cycles"] > a["cycles"], "cycles do not rise at frame %d" % b["frame"])
    for r in records:
        ram, nt, prg, chr_, pic, snd = r["sizes"]
        check(ram == 2048 and pic == 122880, "fixed sizes of frame %d" % r["frame"])
        check(nt in (2048, 4096), "nametable size %d" % nt)
    if len(args) > 3:
        state, frame = read_state(args[3]), int(args[4])
        match = [r for r in records if r["frame"] == frame]
        if check(len(match) == 1, "no record of frame %d" % frame):
            r, hw, ppu = match[0], state["HW  "], state["PPU "]
            b = r["blocks"]
            check(b["ram"] == hw[23:23 + 2048], "CPU RAM differs from the state")
            check(r["cycles"] == struct.unpack_from("<Q", hw, 8)[0], "cycles differ from the state")
            check(b["oam"] == ppu[272:528], "OAM differs from the state")
            check(b["palette"] == ppu[528:560], "palette differs from the state")
            check(b["nametable"] == ppu[560:560 + len(b["nametable"])], "nametables differ from the state")
            check(b["picture"] == state["PICI"], "picture differs from the state")


def wav(args):
    path, frames = args[0], int(args[1])
    rate = int(args[2]) if len(args) > 2 else 48000
    raw = open(path, "rb").read()
    with wave.open(path, "rb") as w:
        check(w.getnchannels() == 1, "channels")
        check(w.getsampwidth() == 2, "sample width")
        check(w.getframerate() == rate, "rate %d" % w.getframerate())
        n = w.getnframes()
        samples = w.readframes(n)
    check(len(samples) == 2 * n, "data shorter than its size")
    check(len(raw) == 44 + 2 * n, "file size %d for %d samples" % (len(raw), n))
    check(struct.unpack_from("<I", raw, 4)[0] == 36 + 2 * n, "RIFF size")
    expected = frames * rate / FRAME_RATE
    check(abs(n - expected) <= rate / FRAME_RATE + 1, "%d samples for %d frames" % (n, frames))


if __name__ == "__main__":
    {"framelog": framelog, "wav": wav}[sys.argv[1]](sys.argv[2:])
    for f in failures:
        print(f)
    sys.exit(1 if failures else 0)
