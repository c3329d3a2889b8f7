#!/usr/bin/env python3
"""Prints the benchmark ratios against their goals.

Reads Google Benchmark JSON files (tervane_bench's, memory_bench's and
filter_memory_bench's, and those of the runs below), takes the minimum of
each benchmark's repetitions (the run least disturbed by the rest of a shared
machine; the median for the pipe's figures, whose minimum is unstable), and
prints one line per goal: the measured ratio, the goal and whether it is met.
Every ratio divides two figures of the same run.

  ratios.py [--cold FILE] [--multi FILE] [--compile FILE] [--merge OUT]
            [--markdown] FILE...

--cold FILE is tervane_bench's run of the multi-megabyte cases in a fresh
process whose allocator keeps glibc's first thresholds: each goal marked for
both states is printed again from it, "(cold)". --multi FILE is the run of
the multi_ benchmarks (threads and the pipe), pinned to several CPUs;
--compile FILE is compile_time.py's. --merge OUT writes the benchmarks of all
files into one JSON file OUT (the context of the first file; the cold run's
names start with "cold:"); --markdown prints the tables as Markdown.
"""

import argparse
import json
import re
import sys

TO_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
COLD = "cold:"


class Goal:
    """A ratio of two benchmarks against a goal.

    `num` / `den` in the warm run (den None: not measured there), and
    `cold_den` the contender in the cold run (None: not measured there; the
    numerator is the same benchmark). `at_least` turns the goal into a floor.
    `stat` picks the repetition: "min" or "median".
    """

    def __init__(self, figure, num, den, goal, cold_den=None,
                 at_least=False, stat="min"):
        self.figure, self.num, self.den, self.goal = figure, num, den, goal
        self.cold_den, self.at_least, self.stat = cold_den, at_least, stat


GOALS = [
    Goal("progress round trip / floor", "tervane_roundTrip/progress",
         "floor_roundTrip/progress", 0.8),
    Goal("progress round trip / RapidJSON", "tervane_roundTrip/progress",
         "rapidjson_roundTrip/progress", 0.4),
    Goal("import round trip / floor", "tervane_roundTrip/import",
         "floor_roundTrip/import", 0.8),
    Goal("1 KB log round trip / RapidJSON", "tervane_roundTrip/log_1KB",
         "rapidjson_roundTrip/log_1KB", 0.5),
    Goal("1 MB log fromString / simdjson parse", "tervane_fromString/log_1MB",
         "simdjson_parse/log_1MB", 1.5),
    Goal("1 MB log fromString / simdjson, a new parser a call",
         "tervane_fromString/log_1MB", None, 1.0,
         "simdjson_parse_fresh_parser/log_1MB"),
    Goal("1 MB log toString / nlohmann toString", "tervane_toString/log_1MB",
         "nlohmann_toString/log_1MB", 0.25, "nlohmann_toString/log_1MB"),
    # The floor of a megabyte text: memcpy of its bytes, into a buffer made
    # once (warm) or made for the call (cold, where every block is new).
    Goal("1 MB log toString / memcpy of its output", "tervane_toString/log_1MB",
         "memcpy_text/log_1MB", 10, "memcpy_text_new_buffer/log_1MB"),
    Goal("1 MB log fromString / memcpy of its input",
         "tervane_fromString/log_1MB", "memcpy_text/log_1MB", 5,
         "memcpy_text_new_buffer/log_1MB"),
    Goal("ToUtf8, latin 4 MB / memcpy of its input",
         "tervane_api_ToUtf8/latin/4MB", "memcpy_utf16/latin/4MB", 5,
         "memcpy_new_buffer_utf16/latin/4MB"),
]
# The public ToUtf8 / ToUtf16 through the shared library, each call making
# its result, against ICU converting into a buffer made once (warm) and into
# a buffer made for the call (cold).
for script in ("latin", "cjk", "emoji"):
    for direction, label in (("utf16_to_utf8", "ToUtf8"),
                             ("utf8_to_utf16", "ToUtf16")):
        GOALS.append(Goal(
            f"{label}, {script} 4 MB / ICU",
            f"tervane_api_{label}/{script}/4MB",
            f"icu_{direction}/{script}/4MB", 0.6,
            f"icu_new_buffer_{direction}/{script}/4MB"))
# Careful receiving: the examination and the delivery of one text (one call
# where the library has it, otherwise examineString and then fromString),
# and the examination alone, over fromString.
for case in ("progress", "log_1KB", "log_1MB"):
    cold = case == "log_1MB"
    GOALS.append(Goal(
        f"careful receive{{careful}} / fromString, {case}",
        f"tervane_carefulReceive/{case}", f"tervane_fromString/{case}", 1.3,
        f"tervane_fromString/{case}" if cold else None))
    GOALS.append(Goal(
        f"examineString / fromString, {case}",
        f"tervane_examineString/{case}", f"tervane_fromString/{case}", 2,
        f"tervane_fromString/{case}" if cold else None))
