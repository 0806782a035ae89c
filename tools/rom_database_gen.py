#!/usr/bin/env python3
"""Builds the cartridge loader's ROM database rows from a NES software list.

usage: rom_database_gen.py NES_XML --package-version VERSION [-o OUT] [--report]

NES_XML is a software list in the form of the file usr/share/games/mame/hash/nes.xml
of Debian's package mame-data (CC0-1.0); VERSION is that package's version,
named in the output's header. The output is C++ initialiser rows of the
20-byte `rom_fixup` form (runner/cyc/machine/rom_image.h), one per known image
whose old iNES header would load wrongly without it, sorted by CRC-32.
--report prints the rows per family and what was left out to stderr.

A row's key is the CRC-32 of the image's PRG ROM followed by its CHR ROM, the
bytes an iNES file holds. The list gives one CRC-32 per chip, so the chips'
CRCs are joined in address order by the CRC combine rule over their own
lengths; fill and reload entries of the list are not bytes of the image.

Only the families the loader's database covers are read:
  MMC1 (SxROM)          mapper 1: PRG RAM and NVRAM; submapper 5 for 32 KB PRG
  Bandai FCG / LZ93D50  16 with submapper 4 (FCG-1/2) or 5 (LZ93D50, 256-byte
                        EEPROM or none); header 16 renumbered to 159 (128 bytes)
  Konami VRC2 / VRC4    21, 23 and 25: submapper from the register-select
                        wiring (1 primary, 2 alternate, 3 VRC2), and RAM
  Irem / Jaleco 78      submapper 3 (Holy Diver), 1 (JF-16)
  CNROM + protection    185: submapper 4 + the value that enables the CHR ROM
  Namco 175 / 340       header 19 renumbered to 210, submapper 1 / 2,
                        mirroring and RAM
  renumberings          33 -> 48, 70 -> 152, 88 -> 154, 80 -> 207
"""
import argparse
import sys
import xml.etree.ElementTree as ET

KB = 1024

# [SECTION] CRC-32 combine
# CRC-32 (reflected polynomial $EDB88320) is linear over GF(2): the CRC of
# A followed by B is the CRC of A carried through len(B) zero bytes, XORed
# with the CRC of B. Carrying through n zero bytes is a multiplication by
# x^(8n) modulo the polynomial; x^(2^k) is squared up once and reused.
POLY = 0xEDB88320


def gf2_multiply(a, b):
    """a * b modulo the CRC polynomial, both in the reflected bit order."""
    product = 0
    bit = 1 << 31  # x^0
    while a:
        if a & bit:
            product ^= b
            a ^= bit
        bit >>= 1
        b = (b >> 1) ^ POLY if b & 1 else b >> 1
    return product


X_POW_2K = []  # x^(2^k) mod P for k = 0..63
_p = 1 << 30  # x^1
for _ in range(64):
    X_POW_2K.append(_p)
    _p = gf2_multiply(_p, _p)


def x_pow_8n(n):
    """x^(8n) mod P."""
    result = 1 << 31
    k = 3  # 8n = n * 2^3
    while n:
        if n & 1:
            result = gf2_multiply(X_POW_2K[k], result)
        n >>= 1
        k += 1
    return result


def crc32_combine(crc_a, crc_b, length_b):
    """The CRC-32 of A followed by B, given each part's CRC and B's length."""
    return gf2_multiply(x_pow_8n(length_b), crc_a) ^ crc_b


# [SECTION] Reading the list
class ListError(Exception):
    pass


def chips_of(software, area):
    """(crc, size) of the chips in a data area, in address order; None when a
    chip was never dumped. An absent area is an empty list."""
    chips = []
    for rom in area.findall("rom") if area is not None else []:
        if rom.get("status") == "nodump":
            return None
        if rom.get("loadflag") in ("fill", "reload") or rom.get("crc") is None:
            continue
        try:
            crc = int(rom.get("crc"), 16)
            size = int(rom.get("size"), 0)
            offset = int(rom.get("offset", "0"), 16)
        except (TypeError, ValueError):
            raise ListError(f"{software}: a chip of its {area.get('name')} area has a bad crc, size or offset")
        if not 0 <= crc <= 0xFFFFFFFF or size <= 0:
            raise ListError(f"{software}: a chip of its {area.get('name')} area has a bad crc or size")
        chips.append((offset, crc, size))
    chips.sort()
    return [(crc, size) for _, crc, size in chips]


