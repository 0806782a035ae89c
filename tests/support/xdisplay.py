"""An Xvfb display for the window tests: started on a free display number
(-displayfd), closed by the test."""
import os
import subprocess
import time


class XDisplay:
    def __init__(self, size="1024x768x24", dpi=96):
        """dpi: the pixel density the screen states, through its size in
        millimetres. 96 is a display at 100 %, where the launcher's UI scale is 1;
        Xvfb's own default, 100, would give 1.04."""
        r, w = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", size, "-dpi", str(dpi), "-nolisten",
                                      "tcp", "-noreset"], pass_fds=(w,), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(r, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(r)
        self.name = ":" + number.decode().strip()

    def close(self):
        self.proc.terminate()
        self.proc.wait(10)


def find_window(env, name, timeout=30):
    """The id of the first visible window whose title matches name. A search
    can fail outright when a window goes away while it looks (SDL makes and
    drops a window while it starts), so it is asked again until the timeout."""
    deadline = time.monotonic() + timeout
    while True:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], env=env,
                               capture_output=True, text=True, timeout=timeout)
        if found.stdout.split():
            return found.stdout.split()[0]
        if time.monotonic() > deadline:
            raise RuntimeError("no visible window named %r: %s" % (name, found.stderr.strip()))
        time.sleep(0.1)


def find_box(env, name, proc, timeout=60):
    """The id of the window named name, while proc runs. SDL's X11 message box
    is found in the X server's window tree, which xdotool's search does not see."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and proc.poll() is None:
        tree = subprocess.run(["xwininfo", "-root", "-tree"], env=env, capture_output=True, text=True).stdout
        for line in tree.splitlines():
            words = line.split()
            if words and '"%s"' % name in line:
                return words[0]
        time.sleep(0.1)
    raise AssertionError("no box named %r (exit %s)" % (name, proc.poll()))