# A stream of framed messages, per message, over a plain round trip; and
# through a pipe between two processes over the same bytes raw (medians).
for case, goal in (("progress", 1.3), ("log_1KB", 1.2)):
    GOALS.append(Goal(
        f"stream in memory, per {case} message / round trip",
        f"tervane_stream/{case}", f"tervane_roundTrip/{case}", goal))
for case in ("progress", "log_1KB"):
    GOALS.append(Goal(
        f"pipe between processes, {case}, framed / raw (medians)",
        f"multi_pipe_framed/{case}", f"multi_pipe_raw/{case}", 1.25,
        stat="median"))
for probe in ("hit", "miss"):
    GOALS.append(Goal(
        f"Passes 1000x1000 {probe} / flat sorted vectors",
        f"tervane_filter_Passes/1000x1000/{probe}",
        f"flat_filter_Passes/1000x1000/{probe}", 0.6))

# Guards, not goals: the efficiency on 8 threads (the time of one thread
# over 8 times the time per iteration of 8) of a round trip over that of a
# loop that touches no memory, in the same run; and the compile time of a
# unit including every public header over one including <string> alone.
THREAD_GUARDS = [
    (f"{case} round trip on 8 threads, efficiency / a loop without memory",
     f"multi_threads_roundTrip/{case}", "multi_threads_spin", 0.85)
    for case in ("progress", "log_1KB")
]
COMPILE_GUARD = ("compile a unit of every public header / of <string>",
                 "compile/all_public_headers", "compile/string_only", 2)

# Allocations of one call (memory_bench): toString into a string with room,
# none; fromString of a kind without texts, none; of a log or an import, at
# most one per text member delivered.
ALLOCATION_GOALS = [
    (f"allocations, toString into room, {case}",
     f"allocations_tervane_toString/{case}", 0)
    for case in ("progress", "import", "log_100B", "log_1KB", "log_1MB",
                 "finish", "cancel")
] + [
    (f"allocations, fromString, {case}",
     f"allocations_tervane_fromString/{case}", most)
    for case, most in (("progress", 0), ("finish", 0), ("cancel", 0),
                       ("log_100B", 1), ("log_1KB", 1), ("log_1MB", 1),
                       ("import", 3))
]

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
# Page faults a call in the cold run, next to each contender's.
FAULT_ROWS = [
    ("1 MB log fromString", "tervane_fromString/log_1MB",
     "simdjson_parse_fresh_parser/log_1MB"),
    ("1 MB log toString", "tervane_toString/log_1MB",
     "nlohmann_toString/log_1MB"),
    ("ToUtf8, latin 4 MB", "tervane_api_ToUtf8/latin/4MB",
     "icu_new_buffer_utf16_to_utf8/latin/4MB"),
    ("ToUtf16, latin 4 MB", "tervane_api_ToUtf16/latin/4MB",
     "icu_new_buffer_utf8_to_utf16/latin/4MB"),
]


def load(paths, prefix=""):
    """Returns (context, benchmarks) merged from `paths`, each benchmark's
    names prefixed with `prefix`."""
    context, benchmarks = None, []
    for path in paths:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        if not text.strip():
            # A binary whose BENCH_FILTER matched none of its benchmarks
            # writes an empty file: it adds no figures.
            continue
        data = json.loads(text)
        if context is None:
            context = data.get("context", {})
        for b in data.get("benchmarks", []):
            if prefix:
                b = dict(b, name=prefix + b["name"],
                         run_name=prefix + b.get("run_name", b["name"]))
            benchmarks.append(b)
    return context, benchmarks


def figures(benchmarks):
    """Maps each benchmark name to its repetitions, fastest first."""
    runs = {}
    for b in benchmarks:
        if b.get("run_type") == "aggregate" or b.get("error_occurred"):
            continue
        # A fixed iteration count and the real-time flag show in the name;
        # the figure's name leaves them out.
        name = re.sub(r"/iterations:\d+|/real_time", "",
                      b.get("run_name", b["name"]))
        runs.setdefault(name, []).append(b)
    for entries in runs.values():
        entries.sort(key=ns)
    return runs


def ns(entry):
    """Time per call; per message for a stream of several."""
    value = entry["real_time"] * TO_NS[entry.get("time_unit", "ns")]
    return value / entry.get("messages", 1)


