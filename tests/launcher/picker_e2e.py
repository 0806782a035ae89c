#!/usr/bin/env python3
"""The file picker in a real window under Xvfb: without zenity or kdialog on
PATH the request goes to the built-in browser, which a script drives with
clicks; with a fake zenity or kdialog first on PATH the desktop dialog answers
and the browser never opens. A file of the wrong type is refused with the same
warning in either dialog program and in the browser.
"""
import os
import shutil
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

WRONG_TYPE = ("That file type is not allowed for this picker.\nPlease choose a file matching the filter "
              "(for PlayStation discs, select the .cue sheet).")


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
        # Run in the test's own folder: the model reads a remembered game (rom.cfg) from there.
        r = subprocess.run([PICKER, "", "*.fds"], env=env, capture_output=True, text=True, timeout=240,
                           cwd=self.tmp.name)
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

    def test_builtin_browser_warns_of_a_typed_file_of_the_wrong_type(self):
        # The File field has the keyboard on opening; a name is taken in the folder shown.
        shot = os.path.join(self.tmp.name, "wrong_type.png")
        out = self.run_picker(["wait:3", "text:notes.txt", "wait:2", "click:%d,%d" % MAIN_BUTTON, "wait:3",
                               "shot:" + shot])
        self.assertIn("browser still open", out)
        self.assertIn("message=" + WRONG_TYPE.split("\n")[0], out)
        self.assertIn(WRONG_TYPE.split("\n")[1], out)
        self.assertIn("game_path=", out)
        self.assertTrue(os.path.getsize(shot) > 0)
        keep = os.environ.get("PICKER_KEEP_SHOTS")
        if keep:
            shutil.copy(shot, keep)

    def test_fake_kdialog_answer_of_the_wrong_type_is_refused_with_a_warning(self):
        log = os.path.join(self.tmp.name, "kdialog.log")
        kdialog = os.path.join(self.bin, "kdialog")
        with open(kdialog, "w") as f:
            f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%%s\\n' \"$a\"; done >> '%s'\necho -- >> '%s'\n"
                    "case \"$*\" in *--getopenfilename*) echo '%s';; esac\n"
                    % (log, log, os.path.join(self.games, "notes.txt")))
        os.chmod(kdialog, stat.S_IRWXU)
        out = self.run_picker(["wait:1"])
        self.assertIn("completion (cancelled)", out)
        self.assertIn("builtin closed", out)
        self.assertIn("game_path=", out)
        with open(log) as f:
            calls = f.read().split("--\n")
        self.assertIn("--getopenfilename", calls[0])
        self.assertEqual(calls[1], "--title\nSelect game file\n--sorry\n%s\n" % WRONG_TYPE)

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
