#!/usr/bin/env python3
"""The game window end to end, through the program itself.

Cases (one per CTest test, named on the command line):
  Benchmark  --uncapped --exit-after N prints the benchmark line; --uncapped alone exits 2.
  Config     a missing config.ini is written with the defaults and reads back the
             same; a malformed one keeps the defaults for its bad lines and says so.
  Sound      SDL's disk audio driver records what the window queued: the tone's
             level matches the headless WAV, Volume scales it, Enabled = 0 and
             fast-forward drop it.
  XWindow    a real X server (Xvfb): keys sent with xdotool reach the game, a tap
             shorter than a frame still counts, and a screenshot of the display
             shows the cartridge's picture scaled into the window.
  Scale      under Xvfb, --scale 12 is taken as 8 (and saved so) and the window
             opens at the largest scale that fits the screen's usable area.
  Menu       under Xvfb, Escape opens the in-game menu on the input cartridge and
             on the disk test game; arrow keys and Return change the volume,
             which config.ini holds after exit; the drive row ejects the disk;
             Quit takes two presses.
  NoDisplay  without a display the window refuses SDL's invisible fallback driver
             and exits 1 at once, also without an image (no launcher to open);
             SDL_VIDEODRIVER naming that driver still runs.

Environment: TARVOLINE_EXE, WINDOW_INPUT_ROM, WINDOW_TONE_ROM; for Menu also
TARVOLINE_FDS_EXE, FDS_GAME, FDS_BIOS.
"""
import json
import os
import re
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True   # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from xdisplay import XDisplay, find_window  # noqa: E402

EXE = os.environ["TARVOLINE_EXE"]
INPUT_ROM = os.environ["WINDOW_INPUT_ROM"]
TONE_ROM = os.environ["WINDOW_TONE_ROM"]

# The input display cartridge: square of button i of row r at x 32+24i, y ROWS[r], 16 pixels a side.
ROWS = {"pad1": 64, "pad2": 128, "latched": 192}
BUTTONS = ["a", "b", "select", "start", "up", "down", "left", "right"]


def dummy_env(**extra):
    env = dict(os.environ)
    env.update({"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"})
    env.update(extra)
    return env


def run(args, env, cwd, timeout=60):
    return subprocess.run([EXE] + args, env=env, cwd=cwd, capture_output=True, text=True, timeout=timeout)


class Benchmark(unittest.TestCase):
    def test_benchmark_line_and_uncapped_limits(self):
        with tempfile.TemporaryDirectory() as tmp:
            config = os.path.join(tmp, "config.ini")
            r = run([INPUT_ROM, "--uncapped", "--exit-after", "30", "--config", config], dummy_env(), tmp)
            self.assertEqual(r.returncode, 0, r.stderr)
            line = re.search(r"^window benchmark: ppu=LLE frames=(\d+) seconds=(\d+\.\d{6}) fps=(\d+\.\d{3}) "
                             r"cycles=(\d+) native_cycles=(\d+) audio_device=([01]) audio_enabled=([01]) "
                             r"produced_samples=(\d+) queued_samples=(\d+)$", r.stdout, re.M)
            self.assertIsNotNone(line, r.stdout)
            frames, seconds, fps = int(line[1]), float(line[2]), float(line[3])
            self.assertEqual(frames, 30)
            self.assertAlmostEqual(fps, frames / seconds, delta=0.01 * fps + 0.01)
            self.assertGreater(int(line[4]), 30 * 29000)   # about 29781 CPU cycles a frame
            self.assertEqual(line[6], "1")
            self.assertLessEqual(int(line[9]), int(line[8]))
            for args in (["--uncapped"], ["--uncapped", "--exit-after", "0"]):
                r = run([INPUT_ROM, "--config", config] + args, dummy_env(), tmp)
                self.assertEqual(r.returncode, 2, args)
                self.assertIn("--uncapped requires a positive --exit-after frame limit\n", r.stderr)
                self.assertNotIn("window benchmark", r.stdout)


