#!/usr/bin/env python3
"""What a player meets in the corners of a start, on the program itself under Xvfb.

  Boxes    a box's text is wrapped to the screen (a long path too) at 700, 1100
           and 1600 pixels wide; a disk save that cannot be read stops a
           windowed start with its reason in a box, and the save is kept
  Handoff  a FIFO named rom.cfg beside config.ini does not hold up the launcher

Environment as demo_e2e.py: TARVOLINE_EXE, DEMO_DIR, DEMO_TMP (screenshots stay
in DEMO_TMP/shots for a person to look at).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True   # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from xdisplay import XDisplay, find_box  # noqa: E402

EXE = os.environ["TARVOLINE_EXE"]
DEMO = os.environ["DEMO_DIR"]
TMP = os.environ["DEMO_TMP"]
SHOTS = os.path.join(TMP, "shots")



def box_geometry(env, box):
    info = subprocess.run(["xwininfo", "-id", box], env=env, capture_output=True, text=True).stdout
    field = lambda name: int(re.search(r"%s:\s+(-?\d+)" % name, info).group(1))
    return field("Absolute upper-left X"), field("Width")


class Case(unittest.TestCase):
    SCREEN = (1280, 1024)

    def setUp(self):
        self.display = XDisplay("%dx%dx24" % self.SCREEN)
        self.addCleanup(self.display.close)
        self.tmp = tempfile.TemporaryDirectory(dir=TMP)
        self.addCleanup(self.tmp.cleanup)
        self.env = dict(os.environ, DISPLAY=self.display.name, LIBGL_ALWAYS_SOFTWARE="1", SDL_AUDIODRIVER="dummy",
                        LNG_FORCE_USABLE_BOUNDS="%dx%d" % self.SCREEN,
                        ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
        for name in ("SDL_VIDEODRIVER", "TARVOLINE_NO_LAUNCHER", "LNG_SCRIPT", "LNG_SMOKE_FRAMES", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)

    def path(self, name, data=None):
        p = os.path.join(self.tmp.name, name)
        if data is not None:
            os.makedirs(os.path.dirname(p), exist_ok=True)
            with open(p, "wb") as f:
                f.write(data)
        return p

    def refused(self, exe, args, env, shot):
        """Runs until the box "Cannot start the game" shows; screenshots it,
        closes it; returns the exit code, stderr and the box's x and width."""
        proc = subprocess.Popen([exe, "--config", self.path("config.ini"), *args], env=env, cwd=self.tmp.name,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            box = find_box(env, "Cannot start the game", proc)
            time.sleep(0.5)   # drawn
            geometry = box_geometry(env, box)
            subprocess.run(["import", "-window", "root", os.path.join(SHOTS, shot)], env=env, check=True)
            subprocess.run(["xdotool", "key", "--window", box, "Return"], env=env, check=True, capture_output=True)
            _, err = proc.communicate(timeout=60)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        return proc.returncode, err, geometry


class Boxes(Case):
    def test_a_long_path_is_wrapped_to_the_screen(self):
        folder = os.path.join(self.tmp.name, *["a_rather_long_folder_name_%d" % i for i in range(8)])
        os.makedirs(folder)
        image = os.path.join(folder, "the_game_that_is_not_there.fds")
        for width in (700, 1100, 1600):
            with self.subTest(width=width):
                display = XDisplay("%dx768x24" % width)
                try:
                    env = dict(self.env, DISPLAY=display.name, TARVOLINE_NO_LAUNCHER="1")
                    code, err, (x, w) = self.refused(EXE, [image], env, "long_path_%d.png" % width)
                finally:
                    display.close()
                self.assertEqual(code, 2, err)
                self.assertIn("cannot load %s: No such file or directory" % image, err)
                self.assertGreaterEqual(x, 0)
                self.assertLessEqual(x + w, width, "the box is %d pixels wide at x %d" % (w, x))

    def test_a_disk_save_that_cannot_be_read_is_said_in_a_box_and_kept(self):
        exe = os.path.join(self.tmp.name, "tarvoline")
        shutil.copy2(EXE, exe)
        shutil.copytree(DEMO, os.path.join(self.tmp.name, "demo"))
        garbage = b"this is not a disk save\n" * 4
        save = self.path(os.path.join("saves", "demo.fdssave"), garbage)
        env = dict(self.env, TARVOLINE_NO_LAUNCHER="1")
        code, err, (x, w) = self.refused(exe, [os.path.join(self.tmp.name, "demo", "demo.fds")], env,
                                         "corrupt_disk_save.png")
        self.assertEqual(code, 2, err)
        self.assertRegex(err, r"disk save %s is .*; not applied, left as it is" % re.escape(save))
        self.assertLessEqual(x + w, self.SCREEN[0])
        with open(save, "rb") as f:
            self.assertEqual(f.read(), garbage)


class Handoff(Case):
    def test_a_fifo_named_rom_cfg_does_not_hold_up_the_launcher(self):
        os.mkfifo(self.path("rom.cfg"))
        env = dict(self.env, LNG_SCRIPT="wait:8;shot:%s;quit" % os.path.join(SHOTS, "fifo_rom_cfg.png"))
        r = subprocess.run([EXE, "--launcher", "--config", self.path("config.ini")], env=env, cwd=self.tmp.name,
                           capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(os.path.exists(os.path.join(SHOTS, "fifo_rom_cfg.png")), r.stderr)


if __name__ == "__main__":
    os.makedirs(SHOTS, exist_ok=True)
    case = sys.argv.pop(1)
    unittest.main(defaultTest=case, verbosity=2)
