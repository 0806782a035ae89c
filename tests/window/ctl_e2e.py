#!/usr/bin/env python3
"""The control port end to end: the program under SDL's dummy drivers, a real
loopback client.

Cases (one per CTest test, named on the command line):
  Commands   a table of request -> reply on the input display cartridge, and the
             side effects: inputs the cartridge saw (RAM $10-$16), PNG files,
             the event ring file, save_state -> play -> load_state, quit.
  Disk       the drive and automation commands on the disk test game.
  Menu       the in-game menu driven through "menu": no frames while it is open,
             the "ui" shot shows it, the volume row writes config.ini, Quit
             needs two presses; the virtual controller's buttons open, move
             and close it; on the disk test game its drive rows eject, choose
             a side and insert.
  Protected  screenshot, ring_dump and save_state never write the image, the
             BIOS, config.ini (also through a hard link or an escaped name), a
             save, the mods folder, rom.cfg or the quick-save state; a missing
             folder, a folder and a FIFO are refused each with its reason, and
             nothing waits on the FIFO.
  Outputs    a screenshot or ring dump that cannot be written whole leaves the
             old file as it was; a save_state sweeps a killed run's temporary.
  Guard      a client that speaks HTTP is closed before anything runs.
  Flood      a client that floods and one that never reads leave frames running.
  Rate       the frame rate with no client, against the rate under an idle
             client (a second one is told "busy"), a client that never reads
             and reconnects at once, and a flood of expensive commands.
  Port       --tcp, TARVOLINE_CYC_TCP and debug.ini choose the port; bad ports.

Environment: TARVOLINE_EXE, TARVOLINE_FDS_EXE, WINDOW_INPUT_ROM, FDS_GAME, FDS_BIOS.
"""
import errno
import json
import os
import resource
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib

EXE = os.environ["TARVOLINE_EXE"]
FDS_EXE = os.environ["TARVOLINE_FDS_EXE"]
INPUT_ROM = os.environ["WINDOW_INPUT_ROM"]
FDS_GAME = os.environ["FDS_GAME"]
FDS_BIOS = os.environ["FDS_BIOS"]

PAD_A = 0x80


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def dummy_env(**extra):
    env = dict(os.environ)
    env.pop("TARVOLINE_CYC_TCP", None)
    env.update({"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"})
    env.update(extra)
    return env