class Config(unittest.TestCase):
    def test_missing_file_is_written_with_defaults_and_reads_back(self):
        with tempfile.TemporaryDirectory() as tmp:
            config = os.path.join(tmp, "config.ini")
            r = run([INPUT_ROM, "--exit-after", "1", "--config", config], dummy_env(), tmp)
            self.assertEqual(r.returncode, 0, r.stderr)
            first = open(config).read()
            for line in ("WindowScale = 3", "Fullscreen = 0", "IntegerScale = 1", "Volume = 100", "Mouse = 1",
                         "AutoSwap = default", "Player1Source = 1", "Player2Source = 2", "start = Return",
                         "fast_forward = righttrigger+", "ViewMode = 0"):
                self.assertIn(line + "\n", first)
            r = run([INPUT_ROM, "--exit-after", "1", "--config", config], dummy_env(), tmp)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stderr, "")
            self.assertEqual(open(config).read(), first)   # read and written again: the same settings
            self.assertEqual([f for f in os.listdir(tmp) if f != "config.ini"], [])   # no temporary left

    def test_malformed_lines_keep_their_defaults_and_are_reported(self):
        with tempfile.TemporaryDirectory() as tmp:
            config = os.path.join(tmp, "config.ini")
            with open(config, "w") as f:
                f.write("[Display]\nWindowScale = 3x\nLinearFilter = 1\n[Audio]\nVolume = loud\n"
                        "[Keyboard.Player1]\na = NoSuchKey\nb = Q\nnot a key line\n[FDS]\nFastLoad = maybe\n")
            r = run([INPUT_ROM, "--exit-after", "1", "--config", config], dummy_env(), tmp)
            self.assertEqual(r.returncode, 0, r.stderr)
            for n, key, value in ((2, "WindowScale", "3x"), (5, "Volume", "loud"), (7, "a", "NoSuchKey"),
                                  (11, "FastLoad", "maybe")):
                self.assertIn("%s:%d: cannot read %s = %s (kept the default)\n" % (config, n, key, value), r.stderr)
            written = open(config).read()
            for line in ("WindowScale = 3", "LinearFilter = 1", "Volume = 100", "a = Z", "b = Q", "FastLoad = default"):
                self.assertIn(line + "\n", written)


