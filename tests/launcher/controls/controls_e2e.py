#!/usr/bin/env python3
"""The controls pages for real: an Xvfb display, Mesa's software GL and
LNG_SCRIPT in place of a person.

  Capture   the program's controller page: a binding cell clicked and a key
            pressed, Auto Map All through every row with Escape skipping
            one, and the keys in config.ini after Quit; on the test host's
            NES profile, a key its binding file cannot take is undone and said; the test host's
            MOTION card without a gyro pad
  Mods      the Mods page of a program with a generated mods folder beside
            it: the features listed, one switched, state.toml committed by
            PLAY and the game started; an HD pack switched on is prepared
            and applied
  Wizard    the test host's first-run setup with a stand-in prepare job: the
            progress modal while it runs, Confirm once it is done; a disc
            console's setup with its disc verdict and track count
  Saves     the test host's save cards: the PlayStation memory-card slots
            (a slot switched off, a new blank card through the picker) and a
            battery save with Import and Clear

Screenshots are kept in CONTROLS_TMP/shots for a person to look at.
"""
import os
import re
import shutil
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True   # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from png_read import read_png  # noqa: E402
from xdisplay import XDisplay  # noqa: E402
import subprocess  # noqa: E402

EXE = os.environ["LAUNCHER_EXE"]
MODS_EXE = os.environ["CONTROLS_MODS_EXE"]
HOST = os.environ["LAUNCHER_HOST"]
FAKE_ZENITY = os.environ["FAKE_ZENITY"]
FIXTURE = os.environ["MODS_FIXTURE"]
IMAGE = os.environ["LAUNCHER_IMAGE"]
BIOS = os.environ["LAUNCHER_BIOS"]
TMP = os.environ["CONTROLS_TMP"]
SHOTS = os.path.join(TMP, "shots")

# Places in the 1100 x 880 window at scale 1.
CELL_A = (197, 344)          # player 1's A key on the controller page (a keyboard has no deadzone row)
AUTO_MAP = (107, 388)
MODS_BUTTON = (1020, 47)     # the dashboard's top-right row: Settings, Mods
FEATURE_TALL = (65, 356)     # the second feature's checkbox (sorted: extra, tall, wide)
FEATURE_FIRST = (65, 296)    # the first feature's checkbox
PLAY = (970, 818)
CARD1_NEW = (656, 672)       # PlayStation dashboard: slot 1's New, slot 2's Enabled
CARD2_ENABLED = (908, 512)
SAVE_IMPORT = (258, 721)     # a descriptor with a battery save: the game card's save row
SAVE_CLEAR = (357, 721)
CONVERT = (373, 558)         # the setup wizard: the prepare step's button, then Confirm once prepared
CONTINUE = (364, 573)
PROGRESS_BAR = (345, 505)    # the start of the progress modal's bar
TRACKS_BADGE = (826, 595)    # the disc setup's Tracks row badge (PlayStation test host)
MOTION_CENTRE = (227, 384)   # the PlayStation controller page's MOTION meter, at its centre
WRITE_ERROR_ROWS = (124, 138)   # the line above the controller page's cards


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


def pixel(path, x, y):
    return read_png(path)[2][y][x]


def warning_pixels(path, rows):
    """How many pixels of the given rows are in the theme's warning orange."""
    lines = read_png(path)[2]
    return sum(1 for y in range(*rows) for r, g, b in lines[y] if r > 200 and 120 < g < 220 and b < 110)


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
    def keyboard(self, script):
        config = self.config()
        r = self.run_script([EXE, IMAGE, "--config", config], ["view:controller", "wait:2"] + script)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(config) as f:
            return ini_section(f.read(), "Keyboard.Player1")

    def test_clicked_cell_takes_the_next_key(self):
        keys = self.keyboard(["click:%d,%d" % CELL_A, "wait:2", self.shot("controller_listening.png"), "key:k",
                              "wait:2", self.shot("controller_captured.png")])
        self.assertEqual(keys.get("a"), "K", keys)
        self.assertEqual(keys.get("b"), "X", keys)

    def test_auto_map_walks_the_rows_and_escape_skips_one(self):
        script = ["click:%d,%d" % AUTO_MAP, "wait:2"]
        for key in ("q", "w", "escape", "r", "t", "y", "u", "i"):
            script += ["key:" + key, "wait:2"]
        keys = self.keyboard(script + [self.shot("controller_auto_map.png")])
        self.assertEqual(keys, {"up": "Q", "down": "W", "left": "Left", "right": "R", "a": "T", "b": "Y",
                                "start": "U", "select": "I"})

    def test_motion_card_without_a_gyro_pad(self):
        shot = os.path.join(SHOTS, "controller_motion.png")
        r = self.run_script([HOST, "--config", os.path.join(self.tmp.name, "config.ini"), "--console", "psx", "--gyro"],
                            ["view:controller", "wait:4", "shot:" + shot])
        self.assertIn("result=1\n", r.stdout, r.stderr)
        # The meter's marker rests at its centre in the warning colour: no pad, no reading.
        red, green, blue = pixel(shot, MOTION_CENTRE[0], MOTION_CENTRE[1])
        self.assertTrue(red > 200 and 120 < green < 220 and blue < 110, (red, green, blue))
        red, green, blue = pixel(shot, MOTION_CENTRE[0] + 40, MOTION_CENTRE[1])
        self.assertTrue(red < 80 and blue < 80, (red, green, blue))

    def test_a_key_the_binding_file_cannot_take_is_undone_and_said(self):
        # The file's folder is a regular file: no write can succeed, root's included.
        blocker = os.path.join(self.tmp.name, "not a folder")
        with open(blocker, "w") as f:
            f.write("x")
        before, after = os.path.join(SHOTS, "controller_binds.png"), os.path.join(SHOTS, "controller_binds_unsaved.png")
        r = self.run_script([HOST, "--config", os.path.join(self.tmp.name, "config.ini"), "--console", "nes",
                             "--keybinds", os.path.join(blocker, "keybinds.ini")],
                            ["view:controller", "wait:4", "shot:" + before, "click:%d,%d" % CELL_A, "wait:2", "key:q",
                             "wait:3", "shot:" + after])
        self.assertIn("result=1\n", r.stdout, r.stderr)
        self.assertEqual(warning_pixels(before, WRITE_ERROR_ROWS), 0)
        self.assertGreater(warning_pixels(after, WRITE_ERROR_ROWS), 200)
        with open(blocker) as f:
            self.assertEqual(f.read(), "x")


