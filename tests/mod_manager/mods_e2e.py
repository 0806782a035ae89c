#!/usr/bin/env python3
"""The mod manager through the program itself: a generated mods folder with
three packages (one fitting, one for another game, one in conflict) gives the
refused selection's issue lines, in a headless run with --mods-root and in a
windowed run with the launcher skipped (the mods folder beside the program).
HD packs, with and without a patch, are prepared and applied headless and
from the in-game menu (driven through the control port), where a refused
change goes back and leaves later changes possible.

Environment: TARVOLINE_MODS_EXE (a build whose mods target MODS_IMAGE),
MODS_IMAGE, MODS_FIXTURE (mods_fixture.py), MODS_TMP (scratch folder).
"""
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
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


def make_hd(root, feature=""):
    subprocess.run([sys.executable, FIXTURE, "hd", root, IMAGE] + ([feature] if feature else []), check=True)


def hd_line(mods, folder, rom_bytes):
    path = os.path.join(mods, "packages", "delta.hd", "1.0.0", folder)
    return re.compile(r"\[Mods\] HD pack in use: %s \(digest [0-9a-f]{40}, patched ROM %d bytes\)\n"
                      % (re.escape(path), rom_bytes))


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
            # Left out of the catalog; the selection names it, so the game does not run without it.
            self.assertEqual(r.returncode, 2)
            self.assertEqual(r.stderr, f"[Mods] left out: {broken}: invalid manifest line 12\n"
                                       f"mods: The selected mod package beta.clash could not be loaded ({broken}: "
                                       f"invalid manifest line 12). Remove it on the Mods page, or fix its manifest.\n")


class HdPack(unittest.TestCase):
    def test_each_pack_is_prepared_and_applied(self):
        for feature, folder, rom_bytes in (("pack", "hd", 0), ("patched", "hd-patched", os.path.getsize(IMAGE) - 16)):
            with self.subTest(feature=feature), tempfile.TemporaryDirectory(dir=TMP) as tmp:
                mods = os.path.join(tmp, "mods")
                make_hd(mods, feature)
                r = subprocess.run([EXE, "--headless", "--frames", "2", "--mods-root", mods, IMAGE],
                                   capture_output=True, text=True, timeout=120)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertRegex(r.stdout, hd_line(mods, folder, rom_bytes))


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


class Menu(unittest.TestCase):
    """The in-game menu's Mods rows through the control port, SDL's dummy drivers."""

    def test_refused_change_goes_back_and_hd_packs_apply(self):
        with tempfile.TemporaryDirectory(dir=TMP) as tmp:
            exe = os.path.join(tmp, "tarvoline")
            shutil.copy2(EXE, exe)
            mods = os.path.join(tmp, "mods")
            make_hd(mods)
            with socket.socket() as s:
                s.bind(("127.0.0.1", 0))
                port = s.getsockname()[1]
            game = subprocess.Popen([exe, IMAGE, "--exit-after", "100000", "--tcp", str(port),
                                     "--config", os.path.join(tmp, "config.ini")],
                                    env=window_env(), cwd=tmp, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            try:
                deadline = time.time() + 60
                while True:
                    try:
                        conn = socket.create_connection(("127.0.0.1", port), timeout=120)
                        break
                    except OSError:
                        self.assertLess(time.time(), deadline, "no control port")
                        self.assertIsNone(game.poll(), "the program ended")
                        time.sleep(0.05)
                replies = conn.makefile("r")

                def send(request):
                    conn.sendall((json.dumps(request) + "\n").encode())
                    reply = json.loads(replies.readline())
                    self.assertTrue(reply.get("ok"), reply)
                    return reply

                def nav(*moves):
                    for move in moves:
                        send({"cmd": "menu", "nav": move})

                state = os.path.join(mods, "state.toml")
                with open(state) as f:
                    started = f.read()   # committed at start
                send({"cmd": "menu", "open": True})
                # Display, Graphics, Audio, System, Controls, Mods; rows: HD tiles, patched, Orphan
                nav("down", "down", "down", "down", "down", "accept", "down", "down", "accept")
                with open(state) as f:
                    self.assertEqual(f.read(), started)   # refused: nothing committed
                nav("up", "up", "accept")                  # HD tiles on
                nav("down", "accept")                      # the patched pack instead (one group)
                send({"cmd": "quit"})
                out, err = game.communicate(timeout=60)
                conn.close()
            finally:
                if game.poll() is None:
                    game.kill()
                    game.wait(10)
            self.assertEqual(game.returncode, 0, err)
            self.assertRegex(out, hd_line(mods, "hd", 0))
            self.assertRegex(out, hd_line(mods, "hd-patched", os.path.getsize(IMAGE) - 16))
            with open(state) as f:
                text = f.read()
            self.assertIn('id = "pack"\nenabled = false', text)
            self.assertIn('id = "patched"\nenabled = true', text)
            self.assertIn("[Mods] epsilon.orphan/orphan: The executable does not provide this trusted plugin.", err)


if __name__ == "__main__":
    unittest.main()
