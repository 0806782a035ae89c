#!/usr/bin/env python3
"""The netplay pages for real: launcher_host --netplay=SCENARIO under Xvfb with
Mesa's software GL, driven by LNG_SCRIPT (and xdotool where a drag needs the
button held across frames). Each flow is checked through the fake provider's
call log, which launcher_host prints as "netplay call: ..." lines as the calls
come, and leaves its screenshots in LAUNCHER_TMP/netplay_shots for a person to
look at.

Ports: the busy port is held on loopback only; the pages' own probes bind
the wildcard address for an instant, as a real host does.
"""
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.dont_write_bytecode = True   # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from xdisplay import XDisplay  # noqa: E402

HOST = os.environ["LAUNCHER_HOST"]
TMP = os.environ["LAUNCHER_TMP"]
SHOTS = os.path.join(TMP, "netplay_shots")

# Places in the 1100 x 880 launcher window.
FOOTER_HOST_LOBBY = (118, 818)
LOBBY_JOIN_FIRST = (708, 192)
LOBBY_JOIN_UNDER_STATUS = (708, 218)   # a status line above the table
CREATE_LOBBY = (509, 614)
SEAT_HANDLE_P2 = (38, 264)
SEAT_ROW_P3 = (300, 310)
FOOTER_MODS = (388, 818)
DOWNLOAD_ALL = (390, 627)
MATCH_ACCEPT = (400, 500)
ONLINE_CARD = (678, 274)
RETRY_SIGN_IN = (144, 355)


def click(place, frames=3):
    return ["click:%d,%d" % place, "wait:%d" % frames]


def png(path):
    with open(path, "rb") as f:
        return f.read(8) == b"\x89PNG\r\n\x1a\n"


class NetplayCase(unittest.TestCase):
    def setUp(self):
        self.display = XDisplay("1280x1024x24")
        self.tmp = tempfile.TemporaryDirectory(dir=TMP)
        os.makedirs(SHOTS, exist_ok=True)
        self.env = dict(os.environ, DISPLAY=self.display.name, LIBGL_ALWAYS_SOFTWARE="1", SDL_AUDIODRIVER="dummy",
                        LNG_FORCE_USABLE_BOUNDS="1280x1024",
                        ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
        for name in ("SDL_VIDEODRIVER", "LNG_SCRIPT", "LNG_SMOKE_FRAMES", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)

    def tearDown(self):
        self.tmp.cleanup()
        self.display.close()

    def shot(self, name):
        return os.path.join(SHOTS, name)

    def start(self, scenario, script):
        env = dict(self.env, LNG_SCRIPT=";".join(["wait:8"] + script))
        args = [HOST, "--config", os.path.join(self.tmp.name, "config.ini"), "--netplay=" + scenario]
        return subprocess.Popen(args, env=env, cwd=self.tmp.name, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True)

    def run_host(self, scenario, script):
        proc = self.start(scenario, script)
        out, err = proc.communicate(timeout=240)
        self.assertIn("result=", out, err)
        return out, err

    @staticmethod
    def calls(out):
        return [line[len("netplay call: "):] for line in out.splitlines() if line.startswith("netplay call: ")]


class Flows(NetplayCase):
    def test_join_a_listed_lobby(self):
        shot = self.shot("join_lobby.png")
        out, err = self.run_host("lobbies", ["view:netplay", "wait:4"] + click(LOBBY_JOIN_FIRST, 10) + ["shot:" + shot])
        joins = [c for c in self.calls(out) if c.startswith("join_lobby(")]
        self.assertEqual(len(joins), 1, out)
        self.assertRegex(joins[0], r"^join_lobby\(srv-1, , 0\.0\.0\.0:\d+\)$")
        self.assertTrue(png(shot), err)

    def test_host_on_a_busy_port_takes_the_next_one(self):
        busy = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        busy.bind(("127.0.0.1", 0))
        port = busy.getsockname()[1]
        settings = os.path.join(self.tmp.name, "saves", "netplay", "network settings")
        os.makedirs(os.path.dirname(settings))
        with open(settings, "w") as f:
            f.write("preferred_port=%d\n" % port)
        shot = self.shot("host_busy_port.png")
        try:
            out, err = self.run_host("lobbies", ["view:netplay", "wait:4"] + click(FOOTER_HOST_LOBBY, 6) +
                                     click(CREATE_LOBBY, 10) + ["shot:" + shot])
        finally:
            busy.close()
        creates = [c for c in self.calls(out) if c.startswith("create_lobby(")]
        self.assertEqual(len(creates), 1, out + err)
        m = re.fullmatch(r"create_lobby\(Ann's Lobby, 192\.168\.1\.10:(\d+), , 0, 2\)", creates[0])
        self.assertIsNotNone(m, creates[0])
        taken = int(m.group(1))
        self.assertGreater(taken, port)
        self.assertLessEqual(taken, port + 31)
        with open(settings) as f:
            self.assertIn("preferred_port=%d\n" % taken, f.read())
        self.assertTrue(png(shot), err)

    def test_host_drags_a_player_to_an_open_seat(self):
        # The drag takes as long as xdotool does on a busy host, so the script
        # only waits; the host prints each call as it comes, and the test ends
        # the run once the move shows (or a minute has passed).
        ready, moved = self.shot("seat_before.png"), self.shot("seat_moved.png")
        self.frame_file = self.shot("frames.txt")
        proc = self.start("host in lobby", ["view:lobby", "frames:" + self.frame_file, "wait:4", "shot:" + ready,
                                            "wait:1000000"])
        lines, seen = [], threading.Event()

        def read():
            for line in proc.stdout:
                lines.append(line)
                if line.strip() == "netplay call: move_member(1, 2)":
                    seen.set()

        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        try:
            deadline = time.time() + 60
            while not os.path.exists(ready) and time.time() < deadline:
                time.sleep(0.1)
            self.drag(SEAT_HANDLE_P2, SEAT_ROW_P3)
            seen.wait(timeout=60)
            if seen.is_set():
                # A few frames for the moved seat to be drawn.
                self.wait_frames(3)
                subprocess.run(["import", "-window", "root", moved], env=self.env, check=True, timeout=60)
        finally:
            proc.kill()
            proc.wait(timeout=60)
            reader.join(timeout=10)
            err = proc.stderr.read()
            proc.stdout.close()
            proc.stderr.close()
        self.assertIn("move_member(1, 2)", self.calls("".join(lines)), err)
        self.assertTrue(png(moved), err)

    def frames(self):
        """The count of frames the launcher has drawn since the script's frames: command."""
        try:
            with open(self.frame_file) as f:
                return int(f.read())
        except (OSError, ValueError):   # not written yet, or caught mid-write
            return -1

    def wait_frames(self, count, timeout=60):
        """Until the launcher has begun `count` frames after now, however slow
        its frames are (a minute at most)."""
        deadline = time.monotonic() + timeout
        start = self.frames()
        while start < 0 and time.monotonic() < deadline:
            time.sleep(0.02)
            start = self.frames()
        while self.frames() < start + count:
            if time.monotonic() > deadline:
                raise AssertionError("the launcher drew no %d frames in %d s" % (count, timeout))
            time.sleep(0.02)

    def drag(self, source, target):
        """Press on source, move in small relative steps (absolute warps while
        the button is held reach the window only with the release), release on
        target. The window takes all queued events in one frame and sees only
        where the pointer ends, so the press and each step wait for frames of
        their own: counted, not timed, since frames come slowly on a busy host."""
        env = dict(self.env)
        found = subprocess.run(["xdotool", "search", "--sync", "--name", " - Launcher$"], env=env,
                               capture_output=True, text=True, timeout=30)
        window = found.stdout.split()[0]
        geo = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=env, capture_output=True,
                             text=True, timeout=30).stdout
        values = dict(line.split("=", 1) for line in geo.split())
        x0, y0 = int(values["X"]), int(values["Y"])

        def xdo(*args, frames=2):
            subprocess.run(["xdotool"] + [str(a) for a in args], env=env, check=True, timeout=30)
            self.wait_frames(frames)

        xdo("mousemove", x0 + source[0], y0 + source[1], frames=4)
        xdo("mousedown", 1, frames=4)
        steps = 10
        dx, dy = (target[0] - source[0]) // steps, (target[1] - source[1]) // steps
        for _ in range(steps):
            xdo("mousemove_relative", "--", dx, dy)
        self.wait_frames(3)
        xdo("mouseup", 1)

    def test_guest_missing_two_mods_downloads_all(self):
        shot = self.shot("guest_download_all.png")
        out, err = self.run_host("guest missing mods", ["view:lobby", "wait:4"] + click(FOOTER_MODS, 6) +
                                 ["shot:" + shot] + click(DOWNLOAD_ALL, 4))
        calls = self.calls(out)
        self.assertIn("lobby_mod_at(2)", calls, out)
        self.assertIn("download_all_mods()", calls, out)
        self.assertTrue(png(shot), err)


