#!/usr/bin/env python3
"""Writes the archive reader's corpora into OUT (inside the build tree).

OUT/deflate/SAMPLE--CASE.deflate and SAMPLE.raw: raw DEFLATE streams from zlib
at every strategy, several levels and window sizes, with sync, full and partial
flushes, and the data they encode.

OUT/zip/NAME.zip + NAME.expect: archives from Info-ZIP zip and Python's
zipfile. NAME.expect holds "ok" (the extracted tree must equal NAME.tree/) or
"error MESSAGE" / "error-prefix MESSAGE" (the reader's first failure).

OUT/package/example.nesmod: a package made by Info-ZIP zip from
OUT/package/expected/ (a stored symbolic link included, which installs as the
plain file expected/ holds).
"""
import os
import random
import shutil
import subprocess
import sys
import zipfile
import zlib

out = sys.argv[1]
rng = random.Random(1951)


def samples():
    words = [b"mod", b"feature", b"manifest", b"toml", b"archive", b"disk", b"side", b"\n", b" ", b"= "]
    text = b"".join(rng.choice(words) for _ in range(40000))
    noise = bytes(rng.getrandbits(8) for _ in range(70000))
    runs = b"".join(bytes([rng.getrandbits(8)]) * rng.randint(1, 300) for _ in range(900))
    # Matches reaching back the whole 32 KiB window and the longest length.
    far = noise[:33000] + noise[:400] + b"\xAA" * 1000 + noise[100:40000]
    return {
        "empty": b"",
        "one": b"x",
        "text": text,
        "noise": noise,
        "runs": runs,
        "far": far,
        "mixed": text[:20000] + noise[:10000] + runs[:20000],
    }


def deflate(data, level, wbits, strategy, flush=None, every=0, mem_level=8):
    c = zlib.compressobj(level, zlib.DEFLATED, -wbits, mem_level, strategy)
    parts = []
    if flush is None:
        parts.append(c.compress(data))
    else:
        for i in range(0, len(data), every):
            parts.append(c.compress(data[i:i + every]))
            parts.append(c.flush(flush))
    parts.append(c.flush(zlib.Z_FINISH))
    return b"".join(parts)


def write_deflate_corpus(root):
    os.makedirs(root, exist_ok=True)
    strategies = {"default": zlib.Z_DEFAULT_STRATEGY, "filtered": zlib.Z_FILTERED,
                  "huffman": zlib.Z_HUFFMAN_ONLY, "rle": zlib.Z_RLE, "fixed": zlib.Z_FIXED}
    for sname, data in samples().items():
        cases = {"level0": deflate(data, 0, 15, zlib.Z_DEFAULT_STRATEGY)}
        for stname, st in strategies.items():
            for level in (1, 6, 9):
                for wbits in (9, 12, 15):
                    cases[f"{stname}-l{level}-w{wbits}"] = deflate(data, level, wbits, st)
        cases["memlevel1"] = deflate(data, 9, 15, zlib.Z_DEFAULT_STRATEGY, mem_level=1)
        for fname, fl in (("sync", zlib.Z_SYNC_FLUSH), ("full", zlib.Z_FULL_FLUSH),
                          ("partial", zlib.Z_PARTIAL_FLUSH)):
            cases[f"flush-{fname}"] = deflate(data, 6, 15, zlib.Z_DEFAULT_STRATEGY, fl, 4099)
            cases[f"flush-{fname}-stored"] = deflate(data, 0, 15, zlib.Z_DEFAULT_STRATEGY, fl, 1000)
        with open(os.path.join(root, sname + ".raw"), "wb") as f:
            f.write(data)
        for cname, stream in cases.items():
            with open(os.path.join(root, f"{sname}--{cname}.deflate"), "wb") as f:
                f.write(stream)


def write_tree(root):
    """The files every archive of the source tree holds (no empty folders)."""
    files = {
        "manifest.toml": b'id = "example.mod"\nversion = "1.0.0"\n',
        "readme.txt": b"A mod.\n" * 300,
        "empty.bin": b"",
        "assets/noise.bin": bytes(rng.getrandbits(8) for _ in range(50000)),
        "assets/deep/er/tile.chr": bytes(range(256)) * 64,
        "caf\u00e9/name.txt": b"utf-8 names stay bytes\n",
    }
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def expect(base, line, tree=None):
    with open(base + ".expect", "w") as f:
        f.write(line + "\n")
    if tree is not None:
        shutil.copytree(tree, base + ".tree", symlinks=True)


def info_zip(root, src):
    def run(name, args, line, tree=True, stdout=False):
        archive = os.path.join(root, name + ".zip")
        if stdout:  # a pipe cannot seek: zip writes data descriptors
            with open(archive, "wb") as f:
                p = subprocess.Popen(["zip", "-q", "-r"] + args + ["-", "."], cwd=src, stdout=subprocess.PIPE)
                f.write(p.stdout.read())
                if p.wait() != 0:
                    raise SystemExit("zip failed")
        else:
            subprocess.run(["zip", "-q", "-r"] + args + [archive, "."], cwd=src, check=True)
        expect(os.path.join(root, name), line, src if tree else None)
        return archive

    run("infozip-stored", ["-0"], "ok")
    run("infozip-deflate9", ["-9"], "ok")
    run("infozip-deflate1", ["-1"], "ok")
    run("infozip-nodirs", ["-D", "-6"], "ok")
    dd = run("infozip-descriptors", ["-6"], "ok", stdout=True)
    with zipfile.ZipFile(dd) as z:  # the fixture is what it says
        assert any(i.flag_bits & 8 for i in z.infolist()), "no data descriptor written"
    run("infozip-bzip2", ["-Z", "bzip2"], "error ZIP compression method is not supported", tree=False)
    run("infozip-encrypted", ["-P", "secret"], "error encrypted ZIP entries are not supported", tree=False)
    # Forced ZIP64 puts its markers in the classic end record.
    run("infozip-zip64", ["-fz"], "error ZIP central directory is invalid", tree=False)

    # A stored symbolic link becomes a plain file holding the link's text.
    links = os.path.join(root, "links-src")
    os.makedirs(links)
    os.symlink("../../outside", os.path.join(links, "link"))
    subprocess.run(["zip", "-q", "-y", os.path.join(root, "infozip-symlink.zip"), "link"], cwd=links, check=True)
    expected = os.path.join(root, "links-expected")
    os.makedirs(expected)
    with open(os.path.join(expected, "link"), "wb") as f:
        f.write(b"../../outside")
    expect(os.path.join(root, "infozip-symlink"), "ok", expected)
    shutil.rmtree(links)
    shutil.rmtree(expected)


