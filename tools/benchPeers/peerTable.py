#!/usr/bin/env python3
"""The table of tools/bench-peers from the measuring run's lines.

  peerTable.py RESULTS WORK-FOLDER
Medians of every figure, the installers' sizes, the checks, and the issue's
goal for this setup with the margin by which it is met or missed.
"""
import os
import statistics
import sys
from collections import defaultdict

PAYLOADS = {"a": "(a) about 110 MB, half incompressible, half text",
            "b": "(b) 10,000 files of 1-8 KB in nested folders"}


def main():
    results, work = sys.argv[1], sys.argv[2]
    figures = defaultdict(list)
    checks = defaultdict(list)
    faults = defaultdict(list)
    for line in open(results):
        parts = line.split(None, 2)
        if len(parts) < 3:
            continue
        p, kind, rest = parts
        if kind == "check":
            who, verdict = rest.split(None, 1)
            checks[(p, who)].append(verdict.strip())
        elif kind in ("fault", "leftover"):
            faults[p].append(kind + " " + rest.strip())
        else:
            try:
                figures[(p, kind)].append(float(rest))
            except ValueError:
                pass

    def med(p, k):
        v = figures.get((p, k))
        return statistics.median(v) if v else None

    def fmt(v):
        return "-" if v is None else "%.2f s" % v

    def size(path):
        try:
            return "%.1f MB" % (os.path.getsize(path) / 1e6)
        except OSError:
            return "-"

    out = ["# Install and uninstall speed against NSIS and Inno Setup", "",
           "Made by `tools/bench-peers` (median of %d runs per figure, all in one wine session under Xvfb on "
           "the same machine; the limit measured natively in the same run). Times run from the program's start "
           "to its end as wine starts it (a program start under wine costs the `wine start` figure), this "
           "uninstaller's from the Yes to the end box." % max([len(v) for v in figures.values()] or [0]), ""]
    for p in sorted({k[0] for k in figures}):
        out.append("## Payload " + PAYLOADS.get(p, p))
        out.append("")
        out.append("| | this setup | NSIS 3 (LZMA solid) | Inno Setup 6 (LZMA2 solid) | limit: `xz -d` (+ `cp` of stored files) | `cp` | wine start |")
        out.append("|---|---|---|---|---|---|---|")
        out.append("| install | %s | %s | %s | %s | %s | %s |" % (
            fmt(med(p, "setup-install")), fmt(med(p, "nsis-install")), fmt(med(p, "inno-install")),
            fmt(med(p, "xz-limit")), fmt(med(p, "cp")), fmt(med(p, "wine-start"))))
        out.append("| uninstall | %s | %s | %s | | | |" % (
            fmt(med(p, "setup-uninstall")), fmt(med(p, "nsis-uninstall")), fmt(med(p, "inno-uninstall"))))
        out.append("| installer size | %s | %s | %s | | | |" % (
            size(os.path.join(work, p, "setup", "setup.exe")), size(os.path.join(work, p, "nsis-%s.exe" % p)),
            size(os.path.join(work, p, "inno-%s.exe" % p))))
        verdicts = []
        for who in ("setup", "nsis", "inno"):
            v = checks.get((p, who), [])
            bad = [x for x in v if x != "ok"]
            verdicts.append("%s %s" % (who, "intact (%d runs)" % len(v) if v and not bad else
                                       "NOT INTACT: " + bad[0] if bad else "not checked"))
        out.append("")
        out.append("Installed files compared with the originals: " + ", ".join(verdicts) + ".")
        if faults.get(p):
            out.append("")
            out.append("Faults: " + "; ".join(sorted(set(faults[p]))) + ".")
        out.append("")
        s, n, i, lim = med(p, "setup-install"), med(p, "nsis-install"), med(p, "inno-install"), med(p, "xz-limit")
        su, nu, iu = med(p, "setup-uninstall"), med(p, "nsis-uninstall"), med(p, "inno-uninstall")
        goals = []
        if p == "a" and None not in (s, n, lim):
            goals.append("install in less than half of NSIS's time: %.2f s against %.2f s, %s" % (
                s, n / 2, "met" if s < n / 2 else "missed by %.2f s" % (s - n / 2)))
            goals.append("install within twice the limit: %.2f s against %.2f s, %s" % (
                s, 2 * lim, "met" if s <= 2 * lim else "missed by %.2f s" % (s - 2 * lim)))
        if p == "b" and None not in (s, n, i):
            best = min(n, i)
            goals.append("install faster than both peers: %.2f s against %.2f s, %s" % (
                s, best, "met" if s < best else "missed by %.2f s" % (s - best)))
        if p == "b" and None not in (su, nu, iu):
            best = min(nu, iu)
            goals.append("uninstall faster than both peers: %.2f s against %.2f s, %s" % (
                su, best, "met" if su < best else "missed by %.2f s" % (su - best)))
        if goals:
            out.append("Goal: " + "; ".join(goals) + ".")
            out.append("")
    print("\n".join(out).rstrip())
    return 0


if __name__ == "__main__":
    sys.exit(main())
