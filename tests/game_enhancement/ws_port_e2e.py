#!/usr/bin/env python3
"""The widescreen commands through the control port of the running window
(SDL's dummy drivers): the stand-in game with --widescreen 16:9 and a real
loopback client. Every reply line must parse as JSON.

Environment: those of tests/window/ctl_e2e.py, plus TARVOLINE_WS_EXE, WS_GAME.
"""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window"))
import ctl_e2e  # noqa: E402  (Program, Client, dummy_env)

WS_EXE = os.environ["TARVOLINE_WS_EXE"]
WS_GAME = os.environ["WS_GAME"]
POKE_ERROR = "kqz_ws_poke: addr (RAM or PRG RAM), value 0-255"


class Widescreen(ctl_e2e.ProgramCase):
    def test_commands(self):
        program, c = self.start([WS_GAME, "--fds-bios", ctl_e2e.FDS_BIOS, "--widescreen", "16:9"], exe=WS_EXE,
                                env=ctl_e2e.dummy_env(TARVOLINE_NO_LAUNCHER="1"))
        for _ in range(600):
            if c.ram(0x0301) == b"\xa5":
                break
            c.wait_frames(1)
        self.assertEqual(c.ram(0x0301), b"\xa5", "the stand-in game did not start")
        c.wait_frames(4)
        names = str(c.ok("help"))
        for name in ("kqz_ws_state", "kqz_ws_seam", "kqz_ws_poke", "kqz_ws_enemies", "kqz_ws_flag"):
            self.assertIn(name, names)

        state = c.ok("kqz_ws_state")
        self.assertEqual((state["enabled"], state["valid"], state["render_width"]), (1, 1, 426))
        self.assertEqual((state["decoded_columns"], state["mismatched_columns"], state["area_end"]), (512, 0, 1536))
        seam = c.ok("kqz_ws_seam")
        self.assertEqual((seam["samples"], seam["offset_errors"][4]), (6144, 0))
        enemies = c.ok("kqz_ws_enemies")
        self.assertEqual((enemies["enabled"], enemies["authored"]), (1, 2))
        self.assertEqual(enemies["enemies"][0]["spawn_x"], 832)
        self.assertEqual(c.ok("kqz_ws_flag")["world_x"], 1112)

        table = [
            (dict(addr=1024, value=7), None),
            (dict(addr=0x7000, value=255), None),
            (dict(addr=8192, value=1), POKE_ERROR),
            (dict(addr=0x10400, value=9), POKE_ERROR),
            (dict(addr=1024, value=256), POKE_ERROR),
            (dict(value=1), POKE_ERROR),
        ]
        for members, err in table:
            reply = c.ask("kqz_ws_poke", **members)
            self.assertEqual((reply["ok"], reply.get("err")), (err is None, err), members)
        self.assertEqual(c.ram(1024), b"\x07")
        self.assertEqual(c.ram(0x7000), b"\xff")
        c.ok("quit")
        self.assertEqual(program.finish()[0], 0)


if __name__ == "__main__":
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(Widescreen)
    sys.exit(0 if unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful() else 1)