def area_size(software, part, name):
    area = part.find(f"dataarea[@name='{name}']")
    if area is None:
        return 0
    try:
        return int(area.get("size"), 0)
    except (TypeError, ValueError):
        raise ListError(f"{software}: its {name} area has a bad size")


class Cart:
    def __init__(self, name, part):
        self.name = name
        self.features = {f.get("name"): f.get("value") for f in part.findall("feature")}
        self.slot = self.features.get("slot", "")
        self.pcb = self.features.get("pcb", "")
        prg = chips_of(name, part.find("dataarea[@name='prg']"))
        chr_ = chips_of(name, part.find("dataarea[@name='chr']"))
        self.dumped = prg is not None and chr_ is not None and len(prg) > 0
        self.prg_chips, self.chr_chips = prg or [], chr_ or []
        self.prg_size = sum(size for _, size in self.prg_chips)
        self.chr_size = sum(size for _, size in self.chr_chips)
        self.wram = area_size(name, part, "wram") + area_size(name, part, "mapper_ram")
        self.bwram = area_size(name, part, "bwram") + area_size(name, part, "mapper_bram")
        self.battery = self.bwram > 0 or self.features.get("batt", "").lower() in ("yes", "batt")

    def crc(self):
        crc, _ = self.prg_chips[0]
        for chip_crc, size in self.prg_chips[1:] + self.chr_chips:
            crc = crc32_combine(crc, chip_crc, size)
        return crc

    def mirroring(self):
        """Row mirroring for a board whose mirroring is wired: 1 horizontal, 2 vertical."""
        return {"horizontal": 1, "vertical": 2}.get(self.features.get("mirroring", ""), 0)


# [SECTION] Families
class Row:
    FIELDS = ("mapper", "header_mapper", "submapper", "mirroring", "prg_ram", "prg_nvram")

    def __init__(self, family, mapper, header_mapper, submapper=0, mirroring=0, prg_ram=0, prg_nvram=0):
        self.family = family
        self.mapper, self.header_mapper, self.submapper = mapper, header_mapper, submapper
        self.mirroring, self.prg_ram, self.prg_nvram = mirroring, prg_ram, prg_nvram
        self.crc = 0
        self.name = ""

    def key(self):
        return tuple(getattr(self, f) for f in self.FIELDS)


# The register-select lines of a VRC2/VRC4 (r0, r1) as CPU address lines, to
# (mapper, submapper). The list names the CPU line on the chip's pin 4 (r0)
# and pin 3 (r1).
VRC_WIRING = {
    (1, 2): (21, 1), (6, 7): (21, 2),  # VRC4a, VRC4c
    (0, 1): (23, 1), (2, 3): (23, 2),  # VRC4f, VRC4e
    (1, 0): (25, 1), (3, 2): (25, 2),  # VRC4b, VRC4d
}
VRC2_WIRING = {(0, 1): 23, (1, 0): 25}  # VRC2b, VRC2c; VRC2a (22) drops CHR A10


def cpu_line(value):
    if not value or not value.startswith("PRG A"):
        return None
    try:
        return int(value[5:])
    except ValueError:
        return None


