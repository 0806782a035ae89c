#!/usr/bin/env python3
"""tools/run.sh with cmake and dpkg-query stood in for: the first start checks
the packages, configures and builds; a later start when nothing changed only
asks the build (which has nothing to do), so the launcher shows at once; a
changed package list or a build folder without its build files brings those
steps back.

Environment: DEMO_TMP (scratch space in the build tree).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True   # nothing written into the source tree
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
TMP = os.environ["DEMO_TMP"]

CMAKE = """#!/bin/sh
echo "cmake $*" >> "$STUB_LOG"
case "$1" in
  -S) mkdir -p "$4" && : > "$4/build.ninja" ;;
  --build) printf '#!/bin/sh\\necho "program $*" >> "$STUB_LOG"\\n' > "$2/tarvoline"; chmod +x "$2/tarvoline" ;;
esac
"""
DPKG_QUERY = """#!/bin/sh
echo "dpkg-query" >> "$STUB_LOG"
printf 'install ok installed'
"""


class RunScript(unittest.TestCase):
    def test_a_second_start_skips_what_is_done(self):
        with tempfile.TemporaryDirectory(dir=TMP) as tmp:
            root = os.path.join(tmp, "checkout")
            os.makedirs(os.path.join(root, "tools"))
            for name in ("run.sh", "deps.sh"):
                shutil.copy2(os.path.join(SOURCE, "tools", name), os.path.join(root, "tools", name))
            stubs = os.path.join(tmp, "bin")
            os.makedirs(stubs)
            for name, text in (("cmake", CMAKE), ("dpkg-query", DPKG_QUERY)):
                with open(os.path.join(stubs, name), "w") as f:
                    f.write(text)
                os.chmod(os.path.join(stubs, name), 0o755)
            log = os.path.join(tmp, "log")
            env = dict(os.environ, PATH=stubs + os.pathsep + os.environ["PATH"], STUB_LOG=log)

            def start():
                if os.path.exists(log):
                    os.remove(log)
                r = subprocess.run(["bash", os.path.join(root, "tools", "run.sh"), "game.fds"], env=env,
                                   capture_output=True, text=True, timeout=60)
                self.assertEqual(r.returncode, 0, r.stderr)
                with open(log) as f:
                    return [line.split()[0] + (" " + line.split()[1] if line.startswith("cmake") else "")
                            for line in f.read().splitlines()]

            first = start()
            self.assertIn("dpkg-query", first)
            self.assertEqual([s for s in first if s != "dpkg-query"], ["cmake -S", "cmake --build", "program"])
            self.assertEqual(start(), ["cmake --build", "program"])
            # A changed package list is checked again; a build folder without its build files is configured again.
            time.sleep(1.1)
            os.utime(os.path.join(root, "tools", "deps.sh"))
            self.assertIn("dpkg-query", start())
            os.remove(os.path.join(root, "build", "release", "build.ninja"))
            self.assertEqual(start(), ["cmake -S", "cmake --build", "program"])


if __name__ == "__main__":
    unittest.main(defaultTest=sys.argv.pop(1), verbosity=2)
