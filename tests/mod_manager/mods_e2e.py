#!/usr/bin/env python3
"""The mod manager through the program itself: a generated mods folder with
three packages (one fitting, one for another game, one in conflict) gives the
refused selection's issue lines, in a headless run with --mods-root and in a
windowed run with the launcher skipped (the mods folder beside the program).

Environment: TARVOLINE_MODS_EXE (a build whose mods target MODS_IMAGE),
MODS_IMAGE, MODS_FIXTURE (mods_fixture.py), MODS_TMP (scratch folder).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

EXE = os.environ["TARVOLINE_MODS_EXE"]
IMAGE = os.environ["MODS_IMAGE"]
FIXTURE = os.environ["MODS_FIXTURE"]
TMP = os.environ.get("MODS_TMP")

ISSUES = (
    "[Mods] beta.clash/tall: Only one feature in this exclusive group may be enabled. (exclusive-group:view)\n"
    "[Mods] alpha.fits/wide: Only one feature in this exclusive group may be enabled. (exclusive-group:view)\n"
    "[Mods] gamma.elsewhere/extra: This feature does not support the selected stock ROM. "
    "(target:qoxeland-japan-fds)\n"
)
REFUSAL = "mods: Resolve the highlighted mod conflicts before Play.\n"


def read(path):
    with open(path) as f:
        return f.read()


def make_mods(root, *flags):
    subprocess.run([sys.executable, FIXTURE, "mods", root, IMAGE, *flags], check=True)


def window_env():
    env = dict(os.environ)
    env.update({"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy", "TARVOLINE_NO_LAUNCHER": "1"})
    return env


class Headless(unittest.TestCase):
    def run_headless(self, mods):
        return subprocess.run([EXE, "--headless", "--frames", "3", "--mods-root", mods, IMAGE],
                              capture_output=True, text=True, timeout=120)

    def test_refused_selection_prints_each_issue(self):
        with tempfile.TemporaryDirectory(dir=TMP) as tmp:
            mods = os.path.join(tmp, "mods")
            make_mods(mods)
            before = read(os.path.join(mods, "state.toml"))
            r = self.run_headless(mods)
            self.assertEqual(r.returncode, 2, r.stderr)
            self.assertEqual(r.stderr, ISSUES + REFUSAL)
            self.assertEqual(read(os.path.join(mods, "state.toml")), before)

    def test_fitting_selection_runs_and_is_stored(self):
        with tempfile.TemporaryDirectory(dir=TMP) as tmp:
            mods = os.path.join(tmp, "mods")
            make_mods(mods, "--only-fitting")
            r = self.run_headless(mods)
            self.assertEqual(r.returncode, 0, r.stderr)
            state = read(os.path.join(mods, "state.toml"))
            self.assertIn('[[feature]]\npackage_id = "alpha.fits"\nid = "wide"\nenabled = true\n', state)
            self.assertIn('[[feature]]\npackage_id = "beta.clash"\nid = "tall"\nenabled = false\n', state)
            self.assertFalse(os.path.exists(os.path.join(mods, "state.toml.tmp")))

    def test_unreadable_manifest_names_the_file_and_line(self):
        with tempfile.TemporaryDirectory(dir=TMP) as tmp:
            mods = os.path.join(tmp, "mods")
            make_mods(mods)
            broken = os.path.join(mods, "packages", "beta.clash", "1.0.0", "manifest.toml")
            with open(broken, "a") as f:
                f.write("this line has no equals sign\n")
            r = self.run_headless(mods)
            self.assertEqual(r.returncode, 2)
            self.assertEqual(r.stderr, f"cannot read the mod catalog {mods}: {broken}: invalid manifest line 12\n")


class Window(unittest.TestCase):
    """The program copied into a scratch folder, so that its mods folder is that folder's."""

    def run_window(self, tmp):
        exe = os.path.join(tmp, "tarvoline")
        shutil.copy2(EXE, exe)
        return subprocess.run([exe, IMAGE, "--exit-after", "3", "--config", os.path.join(tmp, "config.ini")],
                              capture_output=True, text=True, env=window_env(), cwd=tmp, timeout=120)

    def test_refused_selection_prints_each_issue_and_ends(self):
        with tempfile.TemporaryDirectory(dir=TMP) as tmp:
            make_mods(os.path.join(tmp, "mods"))
            r = self.run_window(tmp)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stderr, ISSUES + REFUSAL)

    def test_fitting_selection_starts_the_game(self):
        with tempfile.TemporaryDirectory(dir=TMP) as tmp:
            make_mods(os.path.join(tmp, "mods"), "--only-fitting")
            r = self.run_window(tmp)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertNotIn("[Mods]", r.stderr)
            self.assertIn("enabled = true", read(os.path.join(tmp, "mods", "state.toml")))


if __name__ == "__main__":
    unittest.main()
