#!/usr/bin/env python3
"""Builds the demo product's setup: stages the product folder (the committed
files, the programs the build made and the data files made here), the
wizard's data bank (pictures, sound, information and licence texts, the
OpenAL stand-in), the DirectX bank and the install script of one version,
then runs the payload builder, which signs the script and writes the setup.

  makeDemo.py --payload-builder TOOL --key KEY.pem --program setup.exe
              --game LanternHollow.exe --uninstaller UnInstall.exe
              --gameux GameuxInstallHelper.dll --standin sideInstaller.exe
              --version N --work FOLDER --out FOLDER

The pictures, the sound and the data files are made here, the same bytes on
every build, so that nothing large is kept in the repository.
"""
import argparse
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import wave

HERE = os.path.dirname(os.path.abspath(__file__))


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def crlf(path_in, path_out):
    with open(path_in, "rb") as f:
        text = f.read().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
    write(path_out, text)


def bmp(width, height, pixel):
    """A 24-bit bitmap; pixel(x, y) gives (r, g, b) with y = 0 at the top."""
    row = (width * 3 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):
        line = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            line += bytes((b, g, r))
        line += b"\0" * (row - width * 3)
        data += line
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return header + info + bytes(data)


def clamp(v):
    return max(0, min(255, int(v)))


