#!/usr/bin/env python3
"""The launcher for real: an Xvfb display, Mesa's software GL, and scripts
(LNG_SCRIPT) or a frame limit (LNG_SMOKE_FRAMES) in place of a person.

  Host     the test host of run_window: quit, play, the BIOS verdicts, a
           launcher opened from a running game
  Program  the program: the launcher before the game, PLAY starting it,
           Quit writing config.ini, an image the build does not expect
  Skip     TARVOLINE_NO_LAUNCHER and SkipLauncher
  Mods     a broken mods folder stops the program before the launcher
  Pointer  PLAY pressed by the X server's own pointer events (xdotool), at a
           UI scale, with and without the keyboard focus
  Dpi144   the UI scale taken from a display of 144 DPI, nothing forced

Screenshots of the scripts are kept in LAUNCHER_TMP/shots for a person to look at.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True   # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from png_read import read_png  # noqa: E402
from launcher_frames import wait_frames  # noqa: E402
from xdisplay import XDisplay, find_window  # noqa: E402
import zlib

HOST = os.environ["LAUNCHER_HOST"]
EXE = os.environ["LAUNCHER_EXE"]
MODS_EXE = os.environ["LAUNCHER_MODS_EXE"]
IMAGE = os.environ["LAUNCHER_IMAGE"]
BIOS = os.environ["LAUNCHER_BIOS"]
MODS_IMAGE = os.environ["LAUNCHER_MODS_IMAGE"]
FIXTURE = os.environ["MODS_FIXTURE"]
TMP = os.environ["LAUNCHER_TMP"]
SHOTS = os.path.join(TMP, "shots")

# Places on the launcher's pages (1100 x 880 at scale 1). Files are chosen
# through a stand-in zenity on PATH that answers from the case's pick list.
BROWSE_DISK = (224, 638)   # the same place with and without the BIOS rows under it
SETTINGS = (905, 47)          # beside "Mods" (the test host offers mods)
SETTINGS_ALONE = (1020, 47)   # the program offers no Mods button
SELECT_BIOS = (977, 452)
PLAY = (970, 818)
MODS_BUTTON = (1020, 47)     # the dashboard's top-right row: Settings, Mods
LEFT_OUT_REMOVE = (68, 258)  # the Mods page: Remove under the first package that could not be loaded
REMOVE_CONFIRM = (502, 470)  # Remove in the box that asks
REFUSAL_ROWS = (395, 445)    # the Mods page's message line under the toolbar, with the left-out section above
REFUSAL_ROWS_AFTER = (210, 270)   # the same line once that section is gone


def warning_pixels_in_rows(path, rows):
    """How many pixels of the given rows are in the theme's warning orange."""
    lines = read_png(path)[2]
    return sum(1 for y in range(*rows) for r, g, b in lines[y] if r > 200 and 120 < g < 220 and b < 110)
RESTORE_DEFAULTS = (117, 818)   # the settings page's bottom bar
RESTORE_CONFIRM = (551, 492)    # the "Restore default settings?" dialog
FAKE_ZENITY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages", "fake_zenity.sh")


def click(place, wait=2):
    return ["click:%d,%d" % place, "wait:%d" % wait]


def choose_disk():
    """Dashboard: Browse For Disk (the next pick is the answer)."""
    return click(BROWSE_DISK, 4)


def choose_bios(settings=SETTINGS):
    """Settings > Select BIOS... (the next pick is the answer)."""
    return click(settings) + click(SELECT_BIOS, 4)


