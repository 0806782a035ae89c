#!/usr/bin/env python3
"""The demo that a build without a game comes with (demo/ beside the program).

  Headless  the demo disk on its open BIOS: the picture moves, the sound is not
            silent, the pad moves the player's ball, A writes the disk save
            that the next run shows; the open BIOS refuses any other image
  Launcher  under Xvfb, the program without arguments opens the launcher with
            the demo disk and the open BIOS chosen; PLAY starts the demo and
            its picture moves
  Refusals  under Xvfb, an image that cannot start (missing, empty, a folder,
            neither kind, a disk cut short) shows why in a box and exits 2;
            chosen in the launcher, it is not remembered in rom.cfg; a disk
            game whose saves folder cannot be made says so at start and quit

Environment: TARVOLINE_EXE (the default build), DEMO_DIR (its demo folder),
OTHER_IMAGE (a disk image that is not the demo), DEMO_TMP (scratch space in the
build tree; screenshots stay in DEMO_TMP/shots for a person to look at).
"""
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True   # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from png_read import read_png  # noqa: E402
from xdisplay import XDisplay, find_box  # noqa: E402

EXE = os.environ["TARVOLINE_EXE"]
DEMO = os.environ["DEMO_DIR"]
OTHER_IMAGE = os.environ["OTHER_IMAGE"]
TMP = os.environ["DEMO_TMP"]
SHOTS = os.path.join(TMP, "shots")
DISK = os.path.join(DEMO, "demo.fds")
BIOS = os.path.join(DEMO, "open_bios.rom")

BLOCK_ROW_Y = 36      # row 4 of tiles, where the save counter's blocks are
PLAY = (970, 818)     # the launcher at 1100 x 880


def sprite_xs(rows, colour):
    """Columns where a pixel of the colour lies, anywhere in the picture."""
    return sorted({x for row in rows for x, p in enumerate(row) if p == colour})


def blocks(rows):
    """Number of lit 8-pixel cells in the counter row."""
    return sum(1 for cell in range(32) if rows[BLOCK_ROW_Y][cell * 8 + 3] != (0, 0, 0))


