#!/usr/bin/env python3
"""Times the compiler on the public headers, as Google Benchmark JSON.

Compiles two translation units, repeatedly and in alternation: one that
includes every public header under include/ (found on disk, so a new header
is counted without a change here), and one that includes <string> alone,
each to an object file with C++17 and the given flags, as a consumer of the
library compiles. Writes one entry per compilation, named
compile/all_public_headers and compile/string_only, with its wall time in
milliseconds, for bench/ratios.py.

  compile_time.py --compiler CXX [--flags "-O2"] [--repetitions N] OUT
"""

import argparse
import json
import os
import pathlib
import shlex
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent


def public_headers():
    include = ROOT / "include"
    return sorted(str(p.relative_to(include)) for p in include.rglob("*.h"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--compiler", required=True)
    parser.add_argument("--flags", default="-O2")
    parser.add_argument("--repetitions", type=int, default=5)
    args = parser.parse_args()
    units = {
        "compile/all_public_headers":
            "".join(f'#include "{h}"\n' for h in public_headers()),
        "compile/string_only": "#include <string>\n",
    }
    entries = []
    with tempfile.TemporaryDirectory() as scratch:
        paths = {}
        for name, text in units.items():
            path = os.path.join(scratch, name.split("/")[1] + ".cc")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text + "int main() { return 0; }\n")
            paths[name] = path
        command = [args.compiler, "-std=c++17", *shlex.split(args.flags),
                   "-I", str(ROOT / "include"), "-c", "-o",
                   os.path.join(scratch, "unit.o")]
        for repetition in range(args.repetitions):
            for name, path in paths.items():
                start = time.perf_counter()
                subprocess.run(command + [path], check=True)
                elapsed = time.perf_counter() - start
                entries.append({
                    "name": name, "run_name": name, "run_type": "iteration",
                    "repetition_index": repetition, "iterations": 1,
                    "real_time": elapsed * 1e3, "cpu_time": elapsed * 1e3,
                    "time_unit": "ms"})
    with open(args.out, "w", encoding="utf-8") as f:
        json.dump({"context": {"compiler": args.compiler,
                               "flags": args.flags},
                   "benchmarks": entries}, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
