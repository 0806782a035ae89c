"""The launcher's frame counter, as its script's frames: command writes it to a file."""
import time


def frame_count(frame_file):
    """The frames the launcher has begun since its script's frames: command, or -1."""
    try:
        with open(frame_file) as f:
            return int(f.read())
    except (OSError, ValueError):   # not written yet, or caught mid-write
        return -1


def wait_frames(frame_file, count, timeout=60):
    """Until the launcher has begun `count` frames after now (or after its first count, if none yet)."""
    deadline = time.monotonic() + timeout
    start = frame_count(frame_file)
    while start < 0 and time.monotonic() < deadline:
        time.sleep(0.02)
        start = frame_count(frame_file)
    while frame_count(frame_file) < start + count:
        if time.monotonic() > deadline:
            raise AssertionError("the launcher drew no %d frames in %d s" % (count, timeout))
        time.sleep(0.02)