class Mods(ControlsCase):
    def test_play_commits_the_switched_feature(self):
        exe = os.path.join(self.tmp.name, "tarvoline")
        shutil.copy2(MODS_EXE, exe)
        mods = os.path.join(self.tmp.name, "mods")
        subprocess.run([sys.executable, FIXTURE, "mods", mods, IMAGE, "--only-fitting"], check=True)
        state = os.path.join(mods, "state.toml")
        with open(state) as f:
            before = f.read()
        self.assertNotIn('id = "tall"', before)
        script = ["click:%d,%d" % MODS_BUTTON, "wait:3", self.shot("mods_listed.png"), "click:%d,%d" % FEATURE_TALL,
                  "wait:2", self.shot("mods_switched.png"), "click:%d,%d" % PLAY, "wait:60"]
        shot = os.path.join(self.tmp.name, "game.png")
        r = self.run_script([exe, IMAGE, "--config", self.config(), "--exit-after", "10", "--present-out", shot,
                             "--present-every", "5"], script)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(any(n.startswith("game_") for n in os.listdir(self.tmp.name)), "the game never drew: " + r.stderr)
        with open(state) as f:
            after = f.read()
        # The group is exclusive: switching "tall" on switched "wide" off.
        self.assertIn('id = "tall"\nenabled = true', after)
        self.assertIn('id = "wide"\nenabled = false', after)


    def test_play_prepares_and_applies_a_switched_hd_pack(self):
        exe = os.path.join(self.tmp.name, "tarvoline")
        shutil.copy2(MODS_EXE, exe)
        mods = os.path.join(self.tmp.name, "mods")
        subprocess.run([sys.executable, FIXTURE, "hd", mods, IMAGE], check=True)
        script = ["click:%d,%d" % MODS_BUTTON, "wait:3", "click:%d,%d" % FEATURE_FIRST, "wait:2",
                  self.shot("mods_hd_switched.png"), "click:%d,%d" % PLAY, "wait:60"]
        r = self.run_script([exe, IMAGE, "--config", self.config(), "--exit-after", "10"], script)
        self.assertEqual(r.returncode, 0, r.stderr)
        pack = os.path.join(mods, "packages", "delta.hd", "1.0.0", "hd")
        self.assertRegex(r.stdout, r"\[Mods\] HD pack in use: %s \(digest [0-9a-f]{40}, patched ROM 0 bytes\)\n"
                         % re.escape(pack))
        with open(os.path.join(mods, "state.toml")) as f:
            self.assertIn('id = "pack"\nenabled = true', f.read())