def classify(cart):
    """The row a cart's image needs, or a reason text why it gets none."""
    slot, f = cart.slot, cart.features
    if slot in ("sxrom", "sorom", "szrom"):
        sub = 5 if cart.prg_size == 32 * KB else 0  # SEROM / SHROM / SH1ROM: PRG fixed
        return Row("MMC1", 1, 1, sub, 0, cart.wram, cart.bwram)
    if slot == "fcg":
        return Row("Bandai FCG", 16, 16, 4)
    if slot == "lz93d50":
        return Row("Bandai FCG", 16, 16, 5)
    if slot == "lz93d50_ep2":
        return Row("Bandai FCG", 16, 16, 5, 0, 0, 256)
    if slot == "lz93d50_ep1":
        return Row("Bandai FCG", 159, 16, 0, 0, 0, 128)
    if slot in ("vrc2", "vrc4"):
        lines = (cpu_line(f.get(f"{slot}-pin4")), cpu_line(f.get(f"{slot}-pin3")))
        if slot == "vrc2":
            if f.get("vrc2-pin21") == "NC":
                return "VRC2a: mapper 22 has no database rows"
            mapper = VRC2_WIRING.get(lines)
            if mapper is None:
                return f"VRC2 wiring {lines} unknown"
            return Row("Konami VRC2/VRC4", mapper, mapper, 3, 0, cart.wram, cart.bwram)
        board = VRC_WIRING.get(lines)
        if board is None:
            return f"VRC4 wiring {lines} unknown"
        return Row("Konami VRC2/VRC4", board[0], board[0], board[1], 0, cart.wram, cart.bwram)
    if slot == "holydivr":
        return Row("mapper 78", 78, 78, 3)
    if slot == "jf16":
        return Row("mapper 78", 78, 78, 1)
    if slot == "cnrom" and "chr-pin26" in f:
        # Latch bits 0 and 1 drive the CHR ROM's pins 26 and 27; an active-high
        # enable there needs a 1, an active-low one a 0.
        enable = (f["chr-pin26"] == "CE") | (f.get("chr-pin27") == "CE") << 1
        return Row("mapper 185", 185, 185, 4 + enable, cart.mirroring())
    if slot == "namcot_175":
        return Row("Namco 175/340", 210, 19, 1, cart.mirroring(), cart.wram, cart.bwram)
    if slot == "namcot_340":
        return Row("Namco 175/340", 210, 19, 2, cart.mirroring(), cart.wram, cart.bwram)
    if slot == "tc0190fmcp":
        return Row("33 -> 48", 48, 33)
    if slot == "discrete_74x161" and f.get("mirroring") == "pcb_controlled":
        return Row("70 -> 152", 152, 70)
    if slot.startswith("namcot_34") and cart.pcb == "NAMCOT-3453":
        return Row("88 -> 154", 154, 88)
    if slot == "x1_005" and f.get("x1-pin17") == "CIRAM A10":
        return Row("80 -> 207", 207, 80, 0, 0, cart.wram, cart.bwram)
    if slot in ("datach", "resetsxrom"):
        return f"slot {slot}: no image of its own"
    return None  # not a family of the database


# [SECTION] What a usual old header gives
# An old (iNES 1.0) header as dumps usually carry it: the header's number,
# byte 8 = 0, the battery bit when the board has battery-backed memory, no
# four-screen. What the loader makes of it without a row is the same as the
# header parser's per-board defaults and the post-rules for these boards.
def usual_ram(mapper, battery):
    if mapper == 1:
        size = 32 * KB
    elif mapper in (21, 23, 25):
        size = 8 * KB
    elif mapper == 19:
        size = 8 * KB if battery else 0
    elif mapper == 16:
        return (0, 256 if battery else 0)
    elif mapper == 80:
        size = 128
    else:  # 33, 70, 78, 88, 185 put nothing at $6000
        size = 0
    return (0, size) if battery else (size, 0)


def changes_something(row, cart):
    """Whether loading the image under its usual old header differs with the row."""
    if row.mapper != row.header_mapper or row.submapper != 0:
        return True
    if row.mirroring and row.mirroring != cart.mirroring():
        return True
    return usual_ram(row.header_mapper, cart.battery) != (row.prg_ram, row.prg_nvram)