def rename_in_place(path, placeholder, name):
    """Gives an entry a name zipfile refuses to write (same length)."""
    with open(path, "rb") as f:
        data = f.read()
    assert data.count(placeholder) == 2 and len(placeholder) == len(name)
    with open(path, "wb") as f:
        f.write(data.replace(placeholder, name))


def python_zips(root):
    tree = os.path.join(root, "py-expected")
    os.makedirs(os.path.join(tree, "dir", "sub"))
    os.makedirs(os.path.join(tree, "only-dir"))
    contents = {"manifest.toml": b'id = "a"\n', "dir/sub/file.txt": b"nested\n" * 1000,
                "dir/empty": b"", "dir/win.txt": b"backslashes\n"}
    for name, data in contents.items():
        with open(os.path.join(tree, name), "wb") as f:
            f.write(data)

    base = os.path.join(root, "python-mixed")
    with zipfile.ZipFile(base + ".zip", "w") as z:
        z.writestr("manifest.toml", contents["manifest.toml"], zipfile.ZIP_STORED)
        z.writestr(zipfile.ZipInfo("only-dir/"), b"")
        z.writestr("dir/sub/file.txt", contents["dir/sub/file.txt"], zipfile.ZIP_DEFLATED, compresslevel=9)
        z.writestr("dir/empty", b"", zipfile.ZIP_DEFLATED)
        z.writestr("dir\\win.txt", contents["dir/win.txt"], zipfile.ZIP_DEFLATED, compresslevel=1)
        z.comment = b"c" * 65535
    expect(base, "ok", tree)
    shutil.rmtree(tree)

    # Entries whose names must never reach the file system; each archive also
    # holds a harmless file first so the refusal is not an accident of order.
    unsafe = {
        "slip-parent": "../evil.txt",
        "slip-deep": "a/../../evil.txt",
        "slip-absolute": "/evil.txt",
        "slip-backslash-absolute": "\\evil.txt",
        "slip-drive": "C:evil.txt",
        "slip-control": "ev\x01il.txt",
        "slip-tab": "evil\t.txt",
    }
    for name, entry in unsafe.items():
        base = os.path.join(root, name)
        with zipfile.ZipFile(base + ".zip", "w") as z:
            z.writestr("ok.txt", b"fine")
            z.writestr(zipfile.ZipInfo(entry), b"payload")
        expect(base, "error unsafe ZIP path: " + entry.replace("\\", "/"))

    base = os.path.join(root, "slip-nul")
    with zipfile.ZipFile(base + ".zip", "w") as z:
        z.writestr("evil@txt/x", b"payload")
    rename_in_place(base + ".zip", b"evil@txt/x", b"evil\x00txt/x")
    expect(base, "error unsafe ZIP path: evil\x00txt/x")

    # A link entry to ".." followed by a file "through" it: the link is a plain
    # file, so the second entry cannot be placed and nothing leaves the folder.
    base = os.path.join(root, "slip-through-link")
    with zipfile.ZipFile(base + ".zip", "w") as z:
        link = zipfile.ZipInfo("link")
        link.create_system = 3
        link.external_attr = (0o120777 << 16)
        z.writestr(link, b"..")
        z.writestr("link/escaped.txt", b"payload")
    expect(base, "error-prefix cannot create archive parent directory: ")


PACKAGE_MANIFEST = b"""format_version = 1
id = "example.tiles"
version = "2.1.0"
name = "Example tiles"
[[target]]
game_id = "qoxeland-japan-fds"
rom_crc32 = "0123abcd"
[[feature]]
id = "tiles"
name = "Tiles"
"""


def package(root):
    src = os.path.join(root, "src")
    write_tree(src)
    with open(os.path.join(src, "manifest.toml"), "wb") as f:
        f.write(PACKAGE_MANIFEST)
    os.symlink("../../../outside", os.path.join(src, "assets", "link"))
    subprocess.run(["zip", "-q", "-r", "-y", "-9", os.path.join(root, "example.nesmod"), "."], cwd=src, check=True)
    os.remove(os.path.join(src, "assets", "link"))
    with open(os.path.join(src, "assets", "link"), "wb") as f:
        f.write(b"../../../outside")
    os.rename(src, os.path.join(root, "expected"))


def main():
    if os.path.exists(out):
        shutil.rmtree(out)
    write_deflate_corpus(os.path.join(out, "deflate"))
    zroot = os.path.join(out, "zip")
    src = os.path.join(out, "zip-src")
    os.makedirs(zroot)
    write_tree(src)
    info_zip(zroot, src)
    python_zips(zroot)
    shutil.rmtree(src)
    package(os.path.join(out, "package"))


main()
