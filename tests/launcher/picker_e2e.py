#!/usr/bin/env python3
"""The file picker in a real window under Xvfb: without zenity or kdialog on
PATH the request goes to the built-in browser, which a script drives with
clicks; with a fake zenity first on PATH the desktop dialog answers and the
browser never opens.
"""
import os
import stat
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True   # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from xdisplay import XDisplay  # noqa: E402

PICKER = os.environ["LAUNCHER_PICKER"]
TMP = os.environ["LAUNCHER_TMP"]

# Places in the 900 x 700 window with the built-in font: the second entry of
# the list, the main button and Cancel.
SECOND_ENTRY = (100, 158)
MAIN_BUTTON = (97, 497)
CANCEL = (250, 497)


class PickerCase(unittest.TestCase):
    def setUp(self):
        self.display = XDisplay("1280x1024x24")
        self.tmp = tempfile.TemporaryDirectory(dir=TMP)
        self.games = os.path.join(self.tmp.name, "games")
        os.makedirs(os.path.join(self.games, "sub"))
        for name in ("Game.FDS", "notes.txt"):
            with open(os.path.join(self.games, name), "w") as f:
                f.write("x")
        self.bin = os.path.join(self.tmp.name, "bin")
        os.makedirs(self.bin)
        # Without a game file or an earlier choice the browser starts in the AppImage's folder.
        self.env = dict(os.environ, DISPLAY=self.display.name, LIBGL_ALWAYS_SOFTWARE="1", SDL_AUDIODRIVER="dummy",
                        VORMEL_APPIMAGE_PATH=os.path.join(self.games, "app.AppImage"), PATH=self.bin,
                        # the system's X and GL libraries keep allocations to exit
                        ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")

    def tearDown(self):
        self.display.close()
        self.tmp.cleanup()

    def run_picker(self, script):
        env = dict(self.env, LNG_SCRIPT=";".join(script))
        r = subprocess.run([PICKER, "", "*.fds"], env=env, capture_output=True, text=True, timeout=240)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout.splitlines()

    def test_builtin_browser_chooses_a_listed_file(self):
        click = lambda place: ["click:%d,%d" % place, "wait:2"]
        out = self.run_picker(["wait:3"] + click(SECOND_ENTRY) + click(MAIN_BUTTON))
        chosen = os.path.join(self.games, "Game.FDS")
        self.assertIn("builtin open", out)
        self.assertIn("completion " + chosen, out)
        self.assertIn("browser closed", out)
        self.assertIn("game_path=" + chosen, out)

    def test_builtin_browser_cancel(self):
        out = self.run_picker(["wait:3", "click:%d,%d" % CANCEL, "wait:2"])
        self.assertIn("completion (cancelled)", out)
        self.assertIn("game_path=", out)

    def test_fake_zenity_answers_without_the_browser(self):
        chosen = os.path.join(self.games, "Game.FDS")
        zenity = os.path.join(self.bin, "zenity")
        with open(zenity, "w") as f:
            f.write("#!/bin/sh\necho '%s'\n" % chosen)
        os.chmod(zenity, stat.S_IRWXU)
        # The script has /bin/sh itself; PATH only decides which dialog is found.
        out = self.run_picker(["wait:1"])
        self.assertIn("completion " + chosen, out)
        self.assertIn("builtin closed", out)
        self.assertIn("game_path=" + chosen, out)


if __name__ == "__main__":
    unittest.main()
