#!/usr/bin/env python3
"""The launcher's pages as a user sees them: an Xvfb display, Mesa's software
GL and LNG_SCRIPT clicking at the places the screenshots show. File choices
go through a stand-in zenity on PATH that answers from a list.

  Screens   dashboard and settings at a wide and a narrow window, checked by
            sampled pixels; the PLAY tooltip while the BIOS is missing
  Settings  a settings change reaches the host's returned settings and, on
            the real program, config.ini; PLAY then starts the disk test game

Screenshots are kept in LAUNCHER_TMP/pages_shots for a person to look at.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zlib

sys.dont_write_bytecode = True   # nothing written into the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
from png_read import read_png  # noqa: E402
from xdisplay import XDisplay  # noqa: E402

HOST = os.environ["LAUNCHER_HOST"]
EXE = os.environ["LAUNCHER_EXE"]
IMAGE = os.environ["LAUNCHER_IMAGE"]
BIOS = os.environ["LAUNCHER_BIOS"]
TMP = os.environ["LAUNCHER_TMP"]
SHOTS = os.path.join(TMP, "pages_shots")

# Places in the 1100 x 880 window (scale 1).
BROWSE_DISK = (224, 638)   # the same place with and without the BIOS rows under it
USE_FILE = (303, 738)         # the built-in browser's "Use selected file"
BROWSE_BUILTIN = (224, 718)   # "Browse For Disk (built-in)" under the note, BIOS accepted
SETTINGS = (905, 47)          # beside "Mods" (the test host offers mods)
SETTINGS_ALONE = (1020, 47)   # the program offers no Mods button
BACK = (1020, 47)
PLAY = (970, 818)
SELECT_BIOS = (977, 452)
VOLUME_DOWN = (673, 195)
INTEGER_SCALING = (500, 280)


def reddish(px):
    """The "nes" theme's accent and PLAY fill: red well above green and blue."""
    r, g, b = px
    return r > 120 and r > 2 * g and r > 2 * b


def warning_pixels(rows, x0, x1, y0, y1):
    """Pixels of the theme's warning colour (orange text) in a box."""
    return sum(1 for y in range(y0, y1) for x in range(x0, x1)
               if rows[y][x][0] > 200 and 120 < rows[y][x][1] < 200 and rows[y][x][2] < 110)


def accent_bars(rows, x0, x1, y0, y1):
    """Top-left corners of the section headers' 3-pixel accent bars in a box."""
    found = []
    for y in range(y0, y1):
        row = rows[y]
        for x in range(x0, x1 - 3):
            if all(reddish(row[x + i]) for i in range(3)) and not reddish(row[x + 3]) and not reddish(row[x - 1]):
                # A bar starts a header: nothing red above it or in the 12 pixels before it.
                if reddish(rows[y - 1][x]) or not all(reddish(rows[y + k][x]) for k in range(8)):
                    continue
                if any(reddish(rows[y + k][x - d]) for k in range(8) for d in range(1, 13)):
                    continue
                found.append((x, y))
    return found


class PagesCase(unittest.TestCase):
    def setUp(self):
        self.display = XDisplay("1280x1024x24")
        self.tmp = tempfile.TemporaryDirectory(dir=TMP)
        os.makedirs(SHOTS, exist_ok=True)
        bin_dir = os.path.join(self.tmp.name, "bin")
        os.makedirs(bin_dir)
        shutil.copy2(os.path.join(HERE, "fake_zenity.sh"), os.path.join(bin_dir, "zenity"))
        self.picks = os.path.join(self.tmp.name, "picks")
        self.env = dict(os.environ, DISPLAY=self.display.name, LIBGL_ALWAYS_SOFTWARE="1", SDL_AUDIODRIVER="dummy",
                        LNG_FORCE_USABLE_BOUNDS="1280x1024", FAKE_PICKS=self.picks,
                        PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""),
                        ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
        for name in ("SDL_VIDEODRIVER", "TARVOLINE_NO_LAUNCHER", "LNG_SCRIPT", "LNG_SMOKE_FRAMES", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)
        # A game another test's PLAY remembered beside the host would be chosen before anything is picked.
        for program in (HOST, EXE):
            for remembered in ("rom.cfg", "disc.cfg"):
                stale = os.path.join(os.path.dirname(program), remembered)
                if os.path.exists(stale):
                    os.remove(stale)

    def tearDown(self):
        self.tmp.cleanup()
        self.display.close()

    def run_script(self, args, script, picks=()):
        with open(self.picks, "w") as f:
            f.write("".join(p + "\n" for p in picks))
        env = dict(self.env, LNG_SCRIPT=";".join(["wait:8"] + script))
        return subprocess.run(args, env=env, cwd=self.tmp.name, capture_output=True, text=True, timeout=240)

    def host(self, *args, script, picks=()):
        with open(BIOS, "rb") as f:
            crc = "%08X" % (zlib.crc32(f.read()) & 0xFFFFFFFF)
        self.env["HOST_BIOS_CRC"] = crc
        return self.run_script([HOST, "--config", os.path.join(self.tmp.name, "config.ini"), *args], script, picks)

    def shot(self, name):
        return "shot:" + os.path.join(SHOTS, name)


