#!/usr/bin/env python3
"""The TOML subset against Python's tomllib.

One table holds the value forms our readers accept and refuse. Every row is
checked against our readers (through mod_toml_probe); where tomllib accepts
the same text as a value of the same form, the two must agree on the value.
Quoting is checked as a round trip through both readers, and a state.toml
written from a hostile selection must read in tomllib as the same structure.

usage: toml_oracle.py PROBE
"""
import os
import subprocess
import sys
import tempfile
import tomllib
import unittest

PROBE = sys.argv.pop(1) if len(sys.argv) > 1 else None

OK, NO = True, False
# (form, text, ours accepts, our value when accepted)
CASES = [
    ("string", '"plain"', OK, "plain"),
    ("string", '  "trimmed"  ', OK, "trimmed"),
    ("string", '""', OK, ""),
    ("string", r'"q\"b\\n\nr\rt\t"', OK, 'q"b\\n\nr\rt\t'),
    ("string", '"caf\u00e9 \u2014 \U0001F600"', OK, "caf\u00e9 \u2014 \U0001F600"),
    ("string", '"has # hash"', OK, "has # hash"),
    ("string", '"in"side"', OK, 'in"side'),        # tomllib refuses; ours keeps the quote
    ("string", r'"bad \q escape"', NO, None),
    ("string", r'"\u00e9\u20AC"', OK, "\u00e9\u20ac"),
    ("string", r'"\u0001\u001f\u007f\b\f"', OK, "\x01\x1f\x7f\b\f"),
    ("string", r'"\ud800"', NO, None),             # a surrogate is no character
    ("string", r'"\u12"', NO, None),
    ("string", r'"ends in \"', NO, None),
    ("string", '"', NO, None),
    ("string", "'single'", NO, None),
    ("string", "bare", NO, None),
    ("int", "0", OK, 0),
    ("int", "42", OK, 42),
    ("int", "+7", OK, 7),
    ("int", "-7", OK, -7),
    ("int", "9223372036854775807", OK, 9223372036854775807),
    ("int", "-9223372036854775808", OK, -9223372036854775808),
    ("int", "9223372036854775808", NO, None),
    ("int", "1_000", NO, None),
    ("int", "0x10", NO, None),
    ("int", "1.5", NO, None),
    ("int", "+-1", NO, None),
    ("int", "--1", NO, None),
    ("int", "", NO, None),
    ("int", "7 ", OK, 7),
    ("bool", "true", OK, True),
    ("bool", "false", OK, False),
    ("bool", "True", NO, None),
    ("bool", "1", NO, None),
    ("array", '["a"]', OK, ["a"]),
    ("array", '[ "a" , "b,c", "d\\"e" ]', OK, ["a", "b,c", 'd"e']),
    ("array", '["x\\\\", "y"]', OK, ["x\\", "y"]),
    ("array", "[]", NO, None),
    ("array", '["a",]', NO, None),
    ("array", '["a",,"b"]', NO, None),
    ("array", '["a", 1]', NO, None),
    ("array", '["unterminated]', NO, None),
    ("array", '"a"', NO, None),
]


def probe(rows):
    lines = "".join(f"{form} {text.encode().hex()}\n" for form, text in rows)
    out = subprocess.run([PROBE], input=lines, capture_output=True, text=True, check=True).stdout.splitlines()
    assert len(out) == len(rows), out
    results = []
    for (form, _), line in zip(rows, out):
        if line == "no":
            results.append((False, None))
            continue
        payload = line[3:]
        if form in ("string", "quote"):
            value = bytes.fromhex(payload).decode()
        elif form == "int":
            value = int(payload)
        elif form == "bool":
            value = payload == "true"
        else:
            value = [bytes.fromhex(p).decode() for p in payload.split(",")]
        results.append((True, value))
    return results


