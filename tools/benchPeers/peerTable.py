#!/usr/bin/env python3
"""The table of tools/bench-peers from the measuring run's lines.

  peerTable.py RESULTS WORK-FOLDER [WHAT]
(WHAT names the build measured, as the table's header says it.)
Medians of every figure, each with its spread (the least and the most of
the rounds); each peer in the mode (solid or per file) whose
install was the faster, the other mode in a note; the installers' sizes,
the checks, and the goals for this setup with the ratio by which each is
met or missed.
"""
import os
import statistics
import sys
from collections import defaultdict

PAYLOADS = {"a": "(a) about 110 MB, half incompressible, half text",
            "b": "(b) 10,000 files of 1-8 KB in nested folders"}
PEERS = (("nsis", "NSIS 3", "LZMA"), ("inno", "Inno Setup 6", "LZMA2"))
MODES = {"solid": "solid", "files": "per file"}
# The goals per payload: (figure, what it is measured against, its share,
# whether the figure may reach that share or must stay under it). Measured
# against: "limit" (the native limit of the same run), a peer's name (that
# peer's best mode), "peers" (each peer's best mode in turn) or a fixed
# figure in seconds with where it comes from.
UNINSTALL_A_BEFORE = (0.65, "the last round's figure, from its side-by-side runs against the build before "
                            "the uninstaller's private folder and hand-over checks")
GOALS = {"a": (("install", "nsis", 0.6, "at most"), ("install", "limit", 1.5, "at most"),
               ("uninstall", UNINSTALL_A_BEFORE, 1.0, "at most")),
         "b": (("install", "nsis", 0.9, "under"), ("uninstall", "peers", 1.0, "under"))}


def goal_verdict(ratio, share, bound):
    """Whether a ratio meets a share: reaching it counts for "at most"."""
    return "met" if (ratio <= share if bound == "at most" else ratio < share) else "missed"


def goal_share(share, what):
    """'0.6 x NSIS 3's best', or just 'NSIS 3's best' for a share of 1."""
    return what if share == 1.0 else "%.1f x %s" % (share, what)


def read(results):
    figures = defaultdict(list)
    checks = defaultdict(list)
    faults = defaultdict(list)
    # Per payload, its rounds in turn: the order of the steps and each
    # figure of that round.
    rounds = defaultdict(list)
    for line in open(results):
        parts = line.split(None, 2)
        if len(parts) < 3:
            continue
        p, kind, rest = parts
        if kind == "order":
            rounds[p].append({"order": rest.split()[1:]})
        elif kind == "check":
            who, verdict = rest.split(None, 1)
            checks[(p, who)].append(verdict.strip())
        elif kind in ("fault", "leftover"):
            faults[p].append(kind + " " + rest.strip())
        else:
            try:
                value = float(rest)  # the load among them
            except ValueError:
                continue
            figures[(p, kind)].append(value)
            if rounds[p]:
                rounds[p][-1][kind] = value
    return figures, checks, faults, rounds


def folder_size(path):
    """The bytes of a file, or of every file in a folder (what ships)."""
    if os.path.isfile(path):
        return os.path.getsize(path)
    total = 0
    for root, _, names in os.walk(path):
        total += sum(os.path.getsize(os.path.join(root, n)) for n in names)
    return total if total else None


def payload_stored(work, p, kind):
    """What the payload's own files take in a setup, from the builder's
    report (a line per file: "game\\...: part 1, packed, N bytes installed,
    M stored")."""
    stored = 0
    try:
        for line in open(os.path.join(work, p, kind + "-build.log")):
            words = line.split()
            if line.startswith("  game\\") and len(words) >= 2 and words[-1] == "stored":
                stored += int(words[-2])
    except (OSError, ValueError):
        return None
    return stored or None


KINDS = (("setup", "this setup"), ("nsis-solid", "NSIS solid"), ("nsis-files", "NSIS per file"),
         ("inno-solid", "Inno solid"), ("inno-files", "Inno per file"))


def round_table(p, rounds):
    """Every round's own figures: each program's install and uninstall with
    the load when its install started, in the order the round ran them."""
    def seconds(r, k):
        return "-" if k not in r else "%.2f" % r[k]

    limit = "tar-limit" if any("tar-limit" in r for r in rounds) else "xz-limit"
    lines = ["Round by round (install / uninstall in seconds, the machine's load when the install started in "
             "brackets; the steps in the order the round ran them):", "",
             "| round | order | %s | limit |" % " | ".join(title for _, title in KINDS),
             "|---|---|%s---|" % ("---|" * len(KINDS))]
    for n, r in enumerate(rounds, 1):
        cells = []
        for kind, _ in KINDS:
            load = r.get("load-" + kind)
            cells.append("%s / %s%s" % (seconds(r, kind + "-install"), seconds(r, kind + "-uninstall"),
                                        "" if load is None else " (%.1f)" % load))
        lines.append("| %d | %s | %s | %s |" % (n, ", ".join(r["order"]), " | ".join(cells), seconds(r, limit)))
    return "\n".join(lines)