def wav_peak(path):
    with open(path, "rb") as f:
        data = f.read()
    pos = 12
    while pos < len(data):
        kind, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if kind == b"data":
            body = data[pos + 8:pos + 8 + size]
            return max(abs(v) for v in struct.unpack("<%dh" % (len(body) // 2), body))
        pos += 8 + size
    return 0


class Headless(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(dir=TMP)

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.tmp.name, name)

    def run_demo(self, frames, inputs="", extra=(), image=DISK):
        script = self.path("input.txt")
        with open(script, "w") as f:
            f.write(inputs)
        return subprocess.run([EXE, "--headless", image, "--fds-bios", BIOS, "--frames", str(frames), "--input", script,
                               *extra], capture_output=True, text=True, timeout=120, cwd=self.tmp.name)

    def test_picture_moves_and_sounds(self):
        r = self.run_demo(200, extra=["--screenshot", self.path("shot.png"), "--shot-every", "50",
                                      "--wav-out", self.path("demo.wav")])
        self.assertEqual(r.returncode, 0, r.stderr)
        shots = sorted(n for n in os.listdir(self.tmp.name) if n.startswith("shot") and n.endswith(".png"))
        self.assertGreaterEqual(len(shots), 2, os.listdir(self.tmp.name))
        first, last = read_png(self.path(shots[0]))[2], read_png(self.path(shots[-1]))[2]
        self.assertNotEqual(first, last, "the picture did not move")
        self.assertGreater(wav_peak(self.path("demo.wav")), 1000)

    def test_pad_moves_the_ball_and_a_saves_to_disk(self):
        save = self.path("demo.fdssave")
        shot = self.path("after.png")
        # Held right for 40 frames, then A once.
        r = self.run_demo(300, "60 Right\n100 -\n120 A\n125 -\n", ["--save-file", save, "--screenshot", shot])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("1 disk save written", r.stdout)
        self.assertTrue(os.path.getsize(save) > 0)
        red = (198, 53, 0)   # sprite palette 1's colour
        still = self.run_demo(300, "", ["--screenshot", self.path("still.png")])
        self.assertEqual(still.returncode, 0, still.stderr)
        _, _, moved_rows = read_png(shot)
        _, _, still_rows = read_png(self.path("still.png"))
        moved_x, still_x = sprite_xs(moved_rows, red), sprite_xs(still_rows, red)
        self.assertTrue(moved_x and still_x, "no player ball in the pictures")
        self.assertGreater(moved_x[0], still_x[0] + 40)
        self.assertEqual(blocks(moved_rows), 1)
        self.assertEqual(blocks(still_rows), 0)
        # The next start reads the save back: one block, and a second A makes two.
        again = self.run_demo(300, "120 A\n125 -\n", ["--save-file", save, "--screenshot", self.path("again.png")])
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertEqual(blocks(read_png(self.path("again.png"))[2]), 2)
        shutil.copy2(self.path("again.png"), os.path.join(SHOTS, "demo_two_saves.png"))

    def test_a_failing_save_state_still_writes_the_disk_save(self):
        save = self.path("demo.fdssave")
        r = self.run_demo(200, "120 A\n125 -\n",
                          ["--save-file", save, "--save-state", "190:" + self.path("no/such/dir/x.state")])
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertTrue(os.path.exists(save), "the disk save was lost: " + r.stderr)
        again = self.run_demo(150, "", ["--save-file", save, "--screenshot", self.path("again.png")])
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertEqual(blocks(read_png(self.path("again.png"))[2]), 1)

    def test_open_bios_plays_only_the_demo(self):
        r = self.run_demo(10, image=OTHER_IMAGE)
        self.assertEqual(r.returncode, 2)
        self.assertIn("open demo BIOS: it plays only the demo disk", r.stderr)


class Launcher(unittest.TestCase):
    def play(self, script):
        """The program copied with its demo folder (its saves/ stays in scratch
        space), run without arguments under Xvfb with the launcher script;
        returns the run and the game window's pictures."""
        display = XDisplay("1280x1024x24")
        self.addCleanup(display.close)
        tmp = tempfile.TemporaryDirectory(dir=TMP)
        self.addCleanup(tmp.cleanup)
        exe = os.path.join(tmp.name, "tarvoline")
        shutil.copy2(EXE, exe)
        shutil.copytree(DEMO, os.path.join(tmp.name, "demo"))
        env = dict(os.environ, DISPLAY=display.name, LIBGL_ALWAYS_SOFTWARE="1", SDL_AUDIODRIVER="dummy",
                   LNG_FORCE_USABLE_BOUNDS="1280x1024",
                   ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0", LNG_SCRIPT=script)
        for name in ("SDL_VIDEODRIVER", "TARVOLINE_NO_LAUNCHER", "LNG_SMOKE_FRAMES", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        shot = os.path.join(tmp.name, "game.png")
        r = subprocess.run([exe, "--exit-after", "120", "--present-out", shot, "--present-every", "50"], env=env,
                           cwd=tmp.name, capture_output=True, text=True, timeout=240)
        games = sorted(n for n in os.listdir(tmp.name) if n.startswith("game_") and n.endswith(".png"))
        return r, [os.path.join(tmp.name, n) for n in games]

    def test_no_arguments_opens_the_demo_and_play_starts_it(self):
        r, games = self.play("wait:8;shot:%s;click:%d,%d;wait:60" % (os.path.join(SHOTS, "demo_launcher.png"), *PLAY))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertGreaterEqual(len(games), 2, "the demo never drew: " + r.stderr)
        pictures = [read_png(g)[2] for g in games]
        self.assertNotEqual(pictures[0], pictures[-1], "the demo's picture did not move")
        shutil.copy2(games[-1], os.path.join(SHOTS, "demo_playing.png"))
        self.assertIn("demo.fds", r.stdout)

    def test_enter_presses_the_focused_play(self):
        # Backspace moves the keyboard focus to PLAY; Enter presses it, as Space does.
        for key in ("return", "space"):
            with self.subTest(key=key):
                r, games = self.play("wait:8;key:backspace;wait:3;key:%s;wait:60" % key)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertTrue(games, "PLAY was not pressed: " + r.stderr)


def close_box(env, name, proc, shot=None):
    box = find_box(env, name, proc)
    if shot:
        subprocess.run(["import", "-window", "root", os.path.join(SHOTS, shot)], env=env, check=True)
    subprocess.run(["xdotool", "key", "--window", box, "Return"], env=env, check=True, capture_output=True)
    # The box is gone before the next one of the same name is looked for.
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and proc.poll() is None:
        tree = subprocess.run(["xwininfo", "-root", "-tree"], env=env, capture_output=True, text=True).stdout
        if box not in tree:
            return
        time.sleep(0.1)



class Refusals(unittest.TestCase):
    def setUp(self):
        self.display = XDisplay("1280x1024x24")
        self.addCleanup(self.display.close)
        self.tmp = tempfile.TemporaryDirectory(dir=TMP)
        self.addCleanup(self.tmp.cleanup)
        self.env = dict(os.environ, DISPLAY=self.display.name, LIBGL_ALWAYS_SOFTWARE="1", SDL_AUDIODRIVER="dummy",
                        LNG_FORCE_USABLE_BOUNDS="1280x1024",
                        ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
        for name in ("SDL_VIDEODRIVER", "TARVOLINE_NO_LAUNCHER", "LNG_SCRIPT", "LNG_SMOKE_FRAMES", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)

    def path(self, name, data=None):
        p = os.path.join(self.tmp.name, name)
        if data is not None:
            with open(p, "wb") as f:
                f.write(data)
        return p

    def start_refused(self, args, env, shot=None):
        """Runs the program until its box shows; closes the box; returns the run."""
        proc = subprocess.Popen([EXE, "--config", self.path("config.ini"), *args], env=env, cwd=self.tmp.name,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            box = find_box(env, "Cannot start the game", proc)
            if shot:
                subprocess.run(["import", "-window", "root", os.path.join(SHOTS, shot)], env=env, check=True)
            subprocess.run(["xdotool", "key", "--window", box, "Return"], env=env, check=True, capture_output=True)
            out, err = proc.communicate(timeout=60)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        return proc.returncode, out, err

    def test_each_image_fault_shows_its_reason(self):
        with open(DISK, "rb") as f:
            disk = bytearray(f.read(1000))
        disk[4] = 2   # the header names two sides
        cases = (("gone.fds", None, "gone.fds: No such file or directory"),
                 ("empty.fds", b"", "empty.fds: empty file"),
                 ("folder.nes", "dir", "folder.nes: not a regular file"),
                 ("text.nes", b"hello, this is not a game\n" * 20, "neither a cartridge image"),
                 ("cut.fds", bytes(disk), "cut short (1000 bytes; its 2 sides take 131016)"))
        env = dict(self.env, TARVOLINE_NO_LAUNCHER="1")
        for name, data, reason in cases:
            with self.subTest(image=name):
                if data == "dir":
                    os.makedirs(self.path(name), exist_ok=True)
                elif data is not None:
                    self.path(name, data)
                code, _, err = self.start_refused([self.path(name)], env,
                                                  "refused_cut_disk.png" if name == "cut.fds" else None)
                self.assertEqual(code, 2, err)
                self.assertIn(reason, err)

    def test_disk_saves_off_is_said_at_start_and_at_quit(self):
        # A file where the saves folder should be: the folder cannot be made.
        exe = os.path.join(self.tmp.name, "tarvoline")
        shutil.copy2(EXE, exe)
        shutil.copytree(DEMO, os.path.join(self.tmp.name, "demo"))
        self.path("saves", b"not a folder")
        env = dict(self.env, TARVOLINE_NO_LAUNCHER="1")
        proc = subprocess.Popen([exe, os.path.join(self.tmp.name, "demo", "demo.fds"), "--config", self.path("config.ini"),
                                 "--exit-after", "30"], env=env, cwd=self.tmp.name, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        try:
            close_box(env, "Disk saves off", proc, "disk_saves_off.png")   # at start
            close_box(env, "Disk saves off", proc)                         # at quit
            out, err = proc.communicate(timeout=60)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertEqual(proc.returncode, 0, err)
        self.assertEqual(err.count("Disk saves are off: cannot make the folder"), 2, err)
        self.assertIn("Not a directory", err)

    def test_an_image_that_cannot_start_is_not_remembered(self):
        rom_cfg = self.path("rom.cfg", (DISK + "\n").encode())
        bad = self.path("bad.nes", b"not a game at all\n" * 64)
        # Opened with the bad image: its card says why and PLAY is off, so the click starts nothing.
        env = dict(self.env, LNG_SCRIPT="wait:8;click:%d,%d;wait:30;shot:%s" % (PLAY + (os.path.join(SHOTS, "refused_in_launcher.png"),)))
        r = subprocess.run([EXE, "--config", self.path("config.ini"), "--launcher", bad], env=env, cwd=self.tmp.name,
                           capture_output=True, text=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)   # the script's quit, from the launcher
        self.assertNotIn("cannot load", r.stderr)
        with open(rom_cfg) as f:
            self.assertEqual(f.read(), DISK + "\n")

    def test_the_open_bios_knows_the_demo_disk_by_its_contents(self):
        # The program with its demo folder; the disk copied elsewhere byte for byte plays on the open BIOS, and a
        # copy cut short is said to be cut short, not refused by the BIOS.
        exe = os.path.join(self.tmp.name, "tarvoline")
        shutil.copy2(EXE, exe)
        shutil.copytree(DEMO, os.path.join(self.tmp.name, "demo"))
        with open(DISK, "rb") as f:
            disk = f.read()
        env = dict(self.env, TARVOLINE_NO_LAUNCHER="1")
        for name in ("copy.fds", "copy_raw.fds"):
            data = disk if name == "copy.fds" else disk[16:]
            r = subprocess.run([exe, self.path(name, data), "--config", self.path("config.ini"), "--exit-after", "20"],
                               env=env, cwd=self.tmp.name, capture_output=True, text=True, timeout=60)
            self.assertEqual(r.returncode, 0, name + ": " + r.stderr)
            self.assertNotIn("demo BIOS", r.stderr, name)
        proc = subprocess.Popen([exe, self.path("cut.fds", disk[:40000]), "--config", self.path("config.ini")], env=env,
                                cwd=self.tmp.name, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            box = find_box(env, "Cannot start the game", proc)
            subprocess.run(["xdotool", "key", "--window", box, "Return"], env=env, check=True, capture_output=True)
            _, err = proc.communicate(timeout=60)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertEqual(proc.returncode, 2, err)
        self.assertIn("cut short", err)
        self.assertNotIn("demo BIOS", err)

    def test_launcher_settings_that_cannot_be_written_are_said_when_it_closes(self):
        # A file where config.ini's folder should be: closing the launcher cannot write it.
        self.path("blocker", b"not a folder")
        config = os.path.join(self.tmp.name, "blocker", "config.ini")
        env = dict(self.env, LNG_SCRIPT="wait:8;quit")
        proc = subprocess.Popen([EXE, "--launcher", "--config", config], env=env, cwd=self.tmp.name,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            close_box(env, "Settings not saved", proc, "settings_not_saved.png")
            out, err = proc.communicate(timeout=60)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertIn("cannot write the settings file " + config + ": Not a directory", err)

    def test_launcher_settings_that_cannot_be_written_are_said_in_the_game_after_play(self):
        self.path("blocker", b"not a folder")
        config = os.path.join(self.tmp.name, "blocker", "config.ini")
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        env = dict(self.env, LNG_SCRIPT="wait:8;click:%d,%d;wait:60" % PLAY)
        proc = subprocess.Popen([EXE, "--launcher", DISK, "--config", config, "--tcp", str(port), "--exit-after", "3000"],
                                env=env, cwd=self.tmp.name, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            deadline = time.monotonic() + 60
            while True:
                try:
                    port_link = socket.create_connection(("127.0.0.1", port))
                    break
                except OSError:
                    self.assertLess(time.monotonic(), deadline, "no control port")
                    self.assertIsNone(proc.poll(), "the program ended")
                    time.sleep(0.1)
            with port_link, port_link.makefile("rw") as f:
                state = {"frame": 0}
                while state["frame"] < 5:   # the notice box is filled by the first frames
                    f.write('{"cmd":"state"}\n')
                    f.flush()
                    state = json.loads(f.readline())
                toast = state["toast"]
                f.write('{"cmd":"quit"}\n')
                f.flush()
                f.readline()
            out, err = proc.communicate(timeout=60)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertEqual((toast["visible"], toast["title"]), (True, "SETTINGS NOT SAVED"))
        self.assertEqual(toast["body"], ("cannot write " + config + ": Not a directory")[:127])   # the box keeps 127


if __name__ == "__main__":
    os.makedirs(SHOTS, exist_ok=True)
    case = sys.argv.pop(1)
    unittest.main(defaultTest=case, verbosity=2)
