#!/usr/bin/env python3
"""The controls pages for real: an Xvfb display, Mesa's software GL and
LNG_SCRIPT in place of a person.

  Capture   the program's controller page: a binding cell clicked, a key
            pressed, and the key in config.ini after Quit

Screenshots are kept in CONTROLS_TMP/shots for a person to look at.
"""
import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True   # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from xdisplay import XDisplay  # noqa: E402
import subprocess  # noqa: E402

EXE = os.environ["LAUNCHER_EXE"]
IMAGE = os.environ["LAUNCHER_IMAGE"]
BIOS = os.environ["LAUNCHER_BIOS"]
TMP = os.environ["CONTROLS_TMP"]
SHOTS = os.path.join(TMP, "shots")


def ini_section(text, name):
    """The key = value lines of one [section] of an INI text."""
    out, current = {}, None
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("["):
            current = line.strip("[]")
        elif current == name and "=" in line:
            key, value = line.split("=", 1)
            out[key.strip()] = value.strip()
    return out


class ControlsCase(unittest.TestCase):
    def setUp(self):
        self.display = XDisplay("1280x1024x24")
        self.tmp = tempfile.TemporaryDirectory(dir=TMP)
        os.makedirs(SHOTS, exist_ok=True)
        self.env = dict(os.environ, DISPLAY=self.display.name, LIBGL_ALWAYS_SOFTWARE="1", SDL_AUDIODRIVER="dummy",
                        LNG_FORCE_USABLE_BOUNDS="1280x1024",
                        ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
        for name in ("SDL_VIDEODRIVER", "TARVOLINE_NO_LAUNCHER", "LNG_SCRIPT", "LNG_SMOKE_FRAMES", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)

    def tearDown(self):
        self.tmp.cleanup()
        self.display.close()

    def run_script(self, args, script):
        # A few frames first: keyboard focus reaches a new window a little after it is shown.
        env = dict(self.env, LNG_SCRIPT=";".join(["wait:8"] + script))
        return subprocess.run(args, env=env, cwd=self.tmp.name, capture_output=True, text=True, timeout=240)

    def shot(self, name):
        return "shot:" + os.path.join(SHOTS, name)

    def config(self, text=""):
        path = os.path.join(self.tmp.name, "config.ini")
        with open(path, "w") as f:
            f.write(text + "[FDS]\nBios = %s\n" % BIOS)
        return path


class Capture(ControlsCase):
    def test_captured_key_reaches_config_ini(self):
        config = self.config()
        script = ["view:controller", "wait:2", "capbtn:4", "wait:1", "key:k", "wait:2",
                  self.shot("controller_captured.png")]
        r = self.run_script([EXE, IMAGE, "--config", config], script)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(config) as f:
            written = f.read()
        self.assertEqual(ini_section(written, "Keyboard.Player1").get("a"), "K", written)


if __name__ == "__main__":
    case = sys.argv.pop(1)
    unittest.main(defaultTest=case, verbosity=2)
