#!/usr/bin/env python3
"""Soak run of the game window: the demo disk for N minutes with the control
port pinged, printing the window's resident memory (RSS) as it goes and at the
start, the middle and the end.

    tools/soak.py [--exe build/release/tarvoline] [--minutes 60] [--sample 60]
                  [--ping 5] [--port 4391] [--xvfb]

The program is copied with its demo/ and assets/ folders into a scratch folder
(removed afterwards), so its config.ini and saves land there. The window runs
on SDL's dummy video driver, or under a fresh Xvfb with --xvfb, with the dummy
audio driver and without the launcher. Each ping opens a connection, sends one
ping and closes, so the port's accept and close paths run all along while the
window is idle between them. A run that does not answer a ping, or ends early,
is reported and exits 1.
"""
import argparse
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1


def ping(port, timeout=5.0):
    """The window's frame counter, or None when the port does not answer."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            s.sendall(b'{"cmd":"ping","id":1}\n')
            data = b""
            while not data.endswith(b"\n"):
                chunk = s.recv(4096)
                if not chunk:
                    break
                data += chunk
    except OSError:
        return None
    text = data.decode(errors="replace")
    if '"ok":true' not in text or '"frame":' not in text:
        return None
    return int(text.split('"frame":')[1].split("}")[0].split(",")[0])


def quit_window(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
            s.sendall(b'{"cmd":"quit","id":2}\n')
            s.recv(4096)
    except OSError:
        pass


def start_xvfb():
    for n in range(90, 140):
        if os.path.exists("/tmp/.X%d-lock" % n):
            continue
        proc = subprocess.Popen(["Xvfb", ":%d" % n, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.0)
        if proc.poll() is None:
            return proc, ":%d" % n
    sys.exit("soak: no free X display for Xvfb")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--exe", default="build/release/tarvoline", help="the program (its demo/ and assets/ beside it)")
    ap.add_argument("--minutes", type=float, default=60.0, help="length of the run (60)")
    ap.add_argument("--sample", type=float, default=60.0, help="seconds between RSS lines (60)")
    ap.add_argument("--ping", type=float, default=5.0, help="seconds between pings (5)")
    ap.add_argument("--port", type=int, default=4391, help="control port (4391)")
    ap.add_argument("--xvfb", action="store_true", help="run under a fresh Xvfb instead of the dummy video driver")
    args = ap.parse_args()

    exe = os.path.abspath(args.exe)
    here = os.path.dirname(exe)
    if not os.path.isfile(os.path.join(here, "demo", "demo.fds")):
        sys.exit("soak: no demo/demo.fds beside %s" % exe)
    scratch = tempfile.mkdtemp(prefix="tarvoline-soak-")
    xvfb = None
    proc = None
    try:
        prog = os.path.join(scratch, "tarvoline")
        shutil.copy2(exe, prog)
        for folder in ("demo", "assets"):
            if os.path.isdir(os.path.join(here, folder)):
                shutil.copytree(os.path.join(here, folder), os.path.join(scratch, folder))
        env = dict(os.environ, SDL_AUDIODRIVER="dummy", TARVOLINE_NO_LAUNCHER="1")
        env.pop("TARVOLINE_CYC_TCP", None)
        if args.xvfb:
            xvfb, env["DISPLAY"] = start_xvfb()
            env.pop("SDL_VIDEODRIVER", None)
            env["LIBGL_ALWAYS_SOFTWARE"] = "1"
        else:
            env["SDL_VIDEODRIVER"] = "dummy"
        log = open(os.path.join(scratch, "window.log"), "w")
        proc = subprocess.Popen([prog, "demo/demo.fds", "--fds-bios", "demo/open_bios.rom", "--tcp", str(args.port)],
                                cwd=scratch, env=env, stdout=log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 30
        frame = None
        while frame is None and time.monotonic() < deadline and proc.poll() is None:
            time.sleep(0.2)
            frame = ping(args.port)
        if frame is None:
            raise RuntimeError("the window never answered a ping")

        t0 = time.monotonic()
        total = args.minutes * 60.0
        samples = []          # (seconds, rss kB, frame)
        next_sample = 0.0
        next_ping = args.ping   # the start-up ping's close is still being noticed
        failed_pings = 0
        pings = 0
        print("soak: %s, %.1f minutes, pid %d, %s video" % (exe, args.minutes, proc.pid,
                                                          "Xvfb" if args.xvfb else "dummy"), flush=True)
        print("%8s %10s %9s" % ("minute", "RSS kB", "frame"), flush=True)
        while True:
            now = time.monotonic() - t0
            if proc.poll() is not None:
                raise RuntimeError("the window ended early (exit %d) at %.1f min" % (proc.returncode, now / 60))
            if now >= next_ping:
                f = ping(args.port)
                pings += 1
                if f is None:
                    failed_pings += 1
                else:
                    frame = f
                next_ping += args.ping
            if now >= next_sample or now >= total:
                samples.append((now, rss_kb(proc.pid), frame))
                print("%8.1f %10d %9d" % (now / 60, samples[-1][1], frame), flush=True)
                next_sample += args.sample
                if now >= total:
                    break
            time.sleep(max(0.0, min(next_ping, next_sample, total) - (time.monotonic() - t0)))

        mid = min(samples, key=lambda s: abs(s[0] - samples[-1][0] / 2))
        print("start  %.1f min: %d kB" % (samples[0][0] / 60, samples[0][1]))
        print("middle %.1f min: %d kB" % (mid[0] / 60, mid[1]))
        print("end    %.1f min: %d kB" % (samples[-1][0] / 60, samples[-1][1]))
        span = (samples[-1][0] - mid[0]) / 60
        if span > 0:
            print("second half: %+.1f kB a minute" % ((samples[-1][1] - mid[1]) / span))
        print("pings: %d, unanswered: %d; frames: %d" % (pings, failed_pings, frame))
        return 1 if failed_pings else 0
    except RuntimeError as e:
        print("soak: %s" % e, file=sys.stderr)
        return 1
    finally:
        if proc is not None and proc.poll() is None:
            quit_window(args.port)
            try:
                proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        if xvfb is not None:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