class LauncherCase(unittest.TestCase):
    SCREEN = (1280, 1024)
    DPI = 96   # a display at 100 %

    def setUp(self):
        self.display = XDisplay("%dx%dx24" % self.SCREEN, self.DPI)
        self.tmp = tempfile.TemporaryDirectory(dir=TMP)
        os.makedirs(SHOTS, exist_ok=True)
        # The page's places assume the full 1100 x 880 window: the usable area is fixed.
        bin_dir = os.path.join(self.tmp.name, "picks_bin")
        os.makedirs(bin_dir)
        shutil.copy2(FAKE_ZENITY, os.path.join(bin_dir, "zenity"))
        self.picks = os.path.join(self.tmp.name, "picks")
        self.env = dict(os.environ, DISPLAY=self.display.name, LIBGL_ALWAYS_SOFTWARE="1", SDL_AUDIODRIVER="dummy",
                        LNG_FORCE_USABLE_BOUNDS="%dx%d" % self.SCREEN, FAKE_PICKS=self.picks,
                        PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""),
                        ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
        for name in ("SDL_VIDEODRIVER", "TARVOLINE_NO_LAUNCHER", "LNG_SCRIPT", "LNG_SMOKE_FRAMES", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)

    def tearDown(self):
        self.tmp.cleanup()
        self.display.close()

    def run_cmd(self, args, script=None, smoke=None, env=None, cwd=None, picks=()):
        with open(self.picks, "w") as f:
            f.write("".join(p + "\n" for p in picks))
        e = dict(self.env, **(env or {}))
        if script is not None:
            # A few frames first: without a window manager, keyboard focus reaches a
            # new window a little after it is shown.
            e["LNG_SCRIPT"] = ";".join(["wait:8"] + script)
        if smoke is not None:
            e["LNG_SMOKE_FRAMES"] = str(smoke)
        return subprocess.run(args, env=e, cwd=cwd or self.tmp.name, capture_output=True, text=True, timeout=240)

    def shot(self, name):
        return "shot:" + os.path.join(SHOTS, name)


def game_drew(folder):
    """The game window's periodic shots are game_NNNNN.png."""
    return any(n.startswith("game_") and n.endswith(".png") for n in os.listdir(folder))


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def read_text(path):
    with open(path) as f:
        return f.read()


def bios_crc():
    return "%08X" % (zlib.crc32(read_bytes(BIOS)) & 0xFFFFFFFF)


def warning_pixels(rows, x0, x1, y0, y1):
    """Pixels of the theme's warning colour (orange text) in a box."""
    return sum(1 for y in range(y0, y1) for x in range(x0, x1)
               if rows[y][x][0] > 200 and 120 < rows[y][x][1] < 200 and rows[y][x][2] < 110)