class NoDisplay(unittest.TestCase):
    def test_invisible_fallback_is_refused_unless_named(self):
        with tempfile.TemporaryDirectory() as tmp:
            env = dict(os.environ, SDL_AUDIODRIVER="dummy",
                       ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
            for name in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"):
                env.pop(name, None)
            config = os.path.join(tmp, "config.ini")
            # No frame limit: a window nobody can see would run until killed.
            r = run([INPUT_ROM, "--config", config], env, tmp, timeout=30)
            self.assertEqual(r.returncode, 1, r.stderr)
            self.assertRegex(r.stderr, r'SDL window: no display to show the window on \(SDL fell back to its '
                                       r'invisible "\w+" video driver; name it in SDL_VIDEODRIVER to run that way\)\n')
            # Without an image either, the launcher has nowhere to open: said the same way, not as a usage error.
            for launcher in ("1", "0"):
                r = run(["--config", config], dict(env, TARVOLINE_NO_LAUNCHER=launcher), tmp, timeout=30)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn("SDL window: no display to show the launcher on", r.stderr)
                self.assertNotIn("usage", r.stderr.lower())
            for driver in ("offscreen", "x11,offscreen", "dummy"):
                r = run([INPUT_ROM, "--exit-after", "2", "--config", config], dict(env, SDL_VIDEODRIVER=driver), tmp)
                self.assertEqual(r.returncode, 0, driver + ": " + r.stderr)


def read_wav_samples(path):
    data = open(path, "rb").read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", path
    at = 12
    while at + 8 <= len(data):
        kind, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if kind == b"fmt ":
            channels, rate, bits = struct.unpack("<HI", data[at + 10:at + 16]) + struct.unpack("<H", data[at + 22:at + 24])
            assert (channels, rate, bits) == (1, 48000, 16), (channels, rate, bits)
        if kind == b"data":
            body = data[at + 8:at + 8 + size]
            return list(struct.unpack("<%dh" % (len(body) // 2), body[:len(body) // 2 * 2]))
        at += 8 + size
    raise AssertionError("no data chunk in " + path)


class Sound(unittest.TestCase):
    FRAMES = 40

    def window_samples(self, tmp, config_text, extra=()):
        config = os.path.join(tmp, "config.ini")
        raw = os.path.join(tmp, "queued.raw")
        with open(config, "w") as f:
            f.write(config_text)
        if os.path.exists(raw):
            os.remove(raw)
        env = dummy_env(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=raw)
        # --hidden: without it SDL ignores controllers while no window has focus.
        r = run([TONE_ROM, "--hidden", "--exit-after", str(self.FRAMES), "--config", config] + list(extra), env, tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        body = open(raw, "rb").read()
        return list(struct.unpack("<%dh" % (len(body) // 2), body[:len(body) // 2 * 2]))

    def test_level_volume_and_drops(self):
        with tempfile.TemporaryDirectory() as tmp:
            wav = os.path.join(tmp, "reference.wav")
            r = run([TONE_ROM, "--headless", "--frames", str(self.FRAMES), "--wav-out", wav], dummy_env(), tmp)
            self.assertEqual(r.returncode, 0, r.stderr)
            ref = read_wav_samples(wav)
            high, low = max(ref), min(ref)
            self.assertGreater(high, 1000)
            self.assertLess(low, -1000)

            full = self.window_samples(tmp, "")
            self.assertEqual((max(full), min(full)), (high, low))
            # Nothing invented: every sample played is one of the tone's or silence.
            self.assertTrue(set(full) <= set(ref) | {0})
            self.assertGreater(sum(1 for s in full if s), len(ref) // 2)

            half = self.window_samples(tmp, "[Audio]\nVolume = 50\n")
            self.assertEqual((max(half), min(half)), (int(high * 50 / 100), -int(-low * 50 / 100)))

            for config_text, extra in (("[Audio]\nVolume = 0\n", ()), ("[Audio]\nEnabled = 0\n", ())):
                self.assertEqual(set(self.window_samples(tmp, config_text, extra)) - {0}, set(), config_text)

            # Fast-forward held on the virtual controller's trigger: nothing queued after the
            # first frame, in which the controller is opened.
            script = os.path.join(tmp, "pad.txt")
            with open(script, "w") as f:
                f.write("0 righttrigger+\n")
            ff = self.window_samples(tmp, "", ("--virtual-pad", script))
            self.assertLessEqual(sum(1 for s in ff if s), 48000 // 60 + 1)


def read_ppm(data):
    """(width, height, RGB bytes) of a binary PPM with an 8-bit maximum."""
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    assert fields[0] == b"P6" and fields[3] == b"255", fields
    w, h = int(fields[1]), int(fields[2])
    return w, h, data[at + 1:at + 1 + w * h * 3]


def x_env(display):
    """The program's environment on an X display."""
    # Under the sanitizer build, SDL's X11 back-end loads system libraries that
    # keep their session-bus connection to the end and are unloaded before
    # the leak check can name them; the program's own memory is checked by
    # the in-process loop tests.
    env = dict(os.environ, DISPLAY=display.name, SDL_AUDIODRIVER="dummy",
               ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
    env.pop("SDL_VIDEODRIVER", None)
    env.pop("TARVOLINE_CYC_TCP", None)
    env["TARVOLINE_NO_LAUNCHER"] = "1"   # the game window itself, not the launcher before it
    return env


def xdotool(env, *args):
    return subprocess.run(["xdotool"] + list(args), env=env, capture_output=True, text=True, timeout=30,
                          check=True).stdout


class XWindow(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.display = XDisplay()
        self.env = x_env(self.display)
        self.game = subprocess.Popen([EXE, INPUT_ROM, "--scale", "2", "--exit-after", "100000",
                                      "--config", os.path.join(self.tmp.name, "config.ini")],
                                     env=self.env, cwd=self.tmp.name, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True)

    def tearDown(self):
        if self.game.poll() is None:
            self.game.kill()
            self.game.wait(10)
        self.display.close()
        self.tmp.cleanup()

    def xdotool(self, *args):
        return xdotool(self.env, *args)

    def screen(self):
        data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=self.env, capture_output=True,
                              timeout=30, check=True).stdout
        return read_ppm(data)

    def square(self, shot, row, button):
        # Centre of a square, in screen pixels: the picture is scaled x2 into the window.
        w, _, rgb = shot
        x = self.origin[0] + 2 * (32 + 24 * BUTTONS.index(button) + 8)
        y = self.origin[1] + 2 * (ROWS[row] + 8)
        i = (y * w + x) * 3
        return sum(rgb[i:i + 3]) // 3

    def lit(self, shot, row):
        """The white squares of a row, or None while the row is not drawn yet."""
        w, _, rgb = shot
        corner = (self.origin[1] * w + self.origin[0]) * 3
        if sum(rgb[corner:corner + 3]) // 3 >= 30:
            return None   # the backdrop before the cartridge has set its palette: grey all over
        levels = [self.square(shot, row, b) for b in BUTTONS]
        if min(levels) < 40:
            return None
        return {b for b, level in zip(BUTTONS, levels) if level > 200}

    def wait_for(self, want, what):
        deadline = time.time() + 60
        while True:
            shot = self.screen()
            got = {row: self.lit(shot, row) for row in want}
            if got == want or time.time() > deadline:
                if got != want and os.environ.get("WINDOW_E2E_KEEP"):
                    open(os.environ["WINDOW_E2E_KEEP"], "wb").write(b"P6\n%d %d\n255\n" % shot[:2] + shot[2])
                self.assertEqual(got, want, "%s (window at %s)" % (what, self.origin))
                return shot
            time.sleep(0.1)

    def test_the_window_manager_is_told_the_minimum_size(self):
        # Below 256x240 the in-game menu cannot lay out its rows.
        wid = find_window(self.env, "window_input")
        deadline = time.time() + 60
        while True:   # the window is mapped before SDL sets its size hints
            hints = subprocess.run(["xprop", "-id", wid, "WM_NORMAL_HINTS"], env=self.env, capture_output=True,
                                   text=True, timeout=30, check=True).stdout
            if "minimum size" in hints or time.time() > deadline:
                break
            time.sleep(0.1)
        self.assertIn("program specified minimum size: 256 by 240", hints)

    def test_keys_reach_the_game_and_the_screen_shows_it(self):
        wid = find_window(self.env, "window_input")
        geometry = self.xdotool("getwindowgeometry", "--shell", wid)
        values = dict(line.split("=") for line in geometry.split())
        self.origin = (int(values["X"]), int(values["Y"]))
        self.assertEqual((int(values["WIDTH"]), int(values["HEIGHT"])), (512, 480))
        self.xdotool("mousemove", "--window", wid, "10", "10")
        self.xdotool("windowfocus", "--sync", wid)

        shot = self.wait_for({"pad1": set(), "pad2": set(), "latched": set()}, "all released")
        grey = self.square(shot, "pad1", "a")   # the wait saw the picture's black background around it
        self.assertTrue(60 < grey < 150, grey)

        self.xdotool("keydown", "z", "keydown", "Return", "keydown", "Left")
        self.wait_for({"pad1": {"a", "start", "left"}, "pad2": set()}, "held keys")
        self.xdotool("keyup", "z", "keyup", "Return", "keyup", "Left")
        self.wait_for({"pad1": set(), "latched": {"a", "start", "left"}}, "released keys")

        # A tap: press and release back to back, well inside one frame.
        self.xdotool("key", "--delay", "0", "x")
        self.wait_for({"pad1": set(), "latched": {"a", "b", "start", "left"}}, "a tap shorter than a frame")

        # The screenshot shortcut writes the machine's picture.
        self.xdotool("key", "F12")
        deadline = time.time() + 60
        shot_file = os.path.join(self.tmp.name, "cyc_shot_0000.png")
        while not os.path.exists(shot_file) and time.time() < deadline:
            time.sleep(0.1)
        self.assertTrue(os.path.exists(shot_file))

        self.game.send_signal(signal.SIGTERM)   # SDL turns it into a quit event
        out, err = self.game.communicate(timeout=20)
        self.assertEqual(self.game.returncode, 0, err)
        self.assertIn("saved cyc_shot_0000.png", out)
        self.assertIn("[Keyboard.Player1]", open(os.path.join(self.tmp.name, "config.ini")).read())


class Menu(unittest.TestCase):
    """The menu through real key presses; the control port only observes."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.display = XDisplay()
        self.env = x_env(self.display)
        self.config = os.path.join(self.tmp.name, "config.ini")
        self.game = None
        self.port = None

    def tearDown(self):
        if self.game and self.game.poll() is None:
            self.game.kill()
            self.game.wait(10)
        if self.port:
            self.port.close()
        self.display.close()
        self.tmp.cleanup()

    def start(self, exe, args, title):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        self.game = subprocess.Popen([exe] + args + ["--scale", "2", "--exit-after", "100000", "--config", self.config,
                                                     "--tcp", str(port)],
                                     env=self.env, cwd=self.tmp.name, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        self.port = None
        deadline = time.time() + 60
        while self.port is None:
            try:
                self.port = socket.create_connection(("127.0.0.1", port), timeout=120)
            except OSError:
                self.assertLess(time.time(), deadline, "no control port")
                self.assertIsNone(self.game.poll(), "the program ended")
                time.sleep(0.05)
        self.replies = self.port.makefile("r")
        self.wid = find_window(self.env, title)
        self.xdotool("mousemove", "--window", self.wid, "10", "10")
        self.xdotool("windowfocus", "--sync", self.wid)

    def xdotool(self, *args):
        return xdotool(self.env, *args)

    def state(self):
        self.port.sendall(b'{"cmd":"state"}\n')
        return json.loads(self.replies.readline())

    def keys(self, *names):
        self.xdotool("key", "--delay", "60", *names)

    def wait_state(self, key, value):
        deadline = time.time() + 60
        while self.state()[key] != value:
            self.assertLess(time.time(), deadline, "%s never became %r" % (key, value))
            time.sleep(0.05)

    def finish(self):
        out, err = self.game.communicate(timeout=20)
        self.assertEqual(self.game.returncode, 0, err)
        return out

    def test_cartridge_volume_by_keys(self):
        self.start(EXE, [INPUT_ROM], "window_input")
        self.keys("Escape")
        self.wait_state("menu_open", True)
        self.keys("Down", "Down", "Return", "Down", "Left", "Left")   # Audio, Volume: 100 -> 90
        self.keys("Escape")   # the menu shortcut closes the menu from anywhere in it
        self.wait_state("menu_open", False)
        self.game.send_signal(signal.SIGTERM)
        out = self.finish()
        self.assertRegex(out, r"\[cyc ui\] f=\d+ menu open\n")
        self.assertIn("Volume = 90\n", open(self.config).read())

    def test_disk_game_rows_and_quit_by_keys(self):
        self.start(os.environ["TARVOLINE_FDS_EXE"],
                   [os.environ["FDS_GAME"], "--fds-bios", os.environ["FDS_BIOS"],
                    "--save-file", os.path.join(self.tmp.name, "g.fdssave")], "fds_game")
        self.wait_state("side", 0)
        self.keys("Escape")
        self.wait_state("menu_open", True)
        self.keys("Down", "Down", "Down", "Down", "Return", "Left")   # Disk Drive, In the drive: Empty
        self.wait_state("side", -1)
        self.keys("BackSpace", "Up", "Return", "Up", "Return")   # System, Quit: asks again
        time.sleep(0.3)
        self.assertIsNone(self.game.poll())
        self.keys("Return")
        self.finish()


class Scale(unittest.TestCase):
    def test_scale_is_limited_to_eight_and_to_the_screen(self):
        display = XDisplay()   # 1024x768: the 256x240 picture fits three times
        try:
            with tempfile.TemporaryDirectory() as tmp:
                env = dict(os.environ, DISPLAY=display.name, SDL_AUDIODRIVER="dummy",
                           ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
                env.pop("SDL_VIDEODRIVER", None)
                env["TARVOLINE_NO_LAUNCHER"] = "1"
                config = os.path.join(tmp, "config.ini")
                game = subprocess.Popen([EXE, INPUT_ROM, "--scale", "12", "--exit-after", "100000", "--config", config],
                                        env=env, cwd=tmp, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                try:
                    wid = find_window(env, "window_input")
                    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], env=env,
                                              capture_output=True, text=True, timeout=30, check=True).stdout
                    values = dict(line.split("=") for line in geometry.split())
                    self.assertEqual((int(values["WIDTH"]), int(values["HEIGHT"])), (768, 720))
                    game.send_signal(signal.SIGTERM)
                    _, err = game.communicate(timeout=20)
                    self.assertEqual(game.returncode, 0, err)
                finally:
                    if game.poll() is None:
                        game.kill()
                        game.wait(10)
                self.assertIn("WindowScale = 8\n", open(config).read())
        finally:
            display.close()


if __name__ == "__main__":
    case = sys.argv[1]
    suite = unittest.defaultTestLoader.loadTestsFromName(case, sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
