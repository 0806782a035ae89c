#!/usr/bin/env python3
"""What a player meets in the corners of a start, on the program itself under Xvfb.

  Boxes    a box's text is wrapped to the screen (a long path too) at 700, 1100
           and 1600 pixels wide; a disk save that cannot be read stops a
           windowed start with its reason in a box, and the save is kept
  Handoff  a FIFO named rom.cfg beside config.ini does not hold up the launcher
  Comeback a BIOS or disk save broken between the launcher's choice and PLAY
           brings the launcher back with the reason on its game card (shot at
           700, 1100 and 1600 pixels wide); mended and chosen again, PLAY starts
           the game (the pointer's own clicks, xdotool)

Environment as demo_e2e.py: TARVOLINE_EXE, DEMO_DIR, DEMO_TMP (screenshots stay
in DEMO_TMP/shots for a person to look at).
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True   # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from png_read import read_png  # noqa: E402
from xdisplay import XDisplay, find_box, find_window  # noqa: E402
from launcher_frames import wait_frames  # noqa: E402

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


# The launcher's places at 1100 x 880 (the program offers no Mods button).
PLAY = (970, 818)
SETTINGS = (1020, 47)
SELECT_BIOS = (977, 452)
BUTTON_ROWS = (24, 34)   # the red of a button's fill, whose rows alternate (26, 29, 32) and (32, 35, 39)
FAKE_ZENITY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "launcher", "pages", "fake_zenity.sh")


def warning_pixels(path, x0, x1, y0, y1):
    """Pixels of the theme's warning orange in a box of a screenshot."""
    rows = read_png(path)[2]
    return sum(1 for y in range(y0, y1) for r, g, b in rows[y][x0:x1] if r > 200 and 120 < g < 220 and b < 110)


def browse_button_y(shot):
    """The middle of the game card's Browse For Disk button, which moves with the rows above and under it: the
    lowest band of 20 or more rows of button fill at the card's left edge."""
    rows = read_png(shot)[2]
    band, found = [], None
    for y in range(480, 800):
        r, g, b = rows[y][60]
        if BUTTON_ROWS[0] <= r <= BUTTON_ROWS[1] and g > r:
            band.append(y)
            continue
        if len(band) >= 20:
            found = (band[0] + band[-1]) // 2
        band = []
    return found


