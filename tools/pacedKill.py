#!/usr/bin/env python3
"""Kills a wine program in the middle of writing one of its large files, at a
point this script controls rather than one the machine's speed decides.

  pacedKill.py PREFIX PROGRAM FOLDER SIZES SECONDS
  pacedKill.py --slow PREFIX PROGRAM FOLDER SECONDS

PROGRAM is the program's process name (setup.exe), in the wine prefix PREFIX;
FOLDER the folder it writes; SIZES a file of "size path" lines, the large
files it writes there (paths relative to FOLDER) and their whole sizes.

From the moment it is found the program runs in short slices: it is
continued, stopped again a fraction of a millisecond later, and while every
one of its threads stands still the large files are looked at (a program
running freely until its copy starts could write a whole file before the
first look). With a real-time priority (root may take one) this script
wakes on time for the end of each slice on a loaded machine too. A slice writes a few hundred kilobytes at most on any machine, so a file
of megabytes is seen part written in one of the pauses; the program is then
killed in that pause, and the file's path is printed. A line on standard
error says when the program first stands still under this script's pace. Exit code 0 when it
was killed so, 1 when it was not (its reason on standard error: the program
ended first, the files were all whole, or SECONDS passed), 2 on bad
arguments.

With --slow nothing is killed: once FOLDER exists the program runs one
short slice in every few milliseconds until it ends, so that its copy lasts
long against the steps of a person (a press of Cancel during the copy) on a
fast machine too. Exit code 0 when it ended, 1 when it still ran after
SECONDS (it then runs on freely).
"""
import os
import signal
import sys
import time

SLICE = 0.00005
# With --slow, the pause after each slice.
SLOW_PAUSE = 0.002


def fail(text):
    sys.stderr.write("pacedKill: %s\n" % text)
    sys.exit(1)


def processes(prefix, name):
    """The ids of the processes called NAME that run in the wine prefix."""
    found = []
    want = ("WINEPREFIX=" + prefix).encode()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/comm" % entry, "rb") as f:
                if f.read().strip().decode("utf-8", "replace") != name:
                    continue
            with open("/proc/%s/environ" % entry, "rb") as f:
                if want in f.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:
            continue
    return found


def stopped(pid):
    """True once every thread of the process stands still (or has ended)."""
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return True
    for task in tasks:
        try:
            with open("/proc/%d/task/%s/stat" % (pid, task)) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except (OSError, IndexError):
            continue
        if state not in ("T", "t", "Z", "X"):
            return False
    return True


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except (OSError, IndexError):
        return False


def read_sizes(path):
    sizes = {}
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line:
                continue
            size, _, name = line.partition(" ")
            if not size.isdigit() or not name or int(size) == 0:
                raise ValueError("%s:%d: not a \"size path\" line: %r" % (path, number, line))
            sizes[name] = int(size)
    if not sizes:
        raise ValueError("%s names no file" % path)
    return sizes


def find(prefix, name, deadline, seconds):
    """Waits for the one process NAME of the prefix; its id."""
    while True:
        if time.monotonic() > deadline:
            fail("no %s started in %s s" % (name, seconds))
        found = processes(prefix, name)
        if len(found) > 1:
            fail("more than one %s runs: %s" % (name, found))
        if found:
            return found[0]
        time.sleep(0.01)


def say_paced(name, pid):
    sys.stderr.write("pacedKill: pacing %s (process %d)\n" % (name, pid))
    sys.stderr.flush()


def slow(argv):
    prefix, name, folder, seconds = argv
    try:
        deadline = time.monotonic() + float(seconds)
    except ValueError as e:
        sys.stderr.write("pacedKill: %s\n" % e)
        return 2
    pid = find(prefix, name, deadline, seconds)
    say_paced(name, pid)
    while not os.path.isdir(folder):
        if not alive(pid):
            return 0
        if time.monotonic() > deadline:
            fail("%s made no %s in %s s" % (name, folder, seconds))
        time.sleep(0.005)
    try:
        while alive(pid):
            if time.monotonic() > deadline:
                fail("%s still ran after %s s" % (name, seconds))
            os.kill(pid, signal.SIGCONT)
            time.sleep(SLICE)
            os.kill(pid, signal.SIGSTOP)
            time.sleep(SLOW_PAUSE)
    except ProcessLookupError:
        pass
    finally:
        try:
            os.kill(pid, signal.SIGCONT)
        except OSError:
            pass
    return 0


def main(argv):
    if len(argv) == 6 and argv[1] == "--slow":
        return slow(argv[2:])
    if len(argv) != 6:
        sys.stderr.write(__doc__)
        return 2
    prefix, name, folder, sizes_path, seconds = argv[1:]
    try:
        sizes = read_sizes(sizes_path)
        deadline = time.monotonic() + float(seconds)
    except (OSError, ValueError) as e:
        sys.stderr.write("pacedKill: %s\n" % e)
        return 2

    # The slices are as short as this script's sleep: a script that wakes
    # late on a loaded machine would give the program a long one. A
    # real-time priority (where this user may take one) wakes it on time.
    try:
        os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(10))
    except (AttributeError, OSError):
        pass

    pid = find(prefix, name, deadline, seconds)

    whole = set()
    said = False
    try:
        while True:
            os.kill(pid, signal.SIGSTOP)
            limit = time.monotonic() + 10
            while not stopped(pid):
                if time.monotonic() > limit:
                    fail("%s did not stop within 10 s of its stop signal" % name)
                time.sleep(0.00002)
            if not alive(pid):
                fail("%s ended before any large file was seen part written (too late)" % name)
            if not said:
                say_paced(name, pid)
                said = True
            for path, size in sizes.items():
                try:
                    now = os.stat(os.path.join(folder, path)).st_size
                except OSError:
                    continue
                if now >= size:
                    whole.add(path)
                elif now > 0:
                    os.kill(pid, signal.SIGKILL)
                    print(path)
                    return 0
            if len(whole) == len(sizes):
                fail("every large file was whole before the kill (too late): %s" % ", ".join(sorted(whole)))
            if time.monotonic() > deadline:
                fail("no large file was seen part written in %s s" % seconds)
            os.kill(pid, signal.SIGCONT)
            time.sleep(SLICE)
    except ProcessLookupError:
        fail("%s ended before any large file was seen part written (too late)" % name)
    finally:
        # A program not killed runs on as before.
        try:
            os.kill(pid, signal.SIGCONT)
        except OSError:
            pass


if __name__ == "__main__":
    sys.exit(main(sys.argv))