def read_png(path):
    """Width, height and RGB rows of an 8-bit RGB PNG without interlace (filter 0 rows)."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat, width, height = 8, b"", 0, 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert (depth, colour) == (8, 2)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = 1 + 3 * width
    assert len(raw) == stride * height
    return width, height, [raw[y * stride + 1:(y + 1) * stride] for y in range(height)]


def brightness(rows, x, y):
    r, g, b = rows[y][3 * x:3 * x + 3]
    return (r + g + b) // 3


class Program:
    """The program with its control port; stdout and stderr collected."""

    def __init__(self, args, exe=EXE, env=None, port=None, cwd=None, exit_after=36000, preexec_fn=None):
        self.port = port if port is not None else free_port()
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.config = os.path.join(self.dir, "config.ini")
        # --hidden: without a focused window SDL drops controller input unless told to keep it.
        cmd = [exe] + args + ["--hidden", "--config", self.config, "--exit-after", str(exit_after)]
        if port is None:
            cmd += ["--tcp", str(self.port)]
        self.proc = subprocess.Popen(cmd, env=env or dummy_env(), cwd=cwd or self.dir, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, preexec_fn=preexec_fn)

    def connect(self, timeout=60):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise AssertionError("the program ended: " + self.proc.stderr.read())
            try:
                return Client(self.port)
            except OSError:
                time.sleep(0.05)
        raise AssertionError("no control port on %d" % self.port)

    def connect_served(self, timeout=60):
        """A client the port serves: one told "busy" while another is served tries again."""
        deadline = time.time() + timeout
        while True:
            client = self.connect()
            reply = client.ask("ping")
            if reply["ok"]:
                return client
            client.close()
            assert reply["err"].startswith("busy") and time.time() < deadline, reply
            time.sleep(0.05)

    def finish(self, timeout=30):
        out, err = self.proc.communicate(timeout=timeout)
        return self.proc.returncode, out, err

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.communicate()
        self.tmp.cleanup()


class Client:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=120)
        self.pending = b""

    def send(self, data):
        self.sock.sendall(data.encode() if isinstance(data, str) else data)

    def line(self):
        while b"\n" not in self.pending:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError("closed")
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        return json.loads(line)

    def ask(self, cmd, **members):
        request = dict(cmd=cmd, **members)
        self.send(json.dumps(request) + "\n")
        return self.line()

    def ok(self, cmd, **members):
        reply = self.ask(cmd, **members)
        assert reply["ok"], (cmd, members, reply)
        return reply

    def ram(self, addr, length=1):
        return bytes.fromhex(self.ok("read_ram", addr=addr, len=length)["hex"])

    def wait_frames(self, count, timeout=60):
        start = self.ok("ping")["frame"]
        deadline = time.time() + timeout
        while self.ok("ping")["frame"] < start + count:
            assert time.time() < deadline, "frames stopped at %d" % start
            time.sleep(0.005)

    def until_closed(self, timeout=60):
        """What the peer sent before it closed, or None when it did not close."""
        self.sock.settimeout(timeout)
        said = self.pending
        try:
            while True:
                chunk = self.sock.recv(65536)
                if not chunk:
                    return said
                said += chunk
        except ConnectionResetError:
            return said
        except socket.timeout:
            return None

    def close(self):
        self.sock.close()


class ProgramCase(unittest.TestCase):
    def start(self, args, **kw):
        program = Program(args, **kw)
        self.addCleanup(program.close)
        client = program.connect()
        self.addCleanup(client.close)
        return program, client


WINDOW_SIZE_ERROR = "window_size: w 256..3840, h 240..2160"
WINDOW_COMMANDS = ["ping", "zapper", "state", "key", "pad", "action", "disk", "menu", "hle", "screenshot", "read_ram",
                   "ring_dump", "save_state", "load_state", "video", "window_size", "mod_stats", "quit", "help"]


class Commands(ProgramCase):
    def test_requests_and_replies(self):
        program, c = self.start([INPUT_ROM])
        # request line -> the reply members that must hold (err for a refusal)
        table = [
            ('{"cmd":"ping","id":"7"}', {"id": 7, "ok": True}),
            ('{"cmd":"ping","id":0x10}', {"id": 16, "ok": True}),
            ("ping", {"id": 0, "ok": True}),
            ('{"cmd":"nope","id":3}', {"id": 3, "err": "unknown command (try help)"}),
            ('{"cmd":"state"}', {"fds": False, "side": -1, "sides": 0, "motor": False, "writing": False,
                                 "menu_open": False, "hle": "", "disk_save": "", "disk_binding": "D / LB",
                                 "picture": [256, 240], "dev_ui": False, "vormel_ui": True, "native": True,
                                 "toast": {"visible": False, "title": "", "body": ""}, "pads": []}),
            ('{"cmd":"zapper","x":3}', {"err": "no Zapper attached"}),
            ('{"cmd":"key"}', {"err": 'key: name must be an SDL key name ("D", "Return", "Escape", "F1")'}),
            ('{"cmd":"key","name":"NoSuchKey"}', {"err": 'key: name must be an SDL key name ("D", "Return", "Escape", "F1")'}),
            ('{"cmd":"pad"}', {"err": 'pad: buttons is SDL controller button names joined by + ("leftshoulder", "a+start")'}),
            ('{"cmd":"pad","buttons":"leftx+"}', {"err": "pad: unknown button names"}),
            ('{"cmd":"pad","buttons":"a+kazoo"}', {"err": "pad: unknown button names"}),
            ('{"cmd":"action"}', {"err": "action: name"}),
            ('{"cmd":"action","name":"a","player":3}',
             {"err": "action: a shortcut (disk, menu, fast_forward, screenshot, fullscreen) or a button (a ... right)"}),
            ('{"cmd":"action","name":"jump"}',
             {"err": "action: a shortcut (disk, menu, fast_forward, screenshot, fullscreen) or a button (a ... right)"}),
            ('{"cmd":"disk","do":"eject"}', {"err": "disk: not a disk program"}),
            ('{"cmd":"menu","open":true,"nav":"sideways"}',
             {"err": "menu: nav is toggle, back, up, down, left, right or accept"}),
            ('{"cmd":"state"}', {"menu_open": True}),   # the open change before a bad nav stays made
            ('{"cmd":"menu","nav":"toggle"}', {"open": False}),
            ('{"cmd":"hle","axis":"auto-swap"}', {"err": "hle: axis (auto-swap, fast-load, ...) and value (on, off, default)"}),
            ('{"cmd":"hle","axis":"turbo","value":"on"}', {"err": "hle: unknown axis"}),
            ('{"cmd":"screenshot"}', {"err": "screenshot: path"}),
            ('{"cmd":"screenshot","path":"x.png","layer":"hud"}',
             {"err": "screenshot: layer is picture (the game alone) or ui (what the window presents)"}),
            ('{"cmd":"read_ram","addr":65535,"len":1}', {"hex": lambda h: len(h) == 2}),
            ('{"cmd":"read_ram","addr":65535,"len":2}', {"err": "read_ram: addr, len (<= 4096)"}),
            ('{"cmd":"read_ram","addr":0,"len":0}', {"err": "read_ram: addr, len (<= 4096)"}),
            ('{"cmd":"read_ram","addr":0,"len":4097}', {"err": "read_ram: addr, len (<= 4096)"}),
            ('{"cmd":"read_ram","addr":-1}', {"err": "read_ram: addr, len (<= 4096)"}),
            ('{"cmd":"read_ram","addr":"0x2000","len":2}', {"hex": "0000"}),   # registers read as 0
            ('{"cmd":"ring_dump"}', {"err": "ring_dump: path [first, last]"}),
            ('{"cmd":"save_state"}', {"err": "save_state: path"}),
            ('{"cmd":"load_state"}', {"err": "load_state: path"}),
            ('{"cmd":"load_state","path":"missing.state"}', {"err": "no save state there"}),
            ('{"cmd":"video","mode":"wide"}', {"err": "video: mode is stock, 16:9, 21:9, 32:9 or fit"}),
            ('{"cmd":"video","mode":"16x9"}', {"mode": "16:9", "compositor": False}),
            ('{"cmd":"video","mode":"4-3"}', {"mode": "stock"}),
            ('{"cmd":"window_size","w":63,"h":480}', {"err": WINDOW_SIZE_ERROR}),
            ('{"cmd":"window_size","w":640}', {"err": WINDOW_SIZE_ERROR}),
            ('{"cmd":"window_size","w":8192,"h":8192}', {"err": WINDOW_SIZE_ERROR}),   # a 200 MB "ui" shot
            ('{"cmd":"window_size","w":100,"h":100}', {"err": WINDOW_SIZE_ERROR}),     # below the window's minimum
            ('{"cmd":"window_size","w":256,"h":239}', {"err": WINDOW_SIZE_ERROR}),
            ('{"cmd":"window_size","w":256,"h":240}', {"size": [256, 240]}),
            ('{"cmd":"mod_stats"}', {"hook_sites": 0, "armed": False, "calls": 0, "call_failures": 0}),
        ]
        for request, want in table:
            c.send(request + "\n")
            reply = c.line()
            for key, value in want.items():
                if key == "err":
                    self.assertEqual(reply.get("ok"), False, (request, reply))
                if callable(value):
                    self.assertTrue(value(reply.get(key)), (request, reply))
                else:
                    self.assertEqual(reply.get(key), value, (request, reply))
            if "err" not in want:
                self.assertTrue(reply["ok"], (request, reply))

        self.assertEqual([e["name"] for e in c.ok("help")["commands"]], WINDOW_COMMANDS)
        c.ok("video", mode="16:9")
        c.wait_frames(2)   # widths change at a frame boundary
        wide = c.ok("video")
        self.assertGreater(wide["width"], 256)
        self.assertEqual(wide["native_x0"], (wide["width"] - 256) // 2)
        c.ok("video", mode="stock")
        c.wait_frames(2)
        self.assertEqual((c.ok("video")["width"], c.ok("state")["picture"]), (256, [256, 240]))

        # A line split over packets and two requests in one packet.
        c.send('{"cmd":"ping",')
        time.sleep(0.1)
        c.send('"id":41}\r\n{"cmd":"ping","id":42}\n')
        self.assertEqual((c.line()["id"], c.line()["id"]), (41, 42))

        # Holds reach the game for exactly the frames asked for (counter at $16).
        before = c.ram(0x16)[0]
        c.ok("key", name="Z", frames=1)
        c.wait_frames(4)
        self.assertEqual(c.ram(0x16)[0], (before + 1) & 0xFF)
        self.assertEqual(c.ram(0x12)[0] & PAD_A, PAD_A)
        c.ok("action", name="a", frames=5)
        c.wait_frames(8)
        self.assertEqual(c.ram(0x16)[0], (before + 6) & 0xFF)
        # Already held: the second request only extends the hold (2 then 4
        # frames: 4 in all, not 6). On a slow build the frame budget may run
        # it a frame after the first, which holds for 5.
        c.send('{"cmd":"key","name":"Z","frames":2}\n{"cmd":"key","name":"Z","frames":4}\n')
        self.assertTrue(c.line()["ok"] and c.line()["ok"])
        c.wait_frames(8)
        self.assertIn(c.ram(0x16)[0], ((before + 10) & 0xFF, (before + 11) & 0xFF))

        # The virtual controller is player 2's; the state lists it.
        c.ok("pad", buttons="a+start", frames=600)
        c.wait_frames(3)
        self.assertEqual(c.ram(0x11)[0], 0x80 | 0x10)
        pads = c.ok("state")["pads"]
        self.assertEqual(len(pads), 1)
        self.assertEqual(pads[0]["buttons"], (1 << 0) | (1 << 6))   # SDL's A and Start

        # Screenshots: the game picture at its size, the window at the output's.
        c.ok("action", name="a", frames=600)
        c.wait_frames(3)
        shot = c.ok("screenshot", path="picture.png")
        self.assertEqual(shot["size"], [256, 240])
        width, height, rows = read_png(os.path.join(program.dir, "picture.png"))
        self.assertEqual((width, height), (256, 240))
        self.assertGreater(brightness(rows, 40, 70), 200)   # A held: white square
        self.assertLess(brightness(rows, 64, 70), 120)      # B not held
        ui = c.ok("screenshot", path=os.path.join(program.dir, "window.png"), layer="ui")
        width, height, rows = read_png(ui["path"])
        self.assertEqual([width, height], ui["size"])
        self.assertEqual(ui["size"], c.ok("video")["drawable"])
        self.assertGreater(brightness(rows, 40 * width // 256, 70 * height // 240), 200)
        failed = c.ask("screenshot", path=os.path.join(program.dir, "no", "such", "dir.png"), layer="ui")
        self.assertEqual((failed["ok"], failed["err"]), (False, "cannot write the file: no such folder"))
        failed = c.ask("screenshot", path=os.path.join(program.dir, "no", "such", "dir.png"))
        self.assertEqual((failed["ok"], failed["err"]), (False, "cannot write the file: no such folder"))

        # A second "ui" request waits until the first is answered: both are, in order.
        c.send('{"cmd":"screenshot","id":1,"layer":"ui","path":"one.png"}\n'
               '{"cmd":"screenshot","id":2,"layer":"ui","path":"two.png"}\n')
        first, second = c.line(), c.line()
        self.assertEqual((first["id"], first["ok"], second["id"], second["ok"]), (1, True, 2, True))
        self.assertTrue(os.path.exists(os.path.join(program.dir, "one.png")))

        # The event ring to a file.
        c.ok("ring_dump", path="ring.txt", first=0, last=-1)
        self.assertTrue(open(os.path.join(program.dir, "ring.txt")).read().startswith("# cyc event ring:"))

        # save_state -> play -> load_state -> the same RAM, the same frame. The
        # machine waits while the menu is open, so the reads see the state.
        stale = os.path.join(program.dir, "s.state.tmp-4194303-0")   # a killed run's temporary
        with open(stale, "wb") as f:
            f.write(b"half")
        c.ok("menu", open=True)
        ram_saved = c.ok("read_ram", addr=0, len=2048)
        saved = c.ok("save_state", path="s.state")
        self.assertFalse(os.path.exists(stale))   # swept by the save to that path
        c.ok("menu", open=False)
        c.ok("action", name="b", frames=30)
        c.wait_frames(40)
        self.assertNotEqual(bytes.fromhex(c.ok("read_ram", addr=0, len=2048)["hex"]), bytes.fromhex(ram_saved["hex"]))
        c.ok("menu", open=True)
        loaded = c.ok("load_state", path="s.state")
        ram_loaded = c.ok("read_ram", addr=0, len=2048)
        c.ok("menu", open=False)
        self.assertEqual(loaded["frame"], saved["frame"])
        self.assertEqual(ram_loaded["hex"], ram_saved["hex"])

        self.assertEqual(c.ok("window_size", w=640, h=480)["size"], [640, 480])
        for _ in range(60):   # the output follows once the window's size event is handled
            if c.ok("video")["drawable"] == [640, 480]:
                break
            c.wait_frames(1)
        self.assertEqual(c.ok("video")["drawable"], [640, 480])

        self.assertEqual(c.ask("quit", id=9), {"id": 9, "ok": True})
        rc, out, err = program.finish()
        self.assertEqual(rc, 0, err)

    def test_zapper(self):
        program, c = self.start([INPUT_ROM, "--zapper-port", "2"])
        r = c.ok("zapper", x=100, y=50, trigger=True)
        self.assertEqual((r["port"], r["aim"], r["trigger"], r["mouse"]), (2, [100, 50], True, False))
        self.assertEqual((r["picture_width"], r["native_origin"]), (256, 0))
        r = c.ok("zapper", x=-1, trigger=False)
        self.assertEqual((r["aim"][0], r["trigger"]), (-1, False))
        self.assertTrue(c.ok("zapper", mouse=True)["mouse"])


def differing_points(picture, window):
    """Points of a 16x16 grid where the window shot differs from the picture scaled into it."""
    pw, ph, prow = picture
    ww, wh, wrow = window
    count = 0
    for gy in range(16):
        for gx in range(16):
            x, y = (2 * gx + 1) * pw // 32, (2 * gy + 1) * ph // 32
            wx, wy = x * ww // pw + ww // pw // 2, y * wh // ph + wh // ph // 2
            if abs(brightness(prow, x, y) - brightness(wrow, wx, wy)) > 8:
                count += 1
    return count


class Menu(ProgramCase):
    def nav(self, c, *moves):
        for move in moves:
            reply = c.ok("menu", nav=move)
        return reply

    def test_cartridge_menu(self):
        program, c = self.start([INPUT_ROM])
        c.wait_frames(30)   # the cartridge has drawn its picture
        self.assertEqual(c.ok("menu", open=True)["open"], True)
        frame = c.ok("ping")["frame"]
        time.sleep(0.3)
        self.assertEqual(c.ok("ping")["frame"], frame)   # the machine waits while the menu is open

        picture = read_png(os.path.join(program.dir, c.ok("screenshot", path="picture.png")["path"]))
        menu_shot = read_png(c.ok("screenshot", path=os.path.join(program.dir, "menu.png"), layer="ui")["path"])
        self.assertGreater(differing_points(picture, menu_shot), 100)

        # Audio (third category), Volume (second row): 100 -> 95.
        self.nav(c, "down", "down", "accept", "down", "left")
        # System: Quit is its last row; one press only asks again.
        self.nav(c, "back", "down", "accept", "up", "accept")
        self.assertTrue(c.ok("state")["menu_open"])
        self.nav(c, "toggle", "toggle")   # reopening forgets the first press
        self.nav(c, "accept", "up", "accept")
        self.assertTrue(c.ok("state")["menu_open"])

        self.assertEqual(c.ok("menu", open=False)["open"], False)
        c.wait_frames(2)
        plain = read_png(c.ok("screenshot", path=os.path.join(program.dir, "plain.png"), layer="ui")["path"])
        self.assertLess(differing_points(read_png(os.path.join(program.dir, c.ok("screenshot", path="p2.png")["path"])),
                                         plain), 4)

        self.nav(c, "toggle", "accept", "up", "accept")   # System's Quit, first press
        c.send('{"cmd":"menu","nav":"accept"}\n')        # the second ends the window
        self.assertTrue(c.line()["ok"])
        rc, _, err = program.finish()
        self.assertEqual(rc, 0, err)
        self.assertIn("Volume = 95\n", open(program.config).read())
        self.assertFalse(os.path.exists(os.path.join(program.dir, "imgui.ini")))

    def test_controller_buttons(self):
        program, c = self.start([INPUT_ROM])
        c.wait_frames(2)

        # The menu acts on the press alone, so a long hold is still one step; it has to
        # outlast a poll delayed by a loaded machine, or the held state is never seen.
        def tap(button):   # waits until the press was seen and let go
            c.ok("pad", buttons=button, frames=30)
            deadline = time.time() + 60
            for held in (True, False):
                while any(p["buttons"] for p in c.ok("state")["pads"]) != held:
                    self.assertLess(time.time(), deadline, (button, held))
                    time.sleep(0.002)

        tap("rightshoulder")   # the menu shortcut's button
        self.assertTrue(c.ok("state")["menu_open"])
        for button in ("dpdown", "dpdown", "a", "dpdown", "dpleft", "b"):   # Audio, Volume: 100 -> 95, back
            tap(button)
        self.assertTrue(c.ok("state")["menu_open"])
        tap("b")   # back again from the categories closes
        self.assertFalse(c.ok("state")["menu_open"])
        c.ok("quit")
        self.assertEqual(program.finish()[0], 0)
        self.assertIn("Volume = 95\n", open(program.config).read())

    def test_disk_drive_rows(self):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        program, c = self.start([FDS_GAME, "--fds-bios", FDS_BIOS, "--save-file", os.path.join(tmp, "g.fdssave")],
                                exe=FDS_EXE)
        c.wait_frames(2)
        self.assertEqual(c.ok("state")["side"], 0)
        c.ok("menu", open=True)
        self.nav(c, "down", "down", "down", "down", "accept")   # Disk Drive
        self.nav(c, "left")                                     # In the drive: Empty
        self.assertEqual(c.ok("state")["side"], -1)
        self.nav(c, "right", "right")                           # Disk 1 Side A, then Side B
        c.ok("menu", open=False)
        c.wait_frames(40)                                       # the swap inserts after its delay
        self.assertEqual(c.ok("state")["side"], 1)

        c.ok("menu", open=True)
        self.nav(c, "accept", "down", "down", "accept")         # Eject the disk
        self.assertEqual(c.ok("state")["side"], -1)
        self.nav(c, "accept")                                   # Insert Disk 1 Side B
        self.assertEqual(c.ok("state")["side"], 1)
        c.ok("quit")
        self.assertEqual(program.finish()[0], 0)


class Disk(ProgramCase):
    def test_drive_and_automation(self):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        save = os.path.join(tmp, "game.fdssave")
        program, c = self.start([FDS_GAME, "--fds-bios", FDS_BIOS, "--save-file", save], exe=FDS_EXE)
        c.wait_frames(2)
        state = c.ok("state")
        self.assertEqual((state["fds"], state["sides"]), (True, 2))
        table = [
            ({"do": "spin"}, "disk: do is press, choose, eject or insert"),
            ({"do": "insert", "side": 9}, "disk: refused (see the drive state)"),
            ({"do": "choose"}, "disk: refused (see the drive state)"),
        ]
        for members, err in table:
            r = c.ask("disk", **members)
            self.assertEqual((r["ok"], r.get("err")), (False, err), members)
        c.ok("disk", do="eject")
        self.assertEqual(c.ok("state")["side"], -1)
        self.assertFalse(c.ask("disk", do="eject")["ok"])   # nothing in the drive
        c.ok("disk", do="insert", side=1)
        self.assertEqual(c.ok("state")["side"], 1)

        r = c.ok("hle", axis="fast-load", value="on")
        self.assertIn("FAST", r["hle"])
        self.assertEqual(c.ok("state")["hle"], r["hle"])
        self.assertIn("FastLoad = on", open(program.config).read())
        c.ok("hle", axis="fast-load", value="maybe")   # anything else: the game's default
        self.assertIn("FastLoad = default", open(program.config).read())
        c.ok("quit")
        self.assertEqual(program.finish()[0], 0)


OWNED = "a file the program owns"


class Protected(ProgramCase):
    def test_files_the_port_never_writes(self):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        # The program beside its own mods and saves folders.
        exe = os.path.join(tmp, "tarvoline_fds")
        shutil.copy(FDS_EXE, exe)
        game, bios, save = (os.path.join(tmp, n) for n in ("game.fds", "bios.rom", "game.fdssave"))
        shutil.copy(FDS_GAME, game)
        shutil.copy(FDS_BIOS, bios)
        manifest = os.path.join(tmp, "mods", "packages", "p", "1.0.0", "manifest.toml")
        os.makedirs(os.path.dirname(manifest))
        for path in (manifest, os.path.join(tmp, "mods", "state.toml")):
            with open(path, "w") as f:
                f.write("# ours\n")
        program, c = self.start([game, "--fds-bios", bios, "--save-file", save], exe=exe, cwd=tmp)
        c.wait_frames(2)
        rom_cfg = os.path.join(program.dir, "rom.cfg")
        with open(rom_cfg, "w") as f:
            f.write(game + "\n")
        os.link(program.config, os.path.join(tmp, "config-link.ini"))
        os.mkfifo(os.path.join(tmp, "fifo"))
        owned = [game, bios, save, program.config, "./game.fds", os.path.join(tmp, "x", "..", "bios.rom"),
                 os.path.join(tmp, "config-link.ini"), manifest, os.path.join(tmp, "mods", "state.toml"),
                 os.path.join(tmp, "mods", "new.png"), os.path.join(tmp, "mods"), rom_cfg,
                 os.path.join(tmp, "saves", "game.state")]
        # path -> the reason every writing command gives
        table = [(path, OWNED) for path in owned] + [
            (os.path.join(tmp, "no", "such.png"), "no such folder"),
            (os.path.join(tmp, "saves"), "a folder"),
            (os.path.join(tmp, "fifo"), "not a regular file"),
        ]
        before = {p: open(p, "rb").read() for p in (game, bios, program.config, manifest, rom_cfg)}
        for path, reason in table:
            for cmd, what in (("screenshot", "cannot write the file"), ("ring_dump", "cannot write the file"),
                              ("save_state", "cannot write the save state file")):
                started = time.time()
                r = c.ask(cmd, path=path)
                self.assertEqual((r["ok"], r.get("err")), (False, what + ": " + reason), (cmd, path))
                self.assertLess(time.time() - started, 5, (cmd, path))   # nothing waits on the FIFO
            r = c.ask("screenshot", path=path, layer="ui")
            self.assertEqual((r["ok"], r.get("err")), (False, "cannot write the file: " + reason), path)
        # An escaped name is the name it stands for.
        escaped = json.dumps(program.config).replace("config", "conf\\u0069g")
        c.send('{"cmd":"screenshot","path":%s}\n' % escaped)
        self.assertEqual(c.line().get("err"), "cannot write the file: " + OWNED)
        r = c.ask("load_state", path=os.path.join(tmp, "fifo"))
        self.assertEqual(r.get("err"), "cannot read the save state file: not a regular file")
        for path, data in before.items():
            self.assertEqual(open(path, "rb").read(), data, path)
        self.assertEqual(open(os.path.join(tmp, "mods", "state.toml")).read(), "# ours\n")
        self.assertFalse(os.path.exists(save))   # the disk save is written only by the game's own writes
        self.assertFalse(os.path.exists(os.path.join(tmp, "mods", "new.png")))
        self.assertTrue(stat.S_ISFIFO(os.stat(os.path.join(tmp, "fifo")).st_mode))
        c.ok("screenshot", path=os.path.join(tmp, "fine.png"))   # other files are written
        c.ok("quit")
        program.finish()


def limit_file_size():
    """In the child: writes past 150 KB fail with EFBIG instead of raising SIGXFSZ."""
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (150 * 1024, 150 * 1024))


class Outputs(ProgramCase):
    def test_a_failed_write_keeps_the_old_file(self):
        program, c = self.start([INPUT_ROM], preexec_fn=limit_file_size)
        old = os.path.join(program.dir, "shot.png")
        with open(old, "wb") as f:
            f.write(b"the old picture")
        r = c.ask("screenshot", path=old)   # 180 KB of picture: past the limit
        self.assertEqual((r["ok"], r.get("err")), (False, "cannot write the file: " + os.strerror(errno.EFBIG)))
        self.assertEqual(open(old, "rb").read(), b"the old picture")
        self.assertEqual([n for n in os.listdir(program.dir) if ".tmp" in n], [])
        c.ok("quit")
        program.finish()

    def test_f12_says_whether_the_screenshot_was_written(self):
        # The working folder's shot takes 180 KB: under the size limit it fails.
        for limit, title, body in ((None, "SCREENSHOT SAVED", "cyc_shot_0000.png"),
                                   (limit_file_size, "SCREENSHOT NOT SAVED",
                                    "cannot write cyc_shot_0000.png: " + os.strerror(errno.EFBIG))):
            with self.subTest(title):
                program, c = self.start([INPUT_ROM], preexec_fn=limit)
                c.ok("action", name="screenshot", frames=1)
                c.wait_frames(3)
                self.assertEqual(c.ok("state")["toast"], {"visible": True, "title": title, "body": body})
                self.assertEqual(os.path.exists(os.path.join(program.dir, "cyc_shot_0000.png")), limit is None)
                c.ok("quit")
                program.finish()


class Guard(ProgramCase):
    def test_http_clients_are_closed_before_anything_runs(self):
        program, c = self.start([INPUT_ROM])
        c.close()
        requests = [
            b'POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n\r\n{"cmd":"quit"}\n',
            b'GET /?{"cmd":"quit"} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n',
            b'Origin: http://page.test\n{"cmd":"quit"}\n',
            b'PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n{"cmd":"quit"}\n',
            b'GET /\r\n{"cmd":"quit"}\n',
        ]
        for request in requests:
            while True:   # until the port has let the first client go and serves this one
                web = Client(program.port)
                web.send(request)
                said = web.until_closed()
                web.close()
                self.assertIsNotNone(said, request)
                if b"busy" not in said:
                    break
                time.sleep(0.05)
        tool = program.connect_served()
        self.addCleanup(tool.close)
        frame = tool.ok("ping")["frame"]
        tool.wait_frames(2)
        self.assertIsNone(program.proc.poll())
        self.assertGreater(tool.ok("ping")["frame"], frame)
        tool.ok("quit")
        rc, out, err = program.finish()
        self.assertEqual(err.count("[cyc tcp] closed a client that sent an HTTP request"), len(requests), err)


class Flood(ProgramCase):
    def test_a_flood_and_a_client_that_never_reads(self):
        program, c = self.start([INPUT_ROM])
        # A flood that reads its replies: frames keep running between polls.
        frames = []
        flood = b'{"cmd":"ping"}\n' * 50000

        def writer():
            c.send(flood)
        thread = threading.Thread(target=writer)
        thread.start()
        for _ in range(50000):
            frames.append(c.line()["frame"])
        thread.join()
        self.assertGreater(frames[-1] - frames[0], 3, "no frame ran during the flood")

        # A client that never reads: its replies fill the socket, it is dropped,
        # and the next client is served with frames still advancing.
        c.close()
        stalled = program.connect_served()
        try:
            stalled.send(b'{"cmd":"read_ram","addr":0,"len":4096}\n' * 4000)
        except OSError:
            pass   # cut before it sent everything
        tool = program.connect_served()
        self.addCleanup(tool.close)
        tool.ok("ping")   # answered once the stalled client is gone
        tool.wait_frames(5)
        stalled.close()
        tool.ok("quit")
        rc, out, err = program.finish()
        self.assertIn("[cyc tcp] client stopped reading; closed", err)


class Rate(unittest.TestCase):
    """Frames per second from the port's first answer to the end of a run of FRAMES frames, or,
    where a client is served, from the frame numbers of its pings against the clock."""
    FRAMES = 150

    def measure(self, hostile):
        program = Program([INPUT_ROM], exit_after=self.FRAMES)
        self.addCleanup(program.close)
        first = program.connect()
        started = time.time()
        stop = threading.Event()
        result = {}
        thread = threading.Thread(target=hostile, args=(program, first, stop, result))
        thread.start()
        try:
            program.proc.wait(timeout=120)
        finally:
            stop.set()
            thread.join()
        rate = result.pop("rate", None) or self.FRAMES / (time.time() - started)
        print("%s: %.1f frames/s %s" % (hostile.__name__, rate, result), file=sys.stderr)
        return rate, result

    @staticmethod
    def alone(program, first, stop, result):
        first.close()

    @staticmethod
    def idle(program, first, stop, result):
        second = Client(program.port)   # the slot is taken: told so at once
        result["second"] = second.line()
        second.close()
        stop.wait()
        first.close()

    @staticmethod
    def never_reading(program, first, stop, result):
        first.close()
        request = b'{"cmd":"read_ram","addr":0,"len":4096}\n' * 256
        result["connections"] = 0
        while not stop.is_set():
            try:
                with socket.create_connection(("127.0.0.1", program.port), timeout=0.2) as sock:
                    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                    result["connections"] += 1
                    while not stop.is_set():   # until the program cuts it
                        try:
                            sock.sendall(request)
                        except socket.timeout:
                            pass
            except OSError:
                pass

    @staticmethod
    def expensive(program, first, stop, result):
        paths = [os.path.join(program.dir, n) for n in ("f.state", "f.png", "f.txt")]
        lines = [{"cmd": "save_state", "path": paths[0]}, {"cmd": "screenshot", "path": paths[1]},
                 {"cmd": "hle", "axis": "auto-swap", "value": "on"}, {"cmd": "ring_dump", "path": paths[2]},
                 {"cmd": "screenshot", "path": paths[1], "layer": "ui"}]
        # A ping after each: its reply's frame number, taken when it ran, against the clock.
        flood = "".join(json.dumps(line) + '\n{"cmd":"ping","id":1}\n' for line in lines).encode() * 40
        result["answered"] = 0
        pings = []

        def reader():
            try:
                while True:
                    reply = first.line()
                    if reply.get("id") == 1:
                        pings.append((time.time(), reply["frame"]))
                    else:
                        result["answered"] += 1
            except (OSError, EOFError, ValueError):
                pass
            if len(pings) > 1 and pings[-1][0] - pings[0][0] > 1:
                result["rate"] = (pings[-1][1] - pings[0][1]) / (pings[-1][0] - pings[0][0])
        thread = threading.Thread(target=reader)
        thread.start()
        try:
            while not stop.is_set():
                first.send(flood)
        except OSError:
            pass
        thread.join()
        first.close()

    def test_sixty_frames_a_second_under_hostile_clients(self):
        alone, _ = self.measure(self.alone)
        rate, result = self.measure(self.idle)
        self.assertEqual(result["second"], {"id": 0, "ok": False, "err": "busy: another client is connected"})
        self.assertGreater(rate, 0.7 * alone)
        rate, result = self.measure(self.never_reading)
        self.assertGreater(result["connections"], 1)   # it was cut and came back
        self.assertGreater(rate, 0.7 * alone)
        rate, result = self.measure(self.expensive)
        self.assertGreaterEqual(result["answered"], 3)
        self.assertGreater(rate, 0.7 * alone)


class Port(unittest.TestCase):
    def run_briefly(self, args, env, exe=EXE):
        with tempfile.TemporaryDirectory() as tmp:
            r = subprocess.run([exe, INPUT_ROM, "--exit-after", "3", "--config", os.path.join(tmp, "config.ini")] + args,
                               env=env, cwd=tmp, capture_output=True, text=True, timeout=60)
            self.assertEqual(r.returncode, 0, r.stderr)
            return r.stdout + r.stderr

    def test_port_choice(self):
        port = free_port()
        out = self.run_briefly([], dummy_env(TARVOLINE_CYC_TCP=str(port)))
        self.assertIn("[cyc tcp] listening on 127.0.0.1:%d\n" % port, out)
        out = self.run_briefly(["--tcp", "0"], dummy_env(TARVOLINE_CYC_TCP=str(port)))   # 0: not given
        self.assertIn("[cyc tcp] listening on 127.0.0.1:%d\n" % port, out)
        out = self.run_briefly(["--tcp", str(port)], dummy_env(TARVOLINE_CYC_TCP="1"))
        self.assertIn("[cyc tcp] listening on 127.0.0.1:%d\n" % port, out)
        for args, env in ((["--tcp", "70000"], None), (["--tcp", "65536"], None), ([], "70000")):
            extra = {"TARVOLINE_CYC_TCP": env} if env else {}
            out = self.run_briefly(args, dummy_env(**extra))
            wanted = args[1] if args else env
            self.assertIn("[cyc tcp] cannot listen on port %s\n" % wanted, out)
            self.assertNotIn("listening", out)
        for args, env in (([], {}), ([], {"TARVOLINE_CYC_TCP": "word"}), (["--tcp", "-1"], {})):
            self.assertNotIn("[cyc tcp]", self.run_briefly(args, dummy_env(**env)))

    def test_debug_ini_beside_the_program(self):
        with tempfile.TemporaryDirectory() as folder:
            exe = os.path.join(folder, "tarvoline")
            shutil.copy(EXE, exe)
            open(os.path.join(folder, "debug.ini"), "w").close()
            out = self.run_briefly([], dummy_env(TARVOLINE_CYC_TCP="word"), exe)
            # Another program may hold 4370; either way debug.ini chose it.
            self.assertTrue("[cyc tcp] listening on 127.0.0.1:4370\n" in out or
                            "[cyc tcp] cannot listen on port 4370\n" in out, out)
            self.assertNotIn("[cyc tcp]", self.run_briefly(["--tcp", "-1"], dummy_env(), exe))


if __name__ == "__main__":
    case = sys.argv.pop(1)
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(globals()[case])
    sys.exit(0 if unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful() else 1)