class Comeback(Case):
    SCREEN = (1700, 1000)   # room for the launcher 1600 pixels wide

    def click(self, window, place, frames=None):
        """The pointer's own click (the script cannot wait for the test), then a few frames to take it."""
        subprocess.run(["xdotool", "mousemove", "--window", window, str(place[0]), str(place[1]), "click", "1"],
                       env=self.env, check=True, capture_output=True, timeout=30)
        if frames:
            wait_frames(frames, 4)

    def pick(self, root, window, place, frames, answer):
        """A click that opens the file picker, which answers with answer."""
        picks = os.path.join(root, "picks")
        with open(picks, "w") as f:
            f.write(answer + "\n")
        self.click(window, place)
        deadline = time.monotonic() + 30
        while os.path.getsize(picks) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(os.path.getsize(picks), 0, "the picker did not run")
        wait_frames(frames, 4)

    def comes_back(self, root, name, break_file, mend):
        """The program with its demo folder in root, run without arguments. Each launcher run (its script starts
        over with it) shoots its dashboard at three widths and waits; the test then breaks a file and presses PLAY
        (first run), or calls mend(window, shot of 1100 pixels, frame file) and presses PLAY (second run). Returns
        the exit code and stderr; the shots stay in SHOTS as NAME_first_W.png and NAME_back_W.png."""
        exe = os.path.join(root, "tarvoline")
        shutil.copy2(EXE, exe)
        shutil.copytree(DEMO, os.path.join(root, "demo"))
        bin_dir = os.path.join(root, "picks_bin")
        os.makedirs(bin_dir)
        shutil.copy2(FAKE_ZENITY, os.path.join(bin_dir, "zenity"))
        frames = os.path.join(root, "frames.txt")
        shots = {w: os.path.join(root, "dashboard_%d.png" % w) for w in (700, 1600, 1100)}
        script = ["frames:" + frames, "wait:8"]
        for w, shot in shots.items():
            script += ["size:%dx880" % w, "wait:8", "shot:" + shot]
        script.append("wait:100000000")
        env = dict(self.env, LNG_SCRIPT=";".join(script), FAKE_PICKS=os.path.join(root, "picks"),
                   PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""))
        proc = subprocess.Popen([exe, "--config", os.path.join(root, "config.ini"), "--exit-after", "60",
                                 "--present-out", os.path.join(root, "game.png"), "--present-every", "20"], env=env,
                                cwd=root, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                start_new_session=True)   # a message box's own process goes with it
        try:
            for run in ("first", "back"):
                deadline = time.monotonic() + 60
                while not os.path.exists(shots[1100]):
                    if proc.poll() is not None:
                        self.fail("the program ended (%s run), exit %d: %s" % (run, proc.returncode,
                                                                               proc.communicate()[1]))
                    self.assertLess(time.monotonic(), deadline, "no launcher (%s run)" % run)
                    time.sleep(0.05)
                wait_frames(frames, 2)   # the shot written whole
                window = find_window(self.env, " - Launcher$")
                if run == "first":
                    break_file()
                else:
                    mend(window, shots[1100], frames)
                for w, shot in shots.items():
                    shutil.move(shot, os.path.join(SHOTS, "%s_%s_%d.png" % (name, run, w)))
                self.click(window, PLAY)
            _, err = proc.communicate(timeout=120)
        finally:
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            proc.communicate()
        return proc.returncode, err

    def test_a_broken_bios_or_disk_save_brings_the_launcher_back_with_the_reason(self):
        with open(os.path.join(DEMO, "open_bios.rom"), "rb") as f:
            good_bios = f.read()
        garbage = b"this is not a disk save\n" * 4

        def write(path, data):
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)

        for name in ("back_bios", "back_save"):
            with self.subTest(name):
                root = tempfile.mkdtemp(dir=self.tmp.name)
                bios = os.path.join(root, "bios.rom")
                save = os.path.join(root, "saves", "demo.fdssave")
                write(bios, good_bios)
                write(os.path.join(root, "config.ini"), ("[FDS]\nBios = %s\n" % bios).encode())

                if name == "back_bios":
                    # The BIOS chosen before is cut short; mended, Select BIOS... takes the same file again.
                    def mend(window, shot, frames):
                        write(bios, good_bios)
                        self.click(window, SETTINGS, frames)
                        self.pick(root, window, SELECT_BIOS, frames, bios)
                        self.click(window, SETTINGS, frames)

                    code, err = self.comes_back(root, name, lambda: write(bios, good_bios[:4000]), mend)
                    reason = "%s (config.ini [FDS] Bios) is not the FDS BIOS: 4000 bytes" % bios
                else:
                    # The disk save turns to garbage; moved away, Browse For Disk takes the same disk again (where
                    # the card has the button, which moves with the rows around it).
                    def mend(window, shot, frames):
                        with open(save, "rb") as f:
                            self.assertEqual(f.read(), garbage, "the disk save was touched")
                        os.remove(save)
                        y = browse_button_y(shot)
                        self.assertIsNotNone(y, "no Browse For Disk button on the card")
                        self.pick(root, window, (224, y), frames, os.path.join(root, "demo", "demo.fds"))

                    code, err = self.comes_back(root, name, lambda: write(save, garbage), mend)
                    reason = "disk save %s is corrupt or truncated; not applied, left as it is" % save
                self.assertEqual(code, 0, err)
                self.assertEqual(err.count(reason), 1, err)   # said once, when PLAY was refused
                self.assertTrue(any(n.startswith("game_") for n in os.listdir(root)), "the game never drew: " + err)
                for w in (700, 1100, 1600):
                    first, back = (warning_pixels(os.path.join(SHOTS, "%s_%s_%d.png" % (name, run, w)), 0, w, 0, 880)
                                   for run in ("first", "back"))
                    self.assertGreater(back, first + 300, "no reason on the launcher %d pixels wide" % w)


if __name__ == "__main__":
    os.makedirs(SHOTS, exist_ok=True)
    case = sys.argv.pop(1)
    unittest.main(defaultTest=case, verbosity=2)
