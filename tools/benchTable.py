#!/usr/bin/env python3
"""Turns the JSON output of the *_bench executables into one table.

Each benchmark whose label reads "vs <name> [goal <x>]" is shown next to the
benchmark of that name from the same executable, with the ratio of their
rates: bytes per second where both report them, else items per second, else
the inverse of their times. 1.0 means as fast as the reference. A goal that
is not met is marked; nothing here fails.

usage: benchTable.py [--markdown] result.json...
"""

import argparse
import json
import os
import sys


def read_results(path):
    with open(path) as f:
        data = json.load(f)
    rows = {}
    order = []
    for b in data.get("benchmarks", []):
        run_type = b.get("run_type", "iteration")
        if run_type == "aggregate":
            # With repetitions: the median is the figure, cv its spread.
            kind = b.get("aggregate_name")
            if kind not in ("median", "cv"):
                continue
            name = b["run_name"]
        else:
            kind = "single"
            name = b.get("run_name", b["name"])
        row = rows.get(name)
        if row is None:
            row = rows[name] = {"name": name}
            order.append(name)
        if b.get("error_occurred"):
            row["error"] = b.get("error_message", "error")
        if kind == "cv":
            row["cv"] = b.get("real_time")
        elif kind == "median" or "time" not in row:
            row.update(parse_measurement(b))
    return data.get("context", {}), [rows[n] for n in order]


SKIP_COUNTERS = {"bytes_per_second", "items_per_second"}
STANDARD_KEYS = {
    "name", "family_index", "per_family_instance_index", "run_name", "run_type", "repetitions",
    "repetition_index", "threads", "aggregate_name", "aggregate_unit", "iterations", "real_time",
    "cpu_time", "time_unit", "label", "error_occurred", "error_message",
}
TO_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def parse_measurement(b):
    m = {
        "time": b.get("real_time", 0.0) * TO_NS.get(b.get("time_unit", "ns"), 1.0),
        "bytes": b.get("bytes_per_second"),
        "items": b.get("items_per_second"),
        "label": b.get("label", ""),
    }
    m["counters"] = {k: v for k, v in b.items() if k not in STANDARD_KEYS and k not in SKIP_COUNTERS}
    return m


def parse_label(label):
    words = label.split()
    reference, goal = None, None
    if len(words) >= 2 and words[0] == "vs":
        reference = words[1]
        if len(words) >= 4 and words[2] == "goal":
            try:
                goal = float(words[3])
            except ValueError:
                pass
    return reference, goal


def scaled(value, unit):
    for factor, prefix in ((1e9, "G"), (1e6, "M"), (1e3, "k")):
        if value >= factor:
            return "%.3g %s%s" % (value / factor, prefix, unit)
    return "%.3g %s" % (value, unit)


def figure(row):
    if "error" in row:
        return "error: " + row["error"]
    if row.get("bytes"):
        return "%.1f MB/s" % (row["bytes"] / 1e6)
    if row.get("items"):
        return scaled(row["items"], "items/s")
    t = row.get("time", 0.0)
    for factor, unit in ((1e9, "s"), (1e6, "ms"), (1e3, "us")):
        if t >= factor:
            return "%.3g %s" % (t / factor, unit)
    return "%.3g ns" % t


def ratio(row, ref):
    if "error" in row or "error" in ref:
        return None
    for key in ("bytes", "items"):
        if row.get(key) and ref.get(key):
            return row[key] / ref[key]
    if row.get("time") and ref.get("time"):
        return ref["time"] / row["time"]
    return None


def table_rows(rows):
    by_name = {r["name"]: r for r in rows}
    out = []
    for row in rows:
        reference, goal = parse_label(row.get("label", ""))
        ref = by_name.get(reference) if reference else None
        r = ratio(row, ref) if ref else None
        notes = []
        if reference and ref is None:
            notes.append("reference not run")
        if goal is not None:
            notes.append("goal %g%s" % (goal, "" if r is None or r >= goal else ": below"))
        for k, v in sorted(row.get("counters", {}).items()):
            notes.append("%s=%.4g" % (k, v))
        if row.get("cv") is not None:
            notes.append("cv %.1f%%" % (100.0 * row["cv"]))
        out.append([
            row["name"],
            figure(row),
            reference or "",
            figure(ref) if ref else "",
            "%.3f" % r if r is not None else "",
            ", ".join(notes),
        ])
    return out


HEADER = ["Benchmark", "Figure", "Reference", "Reference figure", "Ratio", "Notes"]


def print_text(title, rows):
    print("== " + title)
    widths = [max(len(str(x)) for x in col) for col in zip(HEADER, *rows)]
    for line in [HEADER] + rows:
        print("  ".join(str(x).ljust(w) for x, w in zip(line, widths)).rstrip())
    print()


def print_markdown(title, rows):
    print("### " + title)
    print()
    print("| " + " | ".join(HEADER) + " |")
    print("|" + "|".join("---" for _ in HEADER) + "|")
    for line in rows:
        print("| " + " | ".join(str(x).replace("|", "\\|") for x in line) + " |")
    print()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--markdown", action="store_true")
    parser.add_argument("results", nargs="+")
    args = parser.parse_args()
    context = None
    for path in args.results:
        ctx, rows = read_results(path)
        context = context or ctx
        if not rows:
            continue
        title = os.path.splitext(os.path.basename(path))[0]
        if args.markdown:
            print_markdown(title, table_rows(rows))
        else:
            print_text(title, table_rows(rows))
    if args.markdown and context:
        caches = ", ".join(
            "L%d %s %d KiB" % (c["level"], c["type"], c["size"] // 1024) for c in context.get("caches", []))
        print("Machine: %s CPUs at %s MHz; %s; load average %s when the run started." % (
            context.get("num_cpus"), context.get("mhz_per_cpu"), caches,
            " ".join("%.2f" % x for x in context.get("load_avg", []))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
