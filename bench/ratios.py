#!/usr/bin/env python3
"""Prints the benchmark ratios against their goals.

Reads Google Benchmark JSON files (tervane_bench's, memory_bench's and
filter_memory_bench's), takes the minimum of each benchmark's repetitions (the run least disturbed
by the rest of a shared machine), and prints one line per goal: the
measured ratio, the goal and whether it is met. Every ratio divides two
figures of the same run.

  ratios.py [--merge OUT] [--markdown] FILE...

--merge OUT writes the benchmarks of all FILEs into one JSON file OUT (the
context of the first file); --markdown prints the table as Markdown.
"""

import argparse
import json
import re
import sys

TO_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}

# (figure, numerator, denominator, goal)
TIME_GOALS = [
    ("progress round trip / floor", "tervane_roundTrip/progress",
     "floor_roundTrip/progress", 0.8),
    ("progress round trip / RapidJSON", "tervane_roundTrip/progress",
     "rapidjson_roundTrip/progress", 0.4),
    ("import round trip / floor", "tervane_roundTrip/import",
     "floor_roundTrip/import", 0.8),
    ("1 KB log round trip / RapidJSON", "tervane_roundTrip/log_1KB",
     "rapidjson_roundTrip/log_1KB", 0.5),
    ("1 MB log fromString / simdjson parse", "tervane_fromString/log_1MB",
     "simdjson_parse/log_1MB", 1.5),
    ("1 MB log toString / nlohmann toString", "tervane_toString/log_1MB",
     "nlohmann_toString/log_1MB", 0.35),
]
# The public ToUtf8 / ToUtf16 through the shared library, each call making
# its result, against ICU converting into a buffer made once.
for script in ("latin", "cjk", "emoji"):
    for direction, label in (("utf16_to_utf8", "ToUtf8"),
                             ("utf8_to_utf16", "ToUtf16")):
        TIME_GOALS.append((
            f"{label}, {script} 4 MB / ICU",
            f"tervane_api_{label}/{script}/4MB",
            f"icu_{direction}/{script}/4MB", 0.6))
for probe in ("hit", "miss"):
    TIME_GOALS.append((
        f"Passes 1000x1000 {probe} / flat sorted vectors",
        f"tervane_filter_Passes/1000x1000/{probe}",
        f"flat_filter_Passes/1000x1000/{probe}", 0.6))

# Feature filter heap per pair against std::map of std::set, per shape and
# order of insertion (filter_memory_bench).
FILTER_HEAP_GOALS = [
    (f"filter heap per pair {shape} {order} / std::map of std::set",
     f"heap_per_pair_tervane/{shape}/{order}",
     f"heap_per_pair_std_map_set/{shape}/{order}", 1.0)
    for shape in ("20000x1", "100x1000", "1x1000000")
    for order in ("random", "ascending")
]

# (figure, benchmark, goal): peak heap over the UTF-16 text's bytes.
MEMORY_GOALS = []
for direction in ("fromString", "toString"):
    for script, goal in (("ascii", 1.5), ("cjk", 2.5), ("emoji", 2.5)):
        MEMORY_GOALS.append((
            f"peak heap / text bytes, {direction} 16 MB {script}",
            f"peak_heap_tervane_{direction}/{script}_16MB", goal))
MEMORY_PEERS = ["nlohmann", "rapidjson", "floor"]
# The log bodies of the escape-heavy log case, and texts of one script each.
MEMORY_BODIES = ["log_1MB", "log_16MB", "ascii_16MB", "cjk_16MB",
                 "emoji_16MB"]


def load(paths):
    """Returns (context, benchmarks) merged from `paths`."""
    context, benchmarks = None, []
    for path in paths:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        if context is None:
            context = data.get("context", {})
        benchmarks.extend(data.get("benchmarks", []))
    return context, benchmarks


def figures(benchmarks):
    """Maps each benchmark name to its fastest repetition."""
    best = {}
    for b in benchmarks:
        if b.get("run_type") == "aggregate" or b.get("error_occurred"):
            continue
        # A fixed iteration count shows in the name; the figure's name
        # leaves it out.
        name = re.sub(r"/iterations:\d+", "", b.get("run_name", b["name"]))
        if name not in best or ns(b) < ns(best[name]):
            best[name] = b
    return best


def ns(entry):
    return entry["real_time"] * TO_NS[entry.get("time_unit", "ns")]


def rows(found):
    out = []
    for figure, num, den, goal in TIME_GOALS:
        if num in found and den in found:
            value = ns(found[num]) / ns(found[den])
            out.append((figure, f"{value:.2f}", f"<= {goal:g}",
                        "yes" if value <= goal else "NO"))
        else:
            out.append((figure, "n/a", f"<= {goal:g}", "-"))
    for figure, num, den, goal in FILTER_HEAP_GOALS:
        a, b = found.get(num), found.get(den)
        if a and b and "bytes_per_pair" in a and "bytes_per_pair" in b:
            value = a["bytes_per_pair"] / b["bytes_per_pair"]
            out.append((figure, f"{value:.2f}", f"<= {goal:g}",
                        "yes" if value <= goal else "NO"))
        else:
            out.append((figure, "n/a", f"<= {goal:g}", "-"))
    for figure, name, goal in MEMORY_GOALS:
        entry = found.get(name)
        if entry and "peak_per_text_byte" in entry:
            value = entry["peak_per_text_byte"]
            out.append((figure, f"{value:.2f}", f"<= {goal:g}",
                        "yes" if value <= goal else "NO"))
        else:
            out.append((figure, "n/a", f"<= {goal:g}", "-"))
    return out


def peer_memory(found):
    out = []
    for direction in ("fromString", "toString"):
        for body in MEMORY_BODIES:
            cells = []
            for who in ["tervane"] + MEMORY_PEERS:
                entry = found.get(f"peak_heap_{who}_{direction}/{body}")
                cells.append(f"{entry['peak_per_text_byte']:.2f}"
                             if entry and "peak_per_text_byte" in entry
                             else "n/a")
            out.append((f"{direction} {body}", *cells))
    return out


def print_table(header, table, markdown):
    if markdown:
        print("| " + " | ".join(header) + " |")
        print("|" + "|".join("---" for _ in header) + "|")
        for row in table:
            print("| " + " | ".join(row) + " |")
        return
    widths = [max(len(str(r[i])) for r in [header] + table)
              for i in range(len(header))]
    for row in [header] + table:
        print("  ".join(str(c).ljust(w) for c, w in zip(row, widths)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("files", nargs="+")
    parser.add_argument("--merge", metavar="OUT")
    parser.add_argument("--markdown", action="store_true")
    args = parser.parse_args()
    context, benchmarks = load(args.files)
    if args.merge:
        with open(args.merge, "w", encoding="utf-8") as f:
            json.dump({"context": context, "benchmarks": benchmarks}, f,
                      indent=1)
    found = figures(benchmarks)
    table = rows(found)
    print_table(("figure", "measured", "goal", "met"), table, args.markdown)
    print()
    print_table(("peak heap / UTF-16 text bytes", "tervane")
                + tuple(MEMORY_PEERS), peer_memory(found), args.markdown)
    met = sum(1 for r in table if r[3] == "yes")
    measured = sum(1 for r in table if r[3] != "-")
    print(f"\n{met} of {measured} measured goals met")
    return 0


if __name__ == "__main__":
    sys.exit(main())
