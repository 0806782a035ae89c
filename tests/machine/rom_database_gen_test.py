#!/usr/bin/env python3
"""Tests of tools/rom_database_gen.py.

usage: rom_database_gen_test.py SCRATCH_DIR            the fixture and the combine rule
       rom_database_gen_test.py SCRATCH_DIR --shipped  the shipped table against the list

The fixture (fixtures/rom_database_list.xml) is ours: its chips hold a
pattern whose bytes the test rebuilds, so every row's key is checked against
zlib's CRC-32 of the whole image. --shipped regenerates the shipped table from
the list named by TARVOLINE_MAME_NES_XML (or the installed mame-data's) and
compares the bytes; without the list it exits 77, which CTest counts as
skipped.
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
GENERATOR = os.path.join(ROOT, "tools", "rom_database_gen.py")
FIXTURE = os.path.join(HERE, "fixtures", "rom_database_list.xml")
EXPECTED = os.path.join(HERE, "fixtures", "rom_database_rows.expected")
SHIPPED = os.path.join(ROOT, "runner", "cyc", "machine", "rom_database_rows.inc")
INSTALLED_LIST = "/usr/share/games/mame/hash/nes.xml"
SCRATCH = None

sys.dont_write_bytecode = True   # nothing written into the source tree
sys.path.insert(0, os.path.dirname(GENERATOR))
import rom_database_gen  # noqa: E402


def pattern(seed, size):
    return bytes((seed * 37 + i * 7 + (i >> 8)) & 0xFF for i in range(size))


def run_generator(*args):
    return subprocess.run([sys.executable, GENERATOR, *args], capture_output=True, text=True)


ROW = re.compile(r"^\{0x([0-9A-F]{8}), (\d+), (\d+), (\d+), (\d+), 1, 0, (\d+), (\d+), 0, \{0, 0, 0\}\},  // (\S+)$")


def parse_rows(text):
    rows = {}
    for line in text.splitlines():
        if line.startswith("//"):
            continue
        m = ROW.match(line)
        if not m:
            raise AssertionError(f"not a row: {line}")
        rows[m.group(8)] = (int(m.group(1), 16),) + tuple(int(g) for g in m.groups()[1:7])
    return rows


class Combine(unittest.TestCase):
    def test_matches_crc_of_joined_bytes(self):
        pieces = [b"", b"a", b"1234", b"\x00" * 5, bytes(range(256)) * 3, pattern(3, 16384), pattern(9, 70001)]
        for a in pieces:
            for b in pieces:
                with self.subTest(len_a=len(a), len_b=len(b)):
                    got = rom_database_gen.crc32_combine(zlib.crc32(a), zlib.crc32(b), len(b))
                    self.assertEqual(got, zlib.crc32(a + b))


class Fixture(unittest.TestCase):
    def generate(self, name):
        out = os.path.join(SCRATCH, name)
        result = run_generator(FIXTURE, "--package-version", "fixture", "-o", out)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(out, "rb") as f:
            return f.read()

    def test_same_bytes_every_run_and_as_committed(self):
        first, second = self.generate("rows_a.inc"), self.generate("rows_b.inc")
        self.assertEqual(first, second)
        with open(EXPECTED, "rb") as f:
            self.assertEqual(first, f.read())

    def test_row_keys_are_the_crc_of_prg_then_chr(self):
        rows = parse_rows(self.generate("rows_c.inc").decode())
        root = ET.parse(FIXTURE).getroot()
        checked = 0
        for software in root.findall("software"):
            name = software.get("name")
            if name not in rows:
                continue
            image = b""
            for area_name in ("prg", "chr"):
                area = software.find(f"part/dataarea[@name='{area_name}']")
                chips = []
                for rom in area.findall("rom") if area is not None else []:
                    m = re.fullmatch(r"pattern-(\d+)", rom.get("name") or "")
                    if m:
                        data = pattern(int(m.group(1)), int(rom.get("size")))
                        self.assertEqual(int(rom.get("crc"), 16), zlib.crc32(data), f"{name}: fixture chip crc")
                        chips.append((int(rom.get("offset"), 16), data))
                image += b"".join(data for _, data in sorted(chips))
            self.assertEqual(rows[name][0], zlib.crc32(image), name)
            checked += 1
        self.assertEqual(checked, len(rows))

    def test_rows_of_each_family(self):
        rows = parse_rows(self.generate("rows_d.inc").decode())
        # name: mapper, header mapper, submapper, mirroring, PRG RAM, PRG NVRAM
        expected = {
            "mmc1_noram": (1, 1, 0, 0, 0, 0),
            "mmc1_battery": (1, 1, 0, 0, 0, 8192),
            "mmc1_32k": (1, 1, 5, 0, 0, 0),
            "fcg2": (16, 16, 4, 0, 0, 0),
            "lz_ep1": (159, 16, 0, 0, 0, 128),
            "lz_ep2": (16, 16, 5, 0, 0, 256),
            "vrc4e": (23, 23, 2, 0, 2048, 0),
            "vrc2c": (25, 25, 3, 0, 0, 0),
            "holydiver": (78, 78, 3, 0, 0, 0),
            "cnrom_prot": (185, 185, 5, 2, 0, 0),
            "namco175": (210, 19, 1, 1, 0, 2048),
            "taito_pal": (48, 33, 0, 0, 0, 0),
            "bandai_1s": (152, 70, 0, 0, 0, 0),
            "namco3453": (154, 88, 0, 0, 0, 0),
            "x1_alt": (207, 80, 0, 0, 128, 0),
        }
        self.assertEqual({name: row[1:] for name, row in rows.items()}, expected)
        # Reported as left out: the header is already right (a 32 KB battery
        # SxROM), a chip never dumped, one image with two corrections (both),
        # mapper 22, and a repeated image. Wired-mirroring 70 and MMC3 are not
        # families of the database and go unmentioned.
        result = run_generator(FIXTURE, "--package-version", "fixture", "--report",
                               "-o", os.path.join(SCRATCH, "rows_r.inc"))
        left_out = {line.split()[2].rstrip(":") for line in result.stderr.splitlines() if line.startswith("left out ")}
        self.assertEqual(left_out, {"mmc1_sxrom", "mmc1_nodump", "conflict_a", "conflict_b", "vrc2a",
                                    "mmc1_battery_again"})
        self.assertIn("rows: 15", result.stderr)

    def test_header_names_source_version_and_license(self):
        header = self.generate("rows_e.inc").decode().splitlines()[:3]
        text = " ".join(header)
        self.assertIn("usr/share/games/mame/hash/nes.xml", text)
        self.assertIn("mame-data fixture", text)
        self.assertIn("CC0-1.0", text)

    def test_bad_lists_are_refused_with_a_reason(self):
        cases = {
            "broken.xml": ("<softwarelist><software", "broken.xml"),
            "other.xml": ("<catalog/>", "not a software list"),
            "badcrc.xml": (
                '<softwarelist><software name="oops"><part name="cart" interface="nes_cart">'
                '<feature name="slot" value="sxrom"/><dataarea name="prg" size="16384">'
                '<rom name="p" size="16384" crc="zz" offset="0"/></dataarea></part></software></softwarelist>',
                "oops",
            ),
        }
        for file_name, (text, reason) in cases.items():
            with self.subTest(file_name):
                path = os.path.join(SCRATCH, file_name)
                with open(path, "w") as f:
                    f.write(text)
                out = os.path.join(SCRATCH, "refused.inc")
                result = run_generator(path, "--package-version", "x", "-o", out)
                self.assertEqual(result.returncode, 1)
                self.assertIn(reason, result.stderr)
                self.assertFalse(os.path.exists(out))
        result = run_generator(os.path.join(SCRATCH, "missing.xml"), "--package-version", "x")
        self.assertEqual(result.returncode, 1)
        self.assertIn("missing.xml", result.stderr)


def shipped_table_matches_the_list():
    source = os.environ.get("TARVOLINE_MAME_NES_XML") or INSTALLED_LIST
    if not os.path.isfile(source):
        print(f"skipped: no software list (set TARVOLINE_MAME_NES_XML, or install mame-data for {INSTALLED_LIST})")
        return 77
    with open(SHIPPED, "rb") as f:
        shipped = f.read()
    version = re.search(rb"mame-data (\S+)", shipped).group(1).decode()
    out = os.path.join(SCRATCH, "rom_database_rows.inc")
    result = run_generator(source, "--package-version", version, "-o", out)
    if result.returncode != 0:
        print(result.stderr)
        return 1
    with open(out, "rb") as f:
        regenerated = f.read()
    if regenerated != shipped:
        print(f"{out} differs from {SHIPPED}")
        return 1
    print(f"the shipped table is what {source} gives")
    return 0


if __name__ == "__main__":
    SCRATCH = os.path.abspath(sys.argv[1])
    os.makedirs(SCRATCH, exist_ok=True)
    if "--shipped" in sys.argv[2:]:
        sys.exit(shipped_table_matches_the_list())
    unittest.main(argv=[sys.argv[0]], verbosity=2)