def tomllib_value(form, text):
    try:
        value = tomllib.loads("v = " + text)["v"]
    except tomllib.TOMLDecodeError:
        return False, None
    kinds = {"string": str, "int": int, "bool": bool, "array": list}
    if type(value) is not kinds[form] or (form == "array" and not all(type(v) is str for v in value)):
        return False, None
    return True, value


class TomlSubset(unittest.TestCase):
    def test_table_against_ours_and_tomllib(self):
        ours = probe([(form, text) for form, text, _, _ in CASES])
        agreed = 0
        for (form, text, accepts, value), (ok, got) in zip(CASES, ours):
            with self.subTest(form=form, text=text):
                self.assertEqual(ok, accepts)
                if accepts:
                    self.assertEqual(got, value)
                oracle_ok, oracle_value = tomllib_value(form, text)
                if ok and oracle_ok:
                    self.assertEqual(got, oracle_value)
                    agreed += 1
        self.assertGreater(agreed, 0)   # the oracle really ran on accepted forms

    def test_quote_round_trips_through_both_readers(self):
        texts = ["", "plain", 'q"uote', "back\\slash", "line\nfeed", "cr\rtab\t", "# not a comment", "caf\u00e9",
                 "bell\x07 esc\x1b[0m del\x7f nul\x00 us\x1f"]
        quoted = probe([("quote", t) for t in texts])
        for text, (_, q) in zip(texts, quoted):
            with self.subTest(text=text):
                self.assertEqual(tomllib.loads("v = " + q)["v"], text)
                self.assertEqual(probe([("string", q)])[0], (True, text))


def h(text):
    return text.encode().hex() or "-"


# A selection with texts that need quoting: quotes, backslashes, '#', tabs,
# non-ASCII, an option id a bare key cannot spell, an empty version.
SELECTION = {
    "pack.one": {"version": "1.0", "features": {
        "wide": (True, {"mode": "on", "a.b": 'say "hi" # not a comment', "zoom": "-3"}),
        "hud": (False, {})},
        "resources": {"owner": "/roms/caf\u00e9 \\ #1 \"x\".nes", "blank": ""}},
    "pack-two": {"version": "", "features": {"f": (True, {"tab": "a\tb", "ctl": "\x01\x1b[1m\x7f"})},
                 "resources": {"rom": "/roms/odd\x08name\x0c.nes"}},
    "Zed": {"version": "2", "features": {}, "resources": {}},
}


def byte_order(items):
    return sorted(items, key=lambda kv: kv[0].encode())


class StateFile(unittest.TestCase):
    def test_written_selection_reads_the_same_in_tomllib(self):
        lines = []
        for pid, p in SELECTION.items():
            lines.append(f"package {h(pid)} {h(p['version'])}")
            for fid, (on, values) in p["features"].items():
                lines.append(f"feature {h(pid)} {h(fid)} {int(on)}")
                lines += [f"value {h(pid)} {h(fid)} {h(k)} {h(v)}" for k, v in values.items()]
            lines += [f"resource {h(pid)} {h(r)} {h(path)}" for r, path in p["resources"].items()]
        with tempfile.TemporaryDirectory(dir=os.environ.get("MOD_ORACLE_TMP")) as root:
            subprocess.run([PROBE, "state", root], input="\n".join(lines) + "\n", text=True, check=True)
            with open(os.path.join(root, "state.toml"), "rb") as f:
                parsed = tomllib.load(f)
        expected = {"format_version": 1, "package": [], "feature": [], "resource": []}
        for pid, p in byte_order(SELECTION.items()):
            expected["package"].append({"id": pid, "version": p["version"]})
        for pid, p in byte_order(SELECTION.items()):
            for fid, (on, values) in byte_order(p["features"].items()):
                feature = {"package_id": pid, "id": fid, "enabled": on}
                if values:
                    feature["values"] = dict(values)
                expected["feature"].append(feature)
            for rid, path in byte_order(p["resources"].items()):
                if path:
                    expected["resource"].append({"package_id": pid, "id": rid, "path": path})
        self.assertEqual(parsed, expected)


if __name__ == "__main__":
    unittest.main()