class Host(LauncherCase):
    def host(self, *args, script=None, smoke=None, picks=()):
        return self.run_cmd([HOST, "--config", os.path.join(self.tmp.name, "config.ini"), *args], script, smoke,
                            env={"HOST_BIOS_CRC": bios_crc()}, picks=picks)

    def test_smoke_frames_quit(self):
        r = self.host(smoke=3)
        self.assertIn("result=1\nplay_path=\n", r.stdout, r.stderr)
        self.assertIn("[launcher] SDL runtime", r.stderr)
        # The frame loop built the fonts with the colour emoji layer (FreeType with Noto Color Emoji).
        self.assertIn("[zqu] color emoji backend: freetype", r.stderr)

    def test_script_ends_with_quit_after_its_last_command(self):
        r = self.host(script=["view:settings", "wait:2", self.shot("host_settings.png")])
        self.assertIn("[dbg] script: 4 commands", r.stderr)
        self.assertIn("[dbg] shot -> %s (1100x880)" % os.path.join(SHOTS, "host_settings.png"), r.stderr)
        self.assertIn("result=1\n", r.stdout)
        with open(os.path.join(SHOTS, "host_settings.png"), "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")

    def test_the_window_is_never_smaller_than_its_layout(self):
        # At 420x320 the bottom bar ran into the cards; the window stops at 640x540.
        r = self.host(script=["size:420x320", "wait:4", self.shot("host_smallest.png")])
        self.assertIn("[dbg] shot -> %s (640x540)" % os.path.join(SHOTS, "host_smallest.png"), r.stderr)

    def test_wrong_bios_keeps_the_old_one_and_play_takes_the_right_one(self):
        wrong = os.path.join(self.tmp.name, "other.rom")
        with open(wrong, "wb") as f:
            f.write(bytes(8192))
        script = (choose_disk() + click(PLAY) + choose_bios() + ["wait:2", self.shot("host_wrong_bios.png")] +
                  click(PLAY) + click(SELECT_BIOS, 4) + ["wait:2", self.shot("host_ready.png")] + click(PLAY) +
                  ["wait:60"])
        r = self.host(script=script, picks=[IMAGE, wrong, BIOS])
        expected = "Not the FDS BIOS: 8192 bytes, CRC %08X (expected 8192 bytes, CRC %s)" % (zlib.crc32(bytes(8192)), bios_crc())
        self.assertIn("bios check [%s]: accepted=0 %s\n" % (wrong, expected), r.stdout)
        self.assertIn("bios check [%s]: accepted=1 FDS BIOS OK (CRC %s)\n" % (BIOS, bios_crc()), r.stdout)
        self.assertIn("result=0\nplay_path=%s\n" % IMAGE, r.stdout, r.stderr)
        self.assertIn("changed bios_path [] -> [%s]\n" % BIOS, r.stdout)

    def test_restore_defaults_keeps_the_selected_bios_and_play_starts(self):
        config = os.path.join(self.tmp.name, "config.ini")
        with open(config, "w") as f:
            f.write("[Audio]\nVolume = 40\n[FDS]\nBios = %s\n" % BIOS)
        script = (click(SETTINGS) + click(RESTORE_DEFAULTS) + click(RESTORE_CONFIRM) +
                  ["wait:2", self.shot("host_restored.png")] + click(PLAY) + ["wait:60"])
        r = self.host("--game", IMAGE, script=script)
        self.assertIn("result=0\nplay_path=%s\n" % IMAGE, r.stdout, r.stderr)
        written = read_text(config)
        self.assertIn("Volume = 100\n", written)
        self.assertIn("Bios = %s\n" % BIOS, written)

    def test_unbound_shortcuts_stay_unbound(self):
        config = os.path.join(self.tmp.name, "config.ini")
        with open(config, "w") as f:
            f.write("[Keyboard.Shortcuts]\nfullscreen = None\nscreenshot = None\n[Gamepad.Shortcuts]\ndisk = none\n")
        r = self.host(smoke=2)
        self.assertIn("result=1\n", r.stdout, r.stderr)
        written = read_text(config)
        keys = written[written.index("[Keyboard.Shortcuts]"):written.index("[Gamepad.Shortcuts]")]
        pads = written[written.index("[Gamepad.Shortcuts]"):]
        self.assertIn("fullscreen = None\n", keys)
        self.assertIn("screenshot = None\n", keys)
        self.assertIn("disk = D\n", keys)          # the ones left alone keep their defaults
        self.assertIn("disk = none\n", pads)

    def test_fds_bios_option_and_a_bad_choice_shows_the_choice(self):
        wrong = os.path.join(self.tmp.name, "other.rom")
        with open(wrong, "wb") as f:
            f.write(bytes(8192))
        r = self.host("--fds-bios", BIOS, script=choose_bios(), picks=[wrong])
        self.assertIn("bios check []: accepted=1 FDS BIOS OK (CRC %s), from --fds-bios (--fds-bios, this run)\n" % bios_crc(),
                      r.stdout)
        self.assertIn("bios check [%s]: accepted=0 Not the FDS BIOS" % wrong, r.stdout)

    def test_play_is_refused_for_an_image_the_descriptor_does_not_expect(self):
        sha = "00" * 32
        r = self.host("--sha256", sha, "--bios", BIOS, script=choose_disk() + click(PLAY), picks=[IMAGE])
        self.assertIn("result=1\n", r.stdout)

    def test_the_ringed_play_of_the_first_screen_takes_enter_and_space(self):
        # PLAY wears its focus ring from the first frame; the ring must mean that the keys press it.
        for key in ("return", "space"):
            r = self.host("--game", IMAGE, "--bios", BIOS, script=[self.shot("host_first_%s.png" % key),
                                                                   "key:" + key, "wait:10"])
            self.assertIn("result=0\nplay_path=%s\n" % IMAGE, r.stdout, key + ": " + r.stderr)

    def test_a_file_that_is_no_image_is_refused_on_the_game_card(self):
        # 64 KiB of noise in a build that names no image: the card says why with PLAY off; before, PLAY went on to
        # a box and exit 2.
        noise = os.path.join(self.tmp.name, "noise.fds")
        with open(noise, "wb") as f:
            f.write(os.urandom(65536))
        script = choose_disk() + ["wait:2", self.shot("host_noise.png")] + click(PLAY) + ["wait:10"]
        r = self.host("--bios", BIOS, script=script, picks=[noise])
        self.assertIn("result=1\nplay_path=\n", r.stdout, r.stderr)
        w, h, rows = read_png(os.path.join(SHOTS, "host_noise.png"))
        self.assertGreater(warning_pixels(rows, 30, 420, 555, 600), 40, "the reason under the verdict")

    def test_launcher_opened_from_a_running_game_commits_and_resumes_on_close(self):
        r = self.host("--in-game", "--commit-fails", "--game", IMAGE, smoke=2)
        self.assertIn("mods commit %s\n" % IMAGE, r.stdout)
        self.assertIn("[Mods] fake commit refused", r.stderr)
        self.assertIn("result=0\nplay_path=%s\n" % IMAGE, r.stdout)

    def test_snes_profile_reads_its_config_and_leaves_it_unchanged(self):
        config = os.path.join(self.tmp.name, "config.ini")
        text = "[Graphics]\nWindowScale = 5\n[Sound]\nVolume=40 ; quiet\n"
        with open(config, "w") as f:
            f.write(text)
        r = self.host("--console", "snes", smoke=2)
        self.assertIn("changed window_scale 3 -> 5\n", r.stdout, r.stderr)
        self.assertIn("changed volume 100 -> 40\n", r.stdout)
        self.assertEqual(read_text(config), text)

    def test_picker_selftest_runs_the_desktop_dialog_instead_of_the_launcher(self):
        bin_dir = os.path.join(self.tmp.name, "bin")
        os.makedirs(bin_dir)
        zenity = os.path.join(bin_dir, "zenity")
        with open(zenity, "w") as f:
            f.write("#!/bin/sh\necho /games/chosen.fds\n")
        os.chmod(zenity, 0o700)
        for value, ran in (("1", True), ("false", False), ("0", False)):
            r = self.run_cmd([HOST, "--config", os.path.join(self.tmp.name, "config.ini")], smoke=2,
                             env={"VORMEL_UI_PICKER_SELFTEST": value, "PATH": bin_dir})
            if ran:
                self.assertIn("[picker-selftest] native_available=1\n[picker-selftest] result=1 path=[/games/chosen.fds]\n"
                              "[picker-selftest] builtin_fallback=no\nresult=2\n", r.stdout, r.stderr)
            else:
                self.assertNotIn("[picker-selftest]", r.stdout)
                self.assertIn("result=1\n", r.stdout, value)
        os.remove(zenity)
        r = self.run_cmd([HOST], smoke=2, env={"VORMEL_UI_PICKER_SELFTEST": "yes", "PATH": bin_dir})
        self.assertIn("[picker-selftest] native_available=0\n[picker-selftest] result=0 path=[]\n"
                      "[picker-selftest] builtin_fallback=yes\n", r.stdout)

    def test_other_consoles_open_with_their_presets(self):
        for console in ("psx", "snes", "gb", "nds", "unknown"):
            r = self.host("--console", console, smoke=2)
            self.assertIn("result=1\n", r.stdout, console + ": " + r.stderr)


