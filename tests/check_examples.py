#!/usr/bin/env python3
"""Holds every code example of the public headers and the Markdown docs to
code that the test suite builds or runs.

- A usage sketch in a header (a run of comment lines indented by three or
  more spaces, with no backtick, of which some line of code ends in ';', '{'
  or '}', and which is not a JSON document) must stand, word for word, in the file given by --header-examples,
  which compiles each one and checks what its comments say.
- A ```cpp block of a Markdown file must stand word for word in one of the
  --sources, which the suite compiles (and, where the document shows the
  output, runs and compares: tests/check_readme_section.cmake).
- A ```python block is run, and a ```json block parsed.

"Word for word" ignores white space, so a formatter may lay the copy out.
Exits 1 naming every example that has no copy, does not run or does not
parse.
"""

import argparse
import io
import json
import pathlib
import re
import sys

SKETCH_LINE = re.compile(r"^//   (.*)$")
TRAILING_COMMENT = re.compile(r"\s+//.*$")
FENCE = re.compile(r"^```(\w*)\s*$")


def squeeze(text):
    return re.sub(r"\s+", "", text)


def header_sketches(path):
    """Yields (line number, text) of each code sketch in a header."""
    lines = path.read_text(encoding="utf-8").splitlines()
    block, start = [], 0
    for number, line in enumerate(lines + [""], 1):
        match = SKETCH_LINE.match(line)
        if match:
            if not block:
                start = number
            block.append(match.group(1))
            continue
        if block:
            code = [TRAILING_COMMENT.sub("", l).rstrip() for l in block]
            if not any("`" in l for l in block) and any(
                    c.endswith((";", "{", "}")) for c in code):
                yield start, "\n".join(block)
            block = []


def markdown_blocks(path):
    """Yields (line number, language, text) of each fenced block."""
    language, start, block = None, 0, []
    for number, line in enumerate(
            path.read_text(encoding="utf-8").splitlines(), 1):
        match = FENCE.match(line)
        if language is None:
            if match:
                language, start, block = match.group(1), number, []
        elif line.startswith("```"):
            yield start, language, "\n".join(block)
            language = None
        else:
            block.append(line)


def run_python(text):
    """Runs a Python example; a frame writer and reader it defines must
    also read back what they write."""
    names = {}
    exec(compile(text, "<example>", "exec"), names)  # noqa: S102
    if "frame" in names and "frames" in names:
        texts = ["", "caf\u00e9", "\U0001F600 {\"type\": 4}"]
        stream = io.BytesIO(b"".join(names["frame"](t) for t in texts))
        back = list(names["frames"](stream))
        if back != texts:
            raise AssertionError(f"frames read back {back!r}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--headers", type=pathlib.Path, nargs="+",
                        required=True)
    parser.add_argument("--header-examples", type=pathlib.Path, required=True)
    parser.add_argument("--markdown", type=pathlib.Path, nargs="+",
                        required=True)
    parser.add_argument("--sources", type=pathlib.Path, nargs="+",
                        required=True)
    args = parser.parse_args()

    failures = []
    held = squeeze(args.header_examples.read_text(encoding="utf-8"))
    checked = 0
    for header in args.headers:
        for line, sketch in header_sketches(header):
            checked += 1
            try:  # a document's form, not code
                json.loads(sketch)
                continue
            except ValueError:
                pass
            if squeeze(sketch) not in held:
                failures.append(f"{header}:{line}: the sketch\n{sketch}\n"
                                f"is not in {args.header_examples}")

    sources = {path: squeeze(path.read_text(encoding="utf-8"))
               for path in args.sources}
    for document in args.markdown:
        for line, language, text in markdown_blocks(document):
            where = f"{document}:{line}"
            checked += 1
            if language == "cpp":
                if not any(squeeze(text) in s for s in sources.values()):
                    failures.append(f"{where}: the C++ block is not copied "
                                    "from any compiled source")
            elif language == "python":
                try:
                    run_python(text)
                except Exception as error:  # noqa: BLE001
                    failures.append(f"{where}: the Python block fails: "
                                    f"{error!r}")
            elif language == "json":
                try:
                    json.loads(text)
                except ValueError as error:
                    failures.append(f"{where}: the JSON block does not "
                                    f"parse: {error}")
            else:
                checked -= 1

    for failure in failures:
        print(failure, file=sys.stderr)
    print(f"{checked} examples checked, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