def main():
    results, work = sys.argv[1], sys.argv[2]
    figures, checks, faults, rounds = read(results)

    def med(p, k):
        v = figures.get((p, k))
        return statistics.median(v) if v else None

    def fmt(v):
        return "-" if v is None else "%.2f s" % v

    def spread(p, k, extra=""):
        """The median of a figure with the least and the most of its rounds
        (and what else the brackets hold)."""
        v = figures.get((p, k))
        if not v:
            return "-"
        inside = ["%.2f-%.2f" % (min(v), max(v))] if len(v) > 1 else []
        if extra:
            inside.append(extra)
        return fmt(statistics.median(v)) + (" (%s)" % "; ".join(inside) if inside else "")

    def mb(v):
        return "-" if v is None else "%.1f MB" % (v / 1e6)

    def installer(p, kind):
        if kind.startswith("setup"):
            return folder_size(os.path.join(work, p, kind))
        return folder_size(os.path.join(work, p, "%s-%s.exe" % (kind, p)))

    runs = max([len(v) for v in figures.values()] or [0])
    out = ["# Install and uninstall speed against NSIS and Inno Setup", "",
           "Made by `tools/bench-peers` (median of %d runs per figure, the least and the most of the runs "
           "in brackets after it, all in one wine session under Xvfb on "
           "the same machine, the programs in another order each round; the limit measured natively in the "
           "same run). Every program is timed alike, from its start as wine starts it to its end (a program "
           "start under wine costs the `wine start` figure); an uninstaller that goes on in a copy of itself "
           "until that copy has ended. This uninstaller's time includes its question and its end box, each "
           "answered by the UI driver as soon as it has found it; the part the two boxes took (from being "
           "found to closed, median) stands in its brackets. Each peer is shown in its faster mode (solid or per file) "
           "on the payload, the other mode in the note below the table; an installer's size is what ships "
           "(this setup: its whole folder)." % runs, ""]
    loads = sorted(v for (p, k), vs in figures.items() if k == "load" for v in vs)
    if loads:
        out += ["The machine's load (the 1-minute average when a round of a payload started) ran from %.1f to "
                "%.1f (median %.1f) on %d processors%s." % (
                    loads[0], loads[-1], statistics.median(loads), os.cpu_count() or 0,
                    "; measured: " + sys.argv[3] if len(sys.argv) > 3 else ""), ""]
    idle = os.environ.get("BENCH_IDLE", "")
    if idle:
        out += ["The processors' deep idle states while it measured: %s. Held means the kernel's CPU latency "
                "request stood at 0 (`/dev/cpu_dma_latency`), so an idle processor polls instead of halting: on a "
                "virtual machine whose idle processors halt at once, a wake-up on another processor, which wine "
                "pays for every request to its server, costs several times more on a quiet machine than on a busy "
                "one, and the figures would follow the machine's load rather than the programs." % idle, ""]
    for p in sorted({k[0] for k in figures}):
        best = {}
        for peer, _, _ in PEERS:
            timed = [(med(p, "%s-%s-install" % (peer, m)), m) for m in MODES if med(p, "%s-%s-install" % (peer, m))]
            best[peer] = min(timed)[1] if timed else "solid"
        out.append("## Payload " + PAYLOADS.get(p, p))
        out.append("")
        heads = ["%s (%s %s)" % (title, coder, MODES[best[peer]]) for peer, title, coder in PEERS]
        # The limit: the same bytes unpacked natively from one solid archive
        # where the payload has one, else each file from its own .xz.
        solid_limit = med(p, "tar-limit") is not None
        limit = "tar-limit" if solid_limit else "xz-limit"
        out.append("| | this setup | %s | %s | limit: %s | `cp` | wine start |" % (
            heads[0], heads[1], "`tar -x` of one solid .tar.xz" if solid_limit else "`xz -d` (+ `cp` of stored files)"))
        out.append("|---|---|---|---|---|---|---|")
        kinds = ["%s-%s" % (peer, best[peer]) for peer, _, _ in PEERS]
        out.append("| install | %s | %s | %s | %s | %s | %s |" % (
            spread(p, "setup-install"), spread(p, kinds[0] + "-install"), spread(p, kinds[1] + "-install"),
            spread(p, limit), spread(p, "cp"), spread(p, "wine-start")))
        boxes = med(p, "setup-boxes")
        out.append("| uninstall | %s | %s | %s | | | |" % (
            spread(p, "setup-uninstall", "" if boxes is None else "boxes %.2f s" % boxes),
            spread(p, kinds[0] + "-uninstall"), spread(p, kinds[1] + "-uninstall")))
        out.append("| installer size | %s | %s | %s | | | |" % (
            mb(installer(p, "setup")), mb(installer(p, kinds[0])), mb(installer(p, kinds[1]))))
        out.append("")
        others = []
        for (peer, title, coder) in PEERS:
            other = "files" if best[peer] == "solid" else "solid"
            kind = "%s-%s" % (peer, other)
            others.append("%s %s %s: install %s, uninstall %s, %s" % (
                title, coder, MODES[other], spread(p, kind + "-install"), spread(p, kind + "-uninstall"),
                mb(installer(p, kind))))
        out.append("The other modes, from the same run: " + "; ".join(others) + ".")
        if solid_limit:
            out.append("")
            out.append("The limit is the payload's bytes unpacked natively from one .tar.xz of all its files "
                       "(`tar -x` through one `xz -d`: one decoder for all files, as the solid peers have it). "
                       "Each file from its own .xz (`xz -d` of every file, a decoder set up per file) takes %s." % (
                           spread(p, "xz-limit")))
        parts = [med(p, "setup-uninstall-" + part) for part in ("ask", "removal", "exit")]
        if None not in parts:
            out.append("")
            out.append("This uninstall in parts (the driver's lines stamped as they arrive): from its "
                       "start to its question %s (wine's start of stage 1, the log read), from the Yes to the "
                       "end box %s (the copy of the program made and started as stage 2, the log read again "
                       "and its lines carried out), from the OK to its end %s; the boxes %s." % tuple(
                           spread(p, "setup-" + part) for part in (
                               "uninstall-ask", "uninstall-removal", "uninstall-exit", "boxes")))
        if p == "b" and installer(p, "setup-xz"):
            forms = [payload_stored(work, p, kind) for kind in ("setup", "setup-xz", "setup-gz")]
            if None not in forms:
                out.append("")
                out.append(
                    "The size of (b) is the format's: this setup packs each file on its own (a bank entry "
                    "LZSS-packed, or the file in its .xz or .gz form), and a coder that starts afresh for "
                    "every file of 1-8 KB cannot use what the 10,000 files share (they are cut from the same "
                    "text), while a solid coder packs them as one stream and finds each repeat again. The "
                    "files take %s as bank entries (the rest of the %s is the program, the uninstaller packed "
                    "in the bank, the part index and setup.crc); the builder's own per-file forms do better "
                    "but stay far from solid: %s as .xz (a setup of %s in all), %s as .gz (%s). Per file the "
                    "peers come to %s (NSIS) and %s (Inno) in all, solid to %s and %s." % (
                        mb(forms[0]), mb(installer(p, "setup")), mb(forms[1]), mb(installer(p, "setup-xz")),
                        mb(forms[2]), mb(installer(p, "setup-gz")),
                        mb(installer(p, "nsis-files")), mb(installer(p, "inno-files")),
                        mb(installer(p, "nsis-solid")), mb(installer(p, "inno-solid"))))
        verdicts = []
        for who in ["setup"] + ["%s-%s" % (peer, m) for peer, _, _ in PEERS for m in MODES]:
            v = checks.get((p, who), [])
            bad = [x for x in v if x != "ok"]
            verdicts.append("%s %s" % (who, "intact (%d run%s)" % (len(v), "" if len(v) == 1 else "s") if v and not bad else
                                       "NOT INTACT: " + bad[0] if bad else "not checked"))
        out.append("")
        out.append("Installed files compared with the originals: " + ", ".join(verdicts) + ".")
        if len(rounds.get(p, [])) > 1:
            out.append("")
            out.append(round_table(p, rounds[p]))
        if faults.get(p):
            out.append("")
            out.append("Faults: " + "; ".join(sorted(set(faults[p]))) + ".")
        out.append("")
        goals = []
        for figure, against, share, bound in GOALS.get(p, ()):
            mine = med(p, "setup-" + figure)
            if mine is None:
                continue
            if isinstance(against, tuple):
                seconds, source = against
                goals.append("%s %s %.2f s (%s): %.2f s, %s" % (
                    figure, bound, seconds * share, source, mine, goal_verdict(mine / seconds, share, bound)))
                continue
            if against == "limit":
                lim = med(p, limit)
                if lim:
                    ratio = mine / lim
                    goals.append("%s %s %s: %.2f s against %.2f s, %.2f x, %s" % (
                        figure, bound, goal_share(share, "the limit"), mine, lim, ratio,
                        goal_verdict(ratio, share, bound)))
                continue
            for peer, title, _ in PEERS:
                if against not in ("peers", peer):
                    continue
                # The peer's best: the faster of its two modes for this figure.
                theirs = [v for v in (med(p, "%s-%s-%s" % (peer, m, figure)) for m in MODES) if v]
                if not theirs:
                    continue
                ratio = mine / min(theirs)
                goals.append("%s %s %s: %.2f s against %.2f s, %.2f x, %s" % (
                    figure, bound, goal_share(share, title + "'s best"), mine, min(theirs), ratio,
                    goal_verdict(ratio, share, bound)))
        if goals:
            out.append("Goals: " + "; ".join(goals) + ".")
            out.append("")
    print("\n".join(out).rstrip())
    return 0


if __name__ == "__main__":
    sys.exit(main())