class Scenarios(NetplayCase):
    def test_match_offer_is_accepted(self):
        shot = self.shot("match_found.png")
        out, err = self.run_host("automatch offer", ["view:netplay", "wait:6", "shot:" + shot] +
                                 click(MATCH_ACCEPT, 6) + ["shot:" + self.shot("match_accepted.png")])
        calls = self.calls(out)
        self.assertIn("automatch_match()", calls, err)
        self.assertIn("answer_match(1)", calls, out)
        self.assertTrue(png(shot), err)

    def test_errors_reach_the_status_line(self):
        shot = self.shot("errors.png")
        out, err = self.run_host("errors", ["view:netplay", "wait:4"] + click(LOBBY_JOIN_UNDER_STATUS, 6) + ["shot:" + shot])
        calls = self.calls(out)
        self.assertIn("error_code()", calls, out)
        self.assertIn("clear_error()", calls, out)
        self.assertTrue(any(c.startswith("join_lobby(srv-1, , ") for c in calls), out)
        self.assertTrue(png(shot), err)

    def test_waiting_sign_in_can_be_restarted(self):
        # The online card stays disabled for five seconds of a saved sign-in
        # being checked; the sign-in page offers a retry after ten more.
        shot = self.shot("sign_in_retry.png")
        out, err = self.run_host("sign-in waiting", ["view:netplay_mode", "wait:30", "shot:" + self.shot("chooser.png"),
                                                     "wait:330"] + click(ONLINE_CARD, 700) + ["shot:" + shot] +
                                 click(RETRY_SIGN_IN, 4))
        calls = self.calls(out)
        self.assertIn("begin_sign_in()", calls, out)
        self.assertTrue(png(shot), err)


if __name__ == "__main__":
    case = sys.argv.pop(1)
    unittest.main(defaultTest=case, verbosity=2)