def click(place, wait=3):
    return ["click:%d,%d" % place, "wait:%d" % wait]


class Screens(PagesCase):
    def test_dashboard_and_settings_wide_and_narrow(self):
        script = ([self.shot("dashboard_wide.png")] + click(SETTINGS) + [self.shot("settings_wide.png"), "size:700x800",
                  "wait:4", self.shot("settings_narrow.png")] + click((620, 47)) + [self.shot("dashboard_narrow.png")])
        r = self.host(script=script)
        self.assertIn("result=1\n", r.stdout, r.stderr)

        w, h, rows = read_png(os.path.join(SHOTS, "dashboard_wide.png"))
        self.assertEqual((w, h), (1100, 880))
        # Nothing chosen yet: PLAY is dimmed, and why stands under it without hovering.
        self.assertFalse(reddish(rows[PLAY[1]][PLAY[0] + 60]), "a disabled PLAY is not filled")
        self.assertGreater(warning_pixels(rows, 860, 1095, 845, 875), 20, "the reason under PLAY")
        # Game card and the two player cards stand side by side: three header rows at one height.
        bars = accent_bars(rows, 20, 1090, 130, 180)
        self.assertEqual(len(bars), 2, bars)   # PLAYER 1, PLAYER 2 (the game card has no header)
        self.assertEqual(bars[0][1], bars[1][1])
        self.assertGreater(bars[0][0], 420)

        w, h, rows = read_png(os.path.join(SHOTS, "settings_wide.png"))
        bars = accent_bars(rows, 20, 1090, 120, 600)
        by_row = sorted(bars, key=lambda b: (b[1], b[0]))
        self.assertEqual(len(by_row), 3, by_row)            # DISPLAY, AUDIO, SYSTEM
        self.assertEqual(by_row[0][1], by_row[1][1])        # DISPLAY and AUDIO side by side
        self.assertLess(by_row[0][0], 100)
        self.assertGreater(by_row[1][0], 500)
        self.assertEqual(by_row[2][0], by_row[1][0])        # SYSTEM under AUDIO
        self.assertGreater(by_row[2][1], by_row[1][1] + 200)

        w, h, rows = read_png(os.path.join(SHOTS, "settings_narrow.png"))
        self.assertEqual((w, h), (700, 800))
        bars = sorted(accent_bars(rows, 20, 690, 120, 700), key=lambda b: b[1])
        self.assertEqual(len(bars), 3, bars)                # one column: DISPLAY, AUDIO, SYSTEM
        self.assertEqual(len({b[0] for b in bars}), 1, bars)
        self.assertLess(bars[0][1], bars[1][1])
        self.assertLess(bars[1][1], bars[2][1])

        w, h, rows = read_png(os.path.join(SHOTS, "dashboard_narrow.png"))
        self.assertGreater(warning_pixels(rows, 440, 695, 762, 792), 20, "PLAY and its reason follow the right edge")

    def test_every_card_shows_at_once_and_a_wide_window_is_used(self):
        sizes = ((700, 600), (1100, 768), (1600, 1000))
        script = []
        for w, h in sizes:
            script += ["size:%dx%d" % (w, h), "wait:6", self.shot("dashboard_%dx%d.png" % (w, h))]
        r = self.host("--game", IMAGE, script=script)
        self.assertIn("result=1\n", r.stdout, r.stderr)
        for w, h in sizes:
            _, _, rows = read_png(os.path.join(SHOTS, "dashboard_%dx%d.png" % (w, h)))
            # PLAYER 1 and PLAYER 2 above the bottom bar, beside the game card: nothing to scroll to.
            bars = accent_bars(rows, 20, w - 10, 100, h - 92)
            self.assertEqual(len(bars), 2, (w, h, bars))
            self.assertGreater(min(x for x, _ in bars), w * 0.3, (w, h, bars))
            if w == 1600:
                # The controller pictures grow into the room (the pad's light grey frame).
                grey = sum(1 for y in range(100, h - 92) for x in range(w // 3, w - 10)
                           if all(190 <= c <= 215 for c in rows[y][x]))
                self.assertGreater(grey, 8000)   # about 2,000 at the small picture

    def test_disabled_play_says_the_bios_is_missing(self):
        r = self.host("--game", IMAGE, script=["click:1000,810", "wait:2", "click:1000,812", "wait:40",
                                               self.shot("play_tooltip.png")])
        self.assertIn("result=1\n", r.stdout, r.stderr)
        _, _, rows = read_png(os.path.join(SHOTS, "play_tooltip.png"))
        # The tooltip's light text sits above PLAY, where the dashboard has nothing light otherwise.
        light = sum(1 for y in range(745, 792) for x in range(820, 1095) if min(rows[y][x]) > 200)
        self.assertGreater(light, 30)


    def test_without_a_desktop_picker_the_built_in_browser_chooses_the_disk(self):
        # PATH without zenity or kdialog: the game card offers the built-in browser,
        # whose file field takes the typed path.
        empty = os.path.join(self.tmp.name, "empty_bin")
        os.makedirs(empty)
        self.env["PATH"] = empty
        script = (click(BROWSE_BUILTIN, 4) + [self.shot("builtin_browser.png")] +
                  ["text:" + IMAGE[i:i + 31] for i in range(0, len(IMAGE), 31)] + ["wait:2"] + click(USE_FILE, 4) +
                  [self.shot("play_enabled.png")] + click(PLAY) + ["wait:30"])
        r = self.host("--bios", BIOS, script=script)
        self.assertIn("result=0\nplay_path=%s\n" % IMAGE, r.stdout, r.stderr)
        _, _, rows = read_png(os.path.join(SHOTS, "play_enabled.png"))
        self.assertTrue(reddish(rows[PLAY[1]][PLAY[0] + 60]), "an enabled PLAY is filled")
        self.assertEqual(warning_pixels(rows, 860, 1095, 845, 875), 0, "no reason under an enabled PLAY")


class Settings(PagesCase):
    def test_settings_changes_come_back_to_the_host(self):
        script = click(SETTINGS) + click(VOLUME_DOWN) + click(VOLUME_DOWN) + click(INTEGER_SCALING) + click(SELECT_BIOS, 6)
        r = self.host(script=script + [self.shot("host_settings_changed.png")], picks=[BIOS])
        self.assertIn("result=1\n", r.stdout, r.stderr)
        self.assertIn("changed volume 100 -> 90\n", r.stdout)
        self.assertIn("changed integer_scaling 1 -> 0\n", r.stdout)   # the program starts with it on
        self.assertIn("changed bios_path [] -> [%s]\n" % BIOS, r.stdout)

    def test_program_writes_the_change_and_plays_the_disk_after_play(self):
        config = os.path.join(self.tmp.name, "config.ini")
        shot = os.path.join(self.tmp.name, "game.png")
        script = (click(BROWSE_DISK, 6) + click(SETTINGS_ALONE) + click(SELECT_BIOS, 6) + click(VOLUME_DOWN) +
                  [self.shot("program_settings.png")] + click(BACK) + [self.shot("program_ready.png")] +
                  click(PLAY) + ["wait:60"])
        r = self.run_script([EXE, "--config", config, "--exit-after", "20", "--present-out", shot, "--present-every",
                             "10"], script, picks=[IMAGE, BIOS])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(any(n.startswith("game_") and n.endswith(".png") for n in os.listdir(self.tmp.name)),
                        "the game window never drew: " + r.stderr)
        with open(config) as f:
            written = f.read()
        self.assertIn("Volume = 95\n", written)
        self.assertIn("Bios = %s\n" % BIOS, written)


if __name__ == "__main__":
    case = sys.argv.pop(1)
    unittest.main(defaultTest=case, verbosity=2)