def pick(found, name, stat="min"):
    entries = found.get(name)
    if not entries:
        return None
    return entries[0] if stat == "min" else entries[(len(entries) - 1) // 2]


def verdict(value, goal, at_least=False):
    return "yes" if (value >= goal if at_least else value <= goal) else "NO"


def goal_text(goal, at_least=False):
    return f"{'>=' if at_least else '<='} {goal:g}"


def ratio(found, num, den, stat="min"):
    a, b = pick(found, num, stat), pick(found, den, stat)
    return ns(a) / ns(b) if a and b else None


def efficiency(found, name):
    """The time of one thread over 8 times the time per iteration of 8."""
    one = pick(found, name + "/threads:1")
    eight = pick(found, name + "/threads:8")
    return ns(one) / (8 * ns(eight)) if one and eight else None


def careful_label(found):
    entry = pick(found, "tervane_carefulReceive/progress")
    if entry and entry.get("one_pass") == 1:
        return " (one pass)"
    return " (examineString + fromString)"


def cell(value):
    return "n/a" if value is None else f"{value:.2f}"


def row(figure, values, goal, at_least=False):
    """A table row: the figure, its value in each state, the goal and
    whether every measured value meets it."""
    measured = [v for v in values if v is not None]
    met = ("-" if not measured else
           "yes" if all(verdict(v, goal, at_least) == "yes" for v in measured)
           else "NO")
    return (figure, *[cell(v) for v in values], goal_text(goal, at_least), met)


def rows(found):
    out = []
    for g in GOALS:
        warm = ratio(found, g.num, g.den, g.stat) if g.den else None
        cold = (ratio(found, COLD + g.num, COLD + g.cold_den, g.stat)
                if g.cold_den else None)
        figure = g.figure.replace("{careful}", careful_label(found))
        out.append(row(figure, (warm, cold), g.goal, g.at_least))
    for figure, num, den, goal in THREAD_GUARDS:
        mine, spin = efficiency(found, num), efficiency(found, den)
        out.append(row(figure, (mine / spin if mine and spin else None, None),
                       goal, at_least=True))
    figure, num, den, goal = COMPILE_GUARD
    out.append(row(figure, (ratio(found, num, den), None), goal))
    for figure, name, most in ALLOCATION_GOALS:
        entry = pick(found, name)
        value = entry.get("allocations_per_call") if entry else None
        out.append(row(figure, (value, None), most))
    for figure, num, den, goal in FILTER_HEAP_GOALS:
        a, b = pick(found, num), pick(found, den)
        value = (a["bytes_per_pair"] / b["bytes_per_pair"]
                 if a and b and "bytes_per_pair" in a and "bytes_per_pair" in b
                 else None)
        out.append(row(figure, (value, None), goal))
    for figure, name, goal in MEMORY_GOALS:
        entry = pick(found, name)
        value = entry.get("peak_per_text_byte") if entry else None
        out.append(row(figure, (value, None), goal))
    return out


def peer_memory(found):
    out = []
    for direction in ("fromString", "toString"):
        for body in MEMORY_BODIES:
            cells = []
            for who in ["tervane"] + MEMORY_PEERS:
                entry = pick(found, f"peak_heap_{who}_{direction}/{body}")
                cells.append(f"{entry['peak_per_text_byte']:.2f}"
                             if entry and "peak_per_text_byte" in entry
                             else "n/a")
            out.append((f"{direction} {body}", *cells))
    return out


def page_faults(found):
    out = []
    for figure, mine, theirs in FAULT_ROWS:
        cells = []
        for name in (mine, theirs):
            entry = pick(found, COLD + name)
            cells.append(f"{entry['page_faults']:.0f}"
                         if entry and "page_faults" in entry else "n/a")
        out.append((figure, *cells))
    return out


def print_table(header, table, markdown):
    if markdown:
        print("| " + " | ".join(header) + " |")
        print("|" + "|".join("---" for _ in header) + "|")
        for r in table:
            print("| " + " | ".join(r) + " |")
        return
    widths = [max(len(str(r[i])) for r in [header] + table)
              for i in range(len(header))]
    for r in [header] + table:
        print("  ".join(str(c).ljust(w) for c, w in zip(r, widths)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("files", nargs="+")
    parser.add_argument("--cold", metavar="FILE")
    parser.add_argument("--multi", metavar="FILE")
    parser.add_argument("--compile", metavar="FILE")
    parser.add_argument("--merge", metavar="OUT")
    parser.add_argument("--markdown", action="store_true")
    args = parser.parse_args()
    context, benchmarks = load(args.files + [f for f in (args.multi,
                                                         args.compile) if f])
    if args.cold:
        benchmarks += load([args.cold], COLD)[1]
    if args.merge:
        with open(args.merge, "w", encoding="utf-8") as f:
            json.dump({"context": context, "benchmarks": benchmarks}, f,
                      indent=1)
    found = figures(benchmarks)
    table = rows(found)
    print_table(("figure", "warm", "cold", "goal", "met"), table,
                args.markdown)
    print()
    print_table(("peak heap / UTF-16 text bytes", "tervane")
                + tuple(MEMORY_PEERS), peer_memory(found), args.markdown)
    if args.cold:
        print()
        print_table(("page faults a call, cold", "tervane", "contender"),
                    page_faults(found), args.markdown)
    met = sum(1 for r in table if r[-1] == "yes")
    measured = sum(1 for r in table if r[-1] != "-")
    print(f"\n{met} of {measured} measured goals and guards met")
    return 0


if __name__ == "__main__":
    sys.exit(main())