class Wizard(ControlsCase):
    def sizes(self, name):
        """Shots of the wizard at 700, 1600 and 1100 pixels wide, back at 1100 x 880 for the clicks."""
        return ["size:700x800", "wait:4", self.shot(name + "_700.png"), "size:1600x900", "wait:4",
                self.shot(name + "_1600.png"), "size:1100x880", "wait:4", self.shot(name + ".png")]

    def test_prepare_job_runs_under_the_progress_modal_then_setup_finishes(self):
        game = os.path.join(self.tmp.name, "game.sfc")
        with open(game, "wb") as f:
            f.write(b"ROM" * 100)
        running, done = os.path.join(SHOTS, "wizard_running.png"), os.path.join(SHOTS, "wizard_done.png")
        script = (self.sizes("wizard_setup") + ["click:%d,%d" % CONVERT, "wait:4", "shot:" + running, "wait:150"]
                  + self.sizes("wizard_prepared") + ["click:%d,%d" % CONTINUE, "wait:4", "shot:" + done])
        r = self.run_script([HOST, "--config", os.path.join(self.tmp.name, "config.ini"), "--console", "snes",
                             "--setup", "--game", game], script)
        self.assertIn("fake prepare %s\n" % game, r.stdout, r.stderr)
        self.assertIn("result=1\n", r.stdout)
        # The progress modal's bar while the job runs, the dashboard behind it after Continue.
        bar_running, bar_done = pixel(running, *PROGRESS_BAR), pixel(done, *PROGRESS_BAR)
        self.assertTrue(bar_running[0] > 180 and bar_running[2] < 100, bar_running)
        self.assertLess(max(bar_done), 100, bar_done)
        # Continue wrote the remembered game path.
        with open(os.path.join(self.tmp.name, "rom.cfg")) as f:
            self.assertEqual(f.read().strip(), game)


    def test_disc_console_shows_the_disc_verdict_with_its_tracks(self):
        game = os.path.join(self.tmp.name, "game.cue")
        with open(game, "w") as f:
            f.write('FILE "game.bin" BINARY\n  TRACK 01 MODE2/2352\n  TRACK 02 AUDIO\n')
        r = self.run_script([HOST, "--config", os.path.join(self.tmp.name, "config.ini"), "--console", "psx",
                             "--setup", "--game", game], self.sizes("wizard_disc"))
        self.assertIn("result=", r.stdout, r.stderr)
        # The verdict panel's Tracks row carries its own badge: a green check at the row's end.
        _, _, rows = read_png(os.path.join(SHOTS, "wizard_disc.png"))
        x0, y0 = TRACKS_BADGE
        green = [(x, y) for y in range(y0 - 8, y0 + 8) for x in range(x0 - 10, x0 + 10)
                 if rows[y][x][1] > 150 and rows[y][x][0] < 120 and rows[y][x][2] < 160]
        self.assertGreater(len(green), 5)


class Saves(ControlsCase):
    def host(self, picks, script, *args):
        """The test host with a stand-in zenity that answers from `picks`."""
        bin_dir = os.path.join(self.tmp.name, "bin")
        os.makedirs(bin_dir, exist_ok=True)
        shutil.copy2(FAKE_ZENITY, os.path.join(bin_dir, "zenity"))
        answers = os.path.join(self.tmp.name, "picks")
        with open(answers, "w") as f:
            f.write("".join(p + "\n" for p in picks))
        self.env.update(PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""), FAKE_PICKS=answers)
        r = self.run_script([HOST, "--config", os.path.join(self.tmp.name, "config.ini"), *args], script)
        self.assertIn("result=1\n", r.stdout, r.stderr)
        return r.stdout

    def test_memory_card_slots(self):
        card = os.path.join(self.tmp.name, "new card.mcd")
        out = self.host([card], [self.shot("saves_psx.png"), "click:%d,%d" % CARD2_ENABLED, "wait:2",
                                 "click:%d,%d" % CARD1_NEW, "wait:10", self.shot("saves_psx_new_card.png"),
                                 "size:800x880", "wait:3", self.shot("saves_psx_narrow.png")], "--console", "psx")
        self.assertEqual(os.path.getsize(card), 131072)
        self.assertIn("changed memcard_path[0] [] -> [%s]\n" % card, out)
        # The model turns both switches on at start (0 -> 1); slot 2's was switched back off.
        self.assertIn("changed memcard_on[0] 0 -> 1\n", out)
        self.assertNotIn("memcard_on[1]", out)

    def test_battery_save_import_and_clear(self):
        save = os.path.join(self.tmp.name, "game save \u00e9.srm")
        other = os.path.join(self.tmp.name, "other.srm")
        for path, data in ((save, b"OLD"), (other, b"NEW")):
            with open(path, "wb") as f:
                f.write(data)
        self.host([other], [self.shot("saves_battery.png"), "click:%d,%d" % SAVE_IMPORT, "wait:10"],
                  "--console", "snes", "--battery-save", save)
        with open(save, "rb") as f:
            self.assertEqual(f.read(), b"NEW")
        with open(save + ".bak", "rb") as f:
            self.assertEqual(f.read(), b"OLD")
        self.host([], ["click:%d,%d" % SAVE_CLEAR, "wait:3", self.shot("saves_battery_cleared.png")],
                  "--console", "snes", "--battery-save", save)
        self.assertFalse(os.path.exists(save))
        with open(save + ".bak", "rb") as f:
            self.assertEqual(f.read(), b"NEW")


if __name__ == "__main__":
    case = sys.argv.pop(1)
    unittest.main(defaultTest=case, verbosity=2)