def loadable(row, cart):
    """Whether the loader accepts the image the row gives (the board rules it
    checks for these boards), and an iNES 1.0 header can hold it unpadded."""
    prg, chr_, ram = cart.prg_size, cart.chr_size, row.prg_ram + row.prg_nvram
    if prg % (16 * KB) or chr_ % (8 * KB):
        return "PRG or CHR not a whole iNES unit"
    m = row.mapper
    if m == 1:
        chr_all = chr_ or 8 * KB
        if prg > 512 * KB or chr_all > 128 * KB or ram > 32 * KB or (prg > 256 * KB and chr_all > 8 * KB):
            return "outside the MMC1 limits"
    elif m in (16, 159):
        if prg > 256 * KB or chr_ > 256 * KB:
            return "ROM above 256 KB"
    elif m == 185:
        if chr_ != 8 * KB or prg > 32 * KB:
            return "CHR not 8 KB"
    elif m == 210:
        if not chr_ or ram > 8 * KB or (row.submapper == 2 and ram):
            return "outside the Namco 175/340 limits"
    elif m == 207:
        if ram > 8 * KB:
            return "RAM above 8 KB"
    if row.prg_ram > 0xFFFF or row.prg_nvram > 0xFFFF:
        return "RAM size does not fit a row"
    return None


# [SECTION] Rows
def build_rows(root):
    rows, left_out = {}, []
    conflicts = set()
    for software in root.findall("software"):
        name = software.get("name", "?")
        for part in software.findall("part"):
            if part.get("interface") != "nes_cart":
                continue
            cart = Cart(name, part)
            row = classify(cart)
            if row is None:
                continue
            if isinstance(row, str):
                left_out.append((name, row))
                continue
            if not cart.dumped:
                left_out.append((name, f"{row.family}: a chip was never dumped"))
                continue
            reason = loadable(row, cart)
            if reason:
                left_out.append((name, f"{row.family}: {reason}"))
                continue
            if not changes_something(row, cart):
                left_out.append((name, f"{row.family}: the usual header is already right"))
                continue
            row.crc, row.name = cart.crc(), name
            key = (row.crc, row.header_mapper)
            other = rows.get(key)
            if other is None:
                rows[key] = row
            elif other.key() != row.key():
                conflicts.add(key)
                left_out.append((name, f"{row.family}: CRC {row.crc:08X} also {other.name} with another correction"))
            else:  # the same image listed twice (as one chip and as two, say) is one row
                left_out.append((name, f"{row.family}: the same image as {other.name}"))
    for key in conflicts:
        left_out.append((rows[key].name, f"{rows[key].family}: dropped, CRC shared with another correction"))
        del rows[key]
    return sorted(rows.values(), key=lambda r: (r.crc, r.mapper, r.header_mapper)), left_out


def render(rows, source, version):
    out = [
        "// rom_database_rows.inc - generated by tools/rom_database_gen.py from",
        f"// {source} of Debian's package mame-data {version}",
        "// (license CC0-1.0). Do not edit; the README says how to regenerate it.",
        "// crc32, mapper, header_mapper, submapper, mirroring, ram_override, 0, prg_ram, prg_nvram, four_screen",
    ]
    for r in rows:
        out.append(
            f"{{0x{r.crc:08X}, {r.mapper}, {r.header_mapper}, {r.submapper}, {r.mirroring}, 1, 0, "
            f"{r.prg_ram}, {r.prg_nvram}, 0, {{0, 0, 0}}}},  // {r.name}"
        )
    return "\n".join(out) + "\n"


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("nes_xml")
    parser.add_argument("--package-version", required=True)
    parser.add_argument("--source-name", default="usr/share/games/mame/hash/nes.xml",
                        help="the list's path as the header names it")
    parser.add_argument("-o", "--output", help="output file (default: standard output)")
    parser.add_argument("--report", action="store_true")
    args = parser.parse_args(argv)
    try:
        root = ET.parse(args.nes_xml).getroot()
        if root.tag != "softwarelist":
            raise ListError("not a software list (its root element is not <softwarelist>)")
        rows, left_out = build_rows(root)
    except (OSError, ET.ParseError, ListError) as e:
        print(f"rom_database_gen: {args.nes_xml}: {e}", file=sys.stderr)
        return 1
    text = render(rows, args.source_name, args.package_version)
    if args.output:
        with open(args.output, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
    else:
        sys.stdout.write(text)
    if args.report:
        families = {}
        for r in rows:
            families[r.family] = families.get(r.family, 0) + 1
        for family, count in sorted(families.items()):
            print(f"{family}: {count}", file=sys.stderr)
        print(f"rows: {len(rows)}", file=sys.stderr)
        for name, reason in left_out:
            print(f"left out {name}: {reason}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
