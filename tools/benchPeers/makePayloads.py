#!/usr/bin/env python3
"""Makes the two payloads of the installer comparison, always the same bytes
for the same version of this script:

  a/  about 110 MB: ten incompressible files of 5.5 MB (data/packNN.bin) and
      ten text files of 5.5 MB (text/bookNN.txt);
  b/  10,000 small files of 1-8 KB (text-like) in nested folders
      (setNN/groupNN/itemNNN.cfg).

Usage: makePayloads.py OUT-FOLDER
Writes OUT-FOLDER/a and OUT-FOLDER/b, and OUT-FOLDER/version with the
version of the content; a folder whose version matches is left as it is.
"""
import os
import random
import shutil
import sys

VERSION = "1"
MB = 1024 * 1024


def words(rng, count):
    syllables = ["ka", "lo", "ren", "di", "vo", "sa", "mir", "tel", "an", "qu", "es", "ori", "bel", "tha",
                 "un", "ve", "ko", "ris", "mo", "ly", "dra", "fen", "gu", "ho", "jas", "ne", "pe", "ul"]
    vocabulary = []
    for _ in range(count):
        n = rng.choice((1, 2, 2, 3, 3, 4))
        vocabulary.append("".join(rng.choice(syllables) for _ in range(n)))
    return vocabulary


def text(rng, vocabulary, size):
    """Text of the size: sentences of the vocabulary's words, Zipf-like."""
    weights = [1.0 / (i + 1) for i in range(len(vocabulary))]
    out = []
    length = 0
    while length < size:
        chosen = rng.choices(vocabulary, weights, k=4096)
        pos = 0
        lines = []
        while pos < len(chosen):
            n = rng.randint(6, 18)
            sentence = " ".join(chosen[pos:pos + n])
            pos += n
            lines.append(sentence[:1].upper() + sentence[1:] + ".")
        block = " ".join(lines) + "\n"
        out.append(block)
        length += len(block)
    return "".join(out).encode("ascii")[:size]


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def payload_a(folder):
    rng = random.Random(33)
    vocabulary = words(rng, 6000)
    size = 11 * MB // 2
    for i in range(10):
        write(os.path.join(folder, "data", "pack%02d.bin" % i), rng.randbytes(size))
        write(os.path.join(folder, "text", "book%02d.txt" % i), text(rng, vocabulary, size))


def payload_b(folder):
    rng = random.Random(34)
    vocabulary = words(rng, 3000)
    pool = text(rng, vocabulary, 4 * MB)
    for n in range(10000):
        size = rng.randint(1024, 8192)
        start = rng.randrange(0, len(pool) - size)
        path = os.path.join(folder, "set%02d" % (n // 1000), "group%02d" % (n // 100 % 10), "item%03d.cfg" % (n % 100))
        write(path, b"# item %d\n" % n + pool[start:start + size - 12 - len(str(n))] + b"\n")


def main():
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    out = sys.argv[1]
    marker = os.path.join(out, "version")
    try:
        with open(marker) as f:
            if f.read().strip() == VERSION:
                return 0
    except OSError:
        pass
    shutil.rmtree(out, ignore_errors=True)
    payload_a(os.path.join(out, "a"))
    payload_b(os.path.join(out, "b"))
    with open(marker, "w") as f:
        f.write(VERSION + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