class Program(LauncherCase):
    def config(self, text=None):
        path = os.path.join(self.tmp.name, "config.ini")
        if text is not None:
            with open(path, "w") as f:
                f.write(text)
        return path

    def test_smoke_frames_quit_rewrites_config(self):
        config = self.config("[Audio]\nVolume = 55\n")
        r = self.run_cmd([EXE, IMAGE, "--config", config], smoke=3)
        self.assertEqual(r.returncode, 0, r.stderr)
        written = read_text(config)
        self.assertTrue(written.startswith("# Tarvoline cycle-backend settings"), written)
        self.assertIn("Volume = 55\n", written)
        self.assertNotIn("flag sheet", r.stderr)   # none is shipped, and its absence is no fault

    def test_script_picks_image_and_bios_and_play_starts_the_game(self):
        config = self.config()
        shot = os.path.join(self.tmp.name, "game.png")
        script = (choose_disk() + choose_bios(SETTINGS_ALONE) + ["wait:2", self.shot("program_ready.png")] +
                  click(PLAY) + ["wait:60"])
        r = self.run_cmd([EXE, "--config", config, "--exit-after", "20", "--present-out", shot, "--present-every", "10"],
                         script, picks=[IMAGE, BIOS])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(game_drew(self.tmp.name), "the game window never drew: " + r.stderr)
        self.assertIn("Bios = %s\n" % BIOS, read_text(config))
        rom_cfg = os.path.join(self.tmp.name, "rom.cfg")
        self.assertEqual(read_text(rom_cfg), os.path.realpath(IMAGE) + "\n")

    def test_another_image_cannot_be_played(self):
        other = os.path.join(self.tmp.name, "other.fds")
        data = bytearray(read_bytes(IMAGE))
        data[-1] ^= 1
        with open(other, "wb") as f:
            f.write(data)
        shot = os.path.join(self.tmp.name, "game.png")
        script = choose_disk() + choose_bios(SETTINGS_ALONE) + ["wait:2", self.shot("program_other_image.png")] + click(PLAY)
        r = self.run_cmd([EXE, "--config", self.config(), "--exit-after", "20", "--present-out", shot,
                          "--present-every", "10"], script, picks=[other, BIOS])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertFalse(game_drew(self.tmp.name))

    def test_an_image_refused_after_play_brings_the_launcher_back(self):
        # The chosen disk is cut short between the choice and PLAY: the launcher opens again (its script starts
        # over) with the reason on the card, instead of a box and the end of the program.
        disk = os.path.join(self.tmp.name, "disk.fds")
        shutil.copy2(IMAGE, disk)
        ready = os.path.join(self.tmp.name, "ready.png")
        script = (choose_disk() + choose_bios(SETTINGS_ALONE) + click(SETTINGS_ALONE) + ["shot:" + ready, "wait:60"] +
                  click(PLAY) + ["wait:10", self.shot("program_back_after_play.png")])
        with open(self.picks, "w") as f:
            f.write(disk + "\n" + BIOS + "\n")
        e = dict(self.env, LNG_SCRIPT=";".join(["wait:8"] + script))
        shot = os.path.join(self.tmp.name, "game.png")
        proc = subprocess.Popen([EXE, "--config", self.config(), "--exit-after", "20", "--present-out", shot,
                                 "--present-every", "10"], env=e, cwd=self.tmp.name, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        try:
            deadline = time.monotonic() + 60
            while not os.path.exists(ready) and time.monotonic() < deadline:
                time.sleep(0.05)
            with open(disk, "r+b") as f:
                f.truncate(40000)
            out, err = proc.communicate(timeout=180)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertEqual(proc.returncode, 0, err)   # the second launcher's script ends with quit
        self.assertIn("cannot load %s: the disk image is cut short" % disk, err)
        self.assertFalse(game_drew(self.tmp.name))
        self.assertFalse(os.path.exists(os.path.join(self.tmp.name, "rom.cfg")), "a refused image is not remembered")
        w, h, rows = read_png(os.path.join(SHOTS, "program_back_after_play.png"))
        self.assertGreater(warning_pixels(rows, 30, 420, 555, 600), 40, "the reason under the verdict")


class Skip(LauncherCase):
    def run_game(self, config_text, env):
        config = os.path.join(self.tmp.name, "config.ini")
        with open(config, "w") as f:
            f.write(config_text + "[FDS]\nBios = %s\n" % BIOS)
        shot = os.path.join(self.tmp.name, "game.png")
        # A launcher that opened would quit after two frames and the game would never draw.
        r = self.run_cmd([EXE, IMAGE, "--config", config, "--exit-after", "12", "--present-out", shot,
                          "--present-every", "10"], smoke=2, env=env)
        drew = game_drew(self.tmp.name)
        for n in os.listdir(self.tmp.name):
            if n.startswith("game_"):
                os.remove(os.path.join(self.tmp.name, n))
        return r, drew

    def test_skips(self):
        for config_text, env, skipped in (("", {"TARVOLINE_NO_LAUNCHER": "1"}, True),
                                          ("", {"TARVOLINE_NO_LAUNCHER": "yes"}, True),
                                          ("", {"TARVOLINE_NO_LAUNCHER": "0"}, False),
                                          ("", {"TARVOLINE_NO_LAUNCHER": ""}, False),
                                          ("[Launcher]\nSkipLauncher = 1\n", {}, True)):
            with self.subTest(config=config_text, env=env):
                r, drew = self.run_game(config_text, env)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(drew, skipped, r.stderr)
                self.assertEqual("[launcher]" in r.stderr, not skipped, r.stderr)

    def test_a_skipped_start_without_an_image(self):
        config = os.path.join(self.tmp.name, "config.ini")
        rom_cfg = os.path.join(self.tmp.name, "rom.cfg")
        shot = os.path.join(self.tmp.name, "game.png")
        # remembered image, extra arguments, whether the game starts without a launcher
        for remembered, extra, skipped in ((IMAGE, [], True),
                                           (None, [], False),
                                           (os.path.join(self.tmp.name, "gone.fds"), [], False),
                                           (IMAGE, ["--launcher"], False)):
            with self.subTest(remembered=remembered, extra=extra):
                with open(config, "w") as f:
                    f.write("[Launcher]\nSkipLauncher = 1\n[FDS]\nBios = %s\n" % BIOS)
                if remembered:
                    with open(rom_cfg, "w") as f:
                        f.write(remembered + "\n")
                elif os.path.exists(rom_cfg):
                    os.remove(rom_cfg)
                r = self.run_cmd([EXE, "--config", config, *extra, "--exit-after", "12", "--present-out", shot,
                                  "--present-every", "10"], smoke=2)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(game_drew(self.tmp.name), skipped, r.stderr)
                self.assertEqual("[launcher]" in r.stderr, not skipped, r.stderr)
                for n in os.listdir(self.tmp.name):
                    if n.startswith("game_"):
                        os.remove(os.path.join(self.tmp.name, n))


class Mods(LauncherCase):
    def test_a_broken_package_is_left_out_listed_and_removable(self):
        # The launcher opens with the package left out; the selection names it,
        # so PLAY is refused until it is removed on the Mods page.
        exe = os.path.join(self.tmp.name, "tarvoline")
        shutil.copy2(MODS_EXE, exe)
        mods = os.path.join(self.tmp.name, "mods")
        subprocess.run([sys.executable, FIXTURE, "mods", mods, MODS_IMAGE, "--only-fitting"], check=True)
        with open(os.path.join(mods, "state.toml"), "a") as f:
            f.write('\n[[feature]]\npackage_id = "beta.clash"\nid = "tall"\nenabled = true\n')
        broken = os.path.join(mods, "packages", "beta.clash", "1.0.0", "manifest.toml")
        with open(broken, "a") as f:
            f.write("this line has no equals sign\n")
        script = ["click:%d,%d" % MODS_BUTTON, "wait:3", self.shot("mods_left_out.png"),
                  "click:%d,%d" % PLAY, "wait:3", self.shot("mods_left_out_play_refused.png"),
                  "click:%d,%d" % LEFT_OUT_REMOVE, "wait:3", self.shot("mods_left_out_remove.png"),
                  "click:%d,%d" % REMOVE_CONFIRM, "wait:3", self.shot("mods_left_out_removed.png"),
                  "click:%d,%d" % PLAY, "wait:60"]
        r = self.run_cmd([exe, MODS_IMAGE, "--config", os.path.join(self.tmp.name, "config.ini"), "--exit-after", "10",
                          "--present-out", os.path.join(self.tmp.name, "game.png"), "--present-every", "5"], script)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("[Mods] left out: %s: invalid manifest line 12\n" % broken, r.stderr)
        self.assertFalse(os.path.exists(os.path.dirname(broken)))
        self.assertTrue(game_drew(self.tmp.name), "the game never ran: " + r.stderr)
        # The refusal is shown until the removal, and not after it.
        refused = os.path.join(SHOTS, "mods_left_out_play_refused.png")
        removed = os.path.join(SHOTS, "mods_left_out_removed.png")
        self.assertGreater(warning_pixels_in_rows(refused, REFUSAL_ROWS), 200)
        self.assertEqual(warning_pixels_in_rows(removed, REFUSAL_ROWS_AFTER), 0)


class Pointer(LauncherCase):
    # The whole 1100 x 880 page at a scale of 1.5 fits this screen.
    SCREEN = (1920, 1440)
    SCALE = 1.5

    def xdotool(self, *args):
        return subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, check=True, capture_output=True,
                              text=True, timeout=30).stdout

    def test_a_click_presses_play(self):
        # Whether the launcher holds the keyboard focus when the click comes.
        for focused in (True, False):
            with self.subTest(focused=focused):
                log = os.path.join(self.tmp.name, "host_%d.err" % focused)
                # The script only counts frames, for the waits below.
                frame_file = os.path.join(self.tmp.name, "frames_%d.txt" % focused)
                with open(log, "w") as err:
                    proc = subprocess.Popen([HOST, "--config", os.path.join(self.tmp.name, "config.ini"), "--game", IMAGE,
                                             "--fds-bios", BIOS],
                                            env=dict(self.env, HOST_BIOS_CRC=bios_crc(), LNG_FORCE_SCALE=str(self.SCALE),
                                                     LNG_BOOT_TIMING="1", LNG_SCRIPT="frames:%s;wait:100000000" % frame_file),
                                            cwd=self.tmp.name, stdout=subprocess.PIPE, stderr=err, text=True)
                try:
                    window = find_window(self.env, " - Launcher$")
                    deadline = time.monotonic() + 60
                    while "zqu:first_swap" not in read_text(log) and time.monotonic() < deadline:
                        time.sleep(0.1)
                    # The pointer onto the screen's corner, where the root window is, and the
                    # keyboard focus either to the launcher or to the root window.
                    self.xdotool("mousemove", 2, 2)
                    root = dict(line.split("=", 1) for line in self.xdotool("getmouselocation", "--shell").split())["WINDOW"]
                    self.xdotool("windowfocus", "--sync", window if focused else root)
                    # SDL passes a focus change on at the next frames, however slowly they come.
                    wait_frames(frame_file, 3)
                    x, y = (round(c * self.SCALE) for c in PLAY)
                    # The move is a warp; the press comes from the server's test device, as a mouse's would.
                    self.xdotool("mousemove", "--window", window, x, y, "click", 1)
                    out, _ = proc.communicate(timeout=120)
                except subprocess.TimeoutExpired:
                    out = "still open after the click"
                finally:
                    proc.kill()
                    proc.wait(timeout=30)
                    proc.stdout.close()
                self.assertIn("result=0\nplay_path=%s\n" % IMAGE, out, read_text(log))


class Dpi144(LauncherCase):
    # 2160 x 1440 pixels over 381 x 254 mm: exactly 144 DPI, so the scale is
    # exactly 1.5, and the whole 1100 x 880 page fits at that scale.
    SCREEN = (2160, 1440)
    DPI = 144

    def test_the_scale_follows_the_display(self):
        shot = os.path.join(SHOTS, "dpi144_dashboard.png")
        r = self.run_cmd([HOST, "--config", os.path.join(self.tmp.name, "config.ini"), "--game", IMAGE,
                          "--fds-bios", BIOS], script=["wait:4", "shot:" + shot], env={"HOST_BIOS_CRC": bios_crc()})
        self.assertNotIn("LNG_FORCE_SCALE", self.env)
        self.assertIn("result=1\n", r.stdout, r.stderr)
        # The page's 1100 x 880 units at 1.5 pixels each; the fonts were built for that scale.
        self.assertIn("[dbg] shot -> %s (1650x1320)" % shot, r.stderr)


if __name__ == "__main__":
    case = sys.argv.pop(1)
    unittest.main(defaultTest=case, verbosity=2)
