#!/usr/bin/env python3
"""Draws the launcher's pictures as 32-bit TGA files (the format the launcher
loads for every picture slot): verdict icons, the memory card, the cartridge
and Transfer Pak slots, the controller and the brand mark. Every picture is
made here from a few shapes, antialiased by 4 x 4 supersampling.

usage: pictures.py OUTPUT_DIR
"""
import os
import struct
import sys

sys.dont_write_bytecode = True
SS = 4  # samples per pixel side


def rgba(hex_colour, alpha=255):
    v = int(hex_colour, 16)
    return (v >> 16 & 255, v >> 8 & 255, v & 255, alpha)


def round_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def segment(ax, ay, bx, by, half_width):
    def inside(x, y):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / float(dx * dx + dy * dy)))
        px, py = ax + t * dx, ay + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= half_width ** 2
    return inside


def draw(width, height, layers):
    """layers: (shape, colour) painted in order over a transparent picture."""
    pixels = bytearray(width * height * 4)
    for y in range(height):
        for x in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    px, py = x + (sx + 0.5) / SS, y + (sy + 0.5) / SS
                    colour = None
                    for shape, c in layers:
                        if shape(px, py):
                            colour = c
                    if colour:
                        a = colour[3] / 255.0
                        for i in range(3):
                            acc[i] += colour[i] * a
                        acc[3] += a
            n = SS * SS
            o = (y * width + x) * 4
            if acc[3] > 0:
                # straight alpha, BGRA
                pixels[o:o + 4] = bytes((round(acc[2] / acc[3]), round(acc[1] / acc[3]), round(acc[0] / acc[3]),
                                         round(255 * acc[3] / n)))
    return width, height, pixels


def write_tga(path, picture):
    width, height, pixels = picture
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 32, 0x28)  # top-left origin
    with open(path + ".tmp", "wb") as f:
        f.write(header + bytes(pixels))
    os.replace(path + ".tmp", path)


def verdict(kind):
    ring = {"ok": "46E39B", "warn": "F5B23C", "bad": "E5484D", "none": "8A8E96"}[kind]
    layers = [(circle(32, 32, 30), rgba(ring)), (circle(32, 32, 25), rgba("16181B"))]
    c = rgba(ring)
    if kind == "ok":
        layers += [(segment(19, 33, 28, 42, 3.5), c), (segment(28, 42, 45, 22, 3.5), c)]
    elif kind == "bad":
        layers += [(segment(21, 21, 43, 43, 3.5), c), (segment(21, 43, 43, 21, 3.5), c)]
    elif kind == "warn":
        layers += [(segment(32, 17, 32, 36, 3.5), c), (circle(32, 45, 3.8), c)]
    else:
        layers += [(segment(21, 32, 43, 32, 3.5), c)]
    return draw(64, 64, layers)


def memory_card():
    body = rgba("3A3F47")
    return draw(64, 80, [
        (round_rect(8, 4, 56, 76, 5), body),
        (round_rect(12, 8, 52, 38, 3), rgba("E6E8EC")),
        (round_rect(16, 14, 48, 20, 1), rgba("E53227")),
        (round_rect(16, 24, 40, 28, 1), rgba("8A8E96")),
    ] + [(round_rect(13 + 7 * i, 62, 17 + 7 * i, 76, 1), rgba("C9A227")) for i in range(6)])


def cartridge(colour):
    shell = rgba(colour) if colour else rgba("33373D")
    label = rgba("E6E8EC") if colour else rgba("26292E")
    layers = [(round_rect(6, 6, 58, 74, 4), shell), (round_rect(14, 14, 50, 46, 2), label)]
    layers += [(round_rect(10 + 9 * i, 58, 14 + 9 * i, 74, 1), rgba("C9A227" if colour else "44484F")) for i in range(5)]
    return draw(64, 80, layers)


def transfer_pak():
    return draw(64, 80, [
        (round_rect(6, 10, 58, 74, 6), rgba("33373D")),
        (round_rect(14, 4, 50, 30, 3), rgba("26292E")),
        (round_rect(12, 40, 52, 66, 3), rgba("26292E")),
        (circle(32, 53, 6), rgba("44484F")),
    ])


def controller():
    grey, dark, red = rgba("C9CCD1"), rgba("26292E"), rgba("E53227")
    return draw(240, 104, [
        (round_rect(4, 8, 236, 100, 10), grey),
        (round_rect(14, 18, 226, 90, 6), dark),
        (round_rect(38, 32, 52, 76, 2), grey), (round_rect(23, 47, 67, 61, 2), grey),
        (round_rect(96, 58, 118, 64, 3), grey), (round_rect(126, 58, 148, 64, 3), grey),
        (circle(176, 62, 11), red), (circle(206, 62, 11), red),
    ])


def brand_mark():
    red, white = rgba("E53227"), rgba("ECECEE")
    # A disk drive's slot with a disk going in: the program's own mark.
    return draw(96, 72, [
        (round_rect(4, 20, 92, 68, 8), red),
        (round_rect(14, 30, 82, 36, 3), rgba("0D0E10")),
        (round_rect(26, 4, 70, 34, 3), white),
        (round_rect(36, 10, 60, 20, 2), red),
    ])


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    pictures = {
        "verdict_ok.tga": verdict("ok"), "verdict_warn.tga": verdict("warn"),
        "verdict_bad.tga": verdict("bad"), "verdict_none.tga": verdict("none"),
        "memcard.tga": memory_card(),
        "cart_empty.tga": cartridge(None), "cart_red.tga": cartridge("D0342C"), "cart_blue.tga": cartridge("2F6FD6"),
        "cart_yellow.tga": cartridge("E3B62E"), "cart_green.tga": cartridge("3BA55C"),
        "tpak_empty.tga": transfer_pak(),
        "pad_nes.tga": controller(), "pad.tga": controller(),
        "brand_nes.tga": brand_mark(), "brand_mark.tga": brand_mark(),
    }
    for name, picture in pictures.items():
        write_tga(os.path.join(out, name), picture)


if __name__ == "__main__":
    main()