def night_scene(width, height, lantern_x, lantern_y, glow, hill):
    """A night sky over a hollow with a lantern: the product's look."""
    stars = random.Random(width * 7 + height)
    star_set = {(stars.randrange(width), stars.randrange(int(height * 0.6))) for _ in range(width * height // 400)}

    def pixel(x, y):
        t = y / height
        r, g, b = 10 + 30 * t, 14 + 40 * t, 40 + 60 * t
        if (x, y) in star_set:
            r = g = b = 230
        ground = height * hill + 0.18 * height * math.cos((x / width - 0.5) * math.pi)
        if y > ground:
            r, g, b = 24, 52 + 20 * (y - ground) / height, 28
        d = math.hypot(x - lantern_x, y - lantern_y)
        light = glow * math.exp(-(d / (0.22 * min(width, height))) ** 2)
        r, g, b = r + 255 * light, g + 190 * light, b + 70 * light
        if d < 0.035 * min(width, height) + 3:
            r, g, b = 255, 225, 140
        return clamp(r), clamp(g), clamp(b)

    return bmp(width, height, pixel)


def chime(path):
    """A short two-note chime (8-bit mono), played by the progress page."""
    rate = 11025
    frames = bytearray()
    for n in range(int(rate * 1.2)):
        t = n / rate
        note = 660.0 if t < 0.4 else 880.0
        env = math.exp(-3.0 * (t if t < 0.4 else t - 0.4))
        frames.append(128 + int(90 * env * math.sin(2 * math.pi * note * t)))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(1)
        w.setframerate(rate)
        w.writeframes(bytes(frames))


def data_file(seed, size, noise):
    """Game data: repeating records with a share of noise, so that some of
    it packs and some does not; the same bytes on every build."""
    rng = random.Random(seed)
    record = bytes(rng.randrange(256) for _ in range(4096))
    out = bytearray()
    while len(out) < size:
        chunk = bytearray(record)
        for _ in range(int(len(chunk) * noise)):
            chunk[rng.randrange(len(chunk))] = rng.randrange(256)
        out += chunk
    return bytes(out[:size])


def installed_size(path):
    """The size of a product file once installed (without .gz/.xz form)."""
    if path.endswith(".xz"):
        import lzma
        with open(path, "rb") as f:
            return len(lzma.decompress(f.read()))
    if path.endswith(".gz"):
        import gzip
        with open(path, "rb") as f:
            return len(gzip.decompress(f.read()))
    return os.path.getsize(path)


def main():
    p = argparse.ArgumentParser()
    for name in ("payload-builder", "key", "program", "game", "uninstaller", "gameux", "standin", "work", "out"):
        p.add_argument("--" + name, required=True)
    p.add_argument("--version", type=int, required=True)
    p.add_argument("--test-product", action="store_true",
                   help="the test product: with the setup-mode box and the target marker")
    a = p.parse_args()

    if os.path.exists(a.work):
        shutil.rmtree(a.work)
    product = os.path.join(a.work, "product")
    wizard = os.path.join(a.work, "wizard")
    directx = os.path.join(a.work, "directx")

    # The product folder.
    src = os.path.join(HERE, "product")
    for base, _, files in os.walk(src):
        for name in files:
            rel = os.path.relpath(os.path.join(base, name), src)
            target = os.path.join(product, rel)
            if name.endswith(".txt") or name.endswith(".cfg"):
                crlf(os.path.join(base, name), target)
            else:
                write(target, open(os.path.join(base, name), "rb").read())
    shutil.copyfile(a.game, os.path.join(product, "LanternHollow.exe"))
    shutil.copyfile(a.uninstaller, os.path.join(product, "UnInstall.exe"))
    shutil.copyfile(a.gameux, os.path.join(product, "GameuxInstallHelper.dll"))
    shutil.copyfile(a.standin, os.path.join(product, "firstRun.exe"))
    write(os.path.join(product, "version%d.txt" % a.version),
          b"Lantern Hollow version %d\r\n" % a.version)
    # Data: plain bank entries in two parts, an xz file beside the setup and
    # a gzip resource, a map and two world folders.
    for i in range(1, 7):
        write(os.path.join(product, "data", "world%02d.pak" % i), data_file(i, 3 * 1024 * 1024, 0.3 + 0.1 * i))
    write(os.path.join(product, "data", "intro.bik"), data_file(40, 6 * 1024 * 1024, 0.9))
    import lzma
    import gzip
    write(os.path.join(product, "data", "music.ogg.xz"), lzma.compress(data_file(50, 4 * 1024 * 1024, 0.2)))
    write(os.path.join(product, "data", "voices.dat.gz"), gzip.compress(data_file(60, 2 * 1024 * 1024, 0.1), 9, mtime=0))
    # Many small level files: the progress page takes one file per tick, so
    # these keep it on screen for a few seconds.
    for i in range(1, 49):
        write(os.path.join(product, "data", "levels", "level%02d.lhl" % i), data_file(100 + i, 160 * 1024, 0.5))
    write(os.path.join(product, "data", "maps", "hollow.lhmap"), b"map \"Lantern Hollow\" { size = 64; };\r\n")
    write(os.path.join(product, "data", "maps", "ridge.lhmap"), b"map \"Brackenridge\" { size = 96; };\r\n")

    # The wizard's data bank.
    for base, _, files in os.walk(os.path.join(HERE, "wizard")):
        for name in files:
            rel = os.path.relpath(os.path.join(base, name), os.path.join(HERE, "wizard"))
            crlf(os.path.join(base, name), os.path.join(wizard, rel))
    write(os.path.join(wizard, "data", "setupWelcome.bmp"), night_scene(150, 260, 75, 150, 0.9, 0.72))
    write(os.path.join(wizard, "setup.bmp"), night_scene(150, 260, 40, 170, 0.6, 0.70))
    for i, (x, glow) in enumerate(((0.2, 0.5), (0.5, 0.8), (0.8, 1.0)), 1):
        write(os.path.join(wizard, "slides", "slide%d.bmp" % i), night_scene(480, 136, int(480 * x), 80, glow, 0.62))
    chime(os.path.join(wizard, "data", "setup.wav"))
    shutil.copyfile(a.standin, os.path.join(wizard, "OpenALwEAX.exe"))
    write(os.path.join(directx, "DirectX", "DXSETUP.exe"), open(a.standin, "rb").read())

    # The script of this version with the byte count of everything it copies
    # (the scratch files and the first-run program included).
    total = 0
    for base, _, files in os.walk(product):
        for name in files:
            total += installed_size(os.path.join(base, name))
    # One of the two manuals is copied, into the install and the documents
    # folder.
    total += os.path.getsize(os.path.join(product, "manual.txt")) - os.path.getsize(
        os.path.join(product, "manual.lng_ge.txt"))
    with open(os.path.join(HERE, "setup.dat.in"), encoding="utf-8") as f:
        script = f.read()
    script = script.replace("@VERSION@", str(a.version)).replace("@TOTAL_BYTES@", str(total))
    script = script.replace("@VERSION_FILE@", "F:version%d.txt:version%d.txt" % (a.version, a.version))
    if a.version >= 2:
        upgrade = "// Version 1 lacks this file: setup asks to upgrade it.\nU:U:version%d.txt" % a.version
    else:
        upgrade = "// The first version has no upgrade marker."
    script = script.replace("@UPGRADE@", upgrade)
    # The developer's lines of the test product; a shipped setup drops them.
    for name, line in (("@TEST_SETUP_MODE@", "Z:true"), ("@TEST_TARGET_MARKER@", "T:LanternHollow.exe")):
        script = script.replace(name + "\n", line + "\n" if a.test_product else "")
    script_path = os.path.join(a.work, "setup.dat")
    write(script_path, script.replace("\r\n", "\n").replace("\n", "\r\n").encode("utf-8"))

    if os.path.exists(a.out):
        shutil.rmtree(a.out)
    command = [a.payload_builder, "--program", a.program, "--script", script_path,
               "--strings", os.path.join(HERE, "SETUP.CSV"), "--key", a.key, "--key-name", "Brackenridge Games",
               "--product", product, "--data", wizard, "--directx", directx, "--out", a.out, "--part-files",
               "--place", "data/music.ogg.xz=plain", "--place", "manual*.txt=plain",
               "--place", "data/voices.dat.gz=resource", "--place", "lantern.*=resource",
               "--place", "UnInstall.csv=resource", "--place", "firstRun.exe=resource",
               "--place", "data/intro.bik=2", "--place", "data/world04.pak=2", "--place", "data/world05.pak=2", "--place", "data/world06.pak=2",
               "--default-part", "1"]
    env = dict(os.environ)
    # The tool may be a sanitizer build: its end-of-run leak report is no
    # failure of the setup it made.
    env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
    result = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    sys.stdout.write(result.stdout)
    if result.returncode != 0:
        return result.returncode
    print("demo version %d: %s (%d bytes to install)" % (a.version, os.path.join(a.out, "setup.exe"), total))
    return 0


if __name__ == "__main__":
    sys.exit(main())
