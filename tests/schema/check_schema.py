#!/usr/bin/env python3
"""Checks docs/tervane.schema.json against the texts the library writes.

Runs `text_peer samples` and checks every text it writes:
  - a message text is UTF-16LE without a byte order mark, one JSON object laid
    out with a tab per level and CRLF line breaks, "type" first;
  - valid-* texts (every kind, defaults and extremes) validate against the
    message schema, invalid-* texts (values outside their ranges) do not;
  - filter-valid-* / filter-invalid-* documents likewise against
    #/$defs/featureFilter.
Then hand-written documents, with shapes the library never writes, are
checked to be accepted or flagged as the protocol says.

usage: check_schema.py SCHEMA TEXT_PEER WORK_DIR
Exits 77 (skipped) when the jsonschema module is missing.
"""

import json
import pathlib
import shutil
import subprocess
import sys

try:
    import jsonschema
except ImportError:
    print("jsonschema is not installed: skipped")
    sys.exit(77)

INT32_MAX = 2**31 - 1
INT64_MAX = 2**63 - 1

# (name, document, valid?) for messages.
MESSAGES = [
    ("type only, finish", {"type": 1}, True),
    ("type only, import", {"type": 0}, True),
    ("progress with the stage alone", {"type": 2, "stage": 1}, True),
    ("log with the severity alone", {"type": 3, "severity": 3}, True),
    ("members in another order", {"total": 5, "stage": 2, "type": 2}, True),
    ("no type", {"stage": 1}, False),
    ("type as a string", {"type": "1"}, False),
    ("type 5", {"type": 5}, False),
    ("type -1", {"type": -1}, False),
    ("type 2^32 + 1", {"type": 2**32 + 1}, False),
    ("not an object", [{"type": 4}], False),
    ("progress without stage", {"type": 2, "count": 1, "total": 2}, False),
    ("progress stage 3", {"type": 2, "stage": 3}, False),
    ("progress stage as a string", {"type": 2, "stage": "1"}, False),
    ("progress count past 32 bits", {"type": 2, "stage": 0, "count": INT32_MAX + 1}, False),
    ("progress total below 32 bits", {"type": 2, "stage": 0, "total": -2**31 - 1}, False),
    ("progress count with a fraction", {"type": 2, "stage": 0, "count": 1.5}, False),
    ("log without severity", {"type": 3, "body": "x"}, False),
    ("log severity 4", {"type": 3, "severity": 4}, False),
    ("log severity -1", {"type": 3, "severity": -1}, False),
    ("log body a number", {"type": 3, "severity": 0, "body": 42}, False),
    ("finish status 3", {"type": 1, "status": 3}, False),
    ("finish status as a string", {"type": 1, "status": "0"}, False),
    ("import name null", {"type": 0, "yalFile": None}, False),
    ("unknown member", {"type": 4, "reason": "user"}, False),
    ("member of another kind", {"type": 1, "status": 0, "stage": 1}, False),
]

# (name, document, valid?) for feature filters.
FILTERS = [
    ("empty", [], True),
    ("class without featureIds", [{"classId": 7}], True),
    ("64-bit feature ids", [{"classId": 0, "featureIds": [-INT64_MAX - 1, INT64_MAX]}], True),
    ("not an array", {"classId": 1, "featureIds": []}, False),
    ("class id 40000", [{"classId": 40000, "featureIds": []}], False),
    ("class id -32769", [{"classId": -32769, "featureIds": []}], False),
    ("no class id", [{"featureIds": [1]}], False),
    ("class id as a string", [{"classId": "1", "featureIds": []}], False),
    ("feature id past 64 bits", [{"classId": 1, "featureIds": [INT64_MAX + 1]}], False),
    ("feature id a string", [{"classId": 1, "featureIds": ["5"]}], False),
    ("repeated feature id", [{"classId": 1, "featureIds": [5, 5]}], False),
    ("element not an object", [3], False),
]


def check_layout(name, text):
    """The layout the library writes: tab per level, CRLF, type first."""
    problems = []
    if text.startswith("\ufeff"):
        problems.append("starts with a byte order mark")
    if not text.startswith('{\r\n\t"type": '):
        problems.append("does not open with the type member")
    if not text.endswith("}"):
        problems.append("does not end at its closing brace")
    if "\n" in text.replace("\r\n", ""):
        problems.append("has a line break that is not CRLF")
    for line in text.split("\r\n")[1:-1]:
        if not line.startswith("\t") or line.lstrip("\t").startswith(" "):
            problems.append("has a member line not indented by tabs")
            break
    return ["%s: %s" % (name, p) for p in problems]


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    schema_path, peer, work = map(pathlib.Path, sys.argv[1:])
    schema = json.loads(schema_path.read_text(encoding="utf-8"))
    jsonschema.Draft202012Validator.check_schema(schema)
    message_validator = jsonschema.Draft202012Validator(schema)
    # The same document, entered at the filter's definition.
    filter_schema = {key: schema[key] for key in ("$schema", "$defs")}
    filter_schema["$ref"] = "#/$defs/featureFilter"
    filter_validator = jsonschema.Draft202012Validator(filter_schema)

    shutil.rmtree(work, ignore_errors=True)
    subprocess.run([str(peer), "samples", str(work)], check=True)

    failures = []
    counts = {"messages": 0, "filters": 0}

    def judge(name, validator, document, valid):
        errors = sorted(validator.iter_errors(document), key=str)
        if valid and errors:
            failures.append("%s: rejected: %s" % (name, errors[0].message))
        if not valid and not errors:
            failures.append("%s: accepted, but should be flagged" % name)

    for path in sorted(work.glob("*.utf16le")):
        raw = path.read_bytes()
        text = raw.decode("utf-16-le")
        failures += check_layout(path.name, text)
        judge(path.name, message_validator, json.loads(text),
              path.name.startswith("valid-"))
        counts["messages"] += 1
    for path in sorted(work.glob("filter-*.json")):
        judge(path.name, filter_validator,
              json.loads(path.read_text(encoding="utf-8")),
              path.name.startswith("filter-valid-"))
        counts["filters"] += 1
    if counts["messages"] < 5 or counts["filters"] < 1:
        failures.append("text_peer wrote too few samples: %s" % counts)

    for name, document, valid in MESSAGES:
        judge("message, " + name, message_validator, document, valid)
    for name, document, valid in FILTERS:
        judge("filter, " + name, filter_validator, document, valid)

    for failure in failures:
        print("FAIL", failure)
    print("%d library texts, %d filter documents, %d hand-written documents"
          % (counts["messages"], counts["filters"], len(MESSAGES) + len(FILTERS)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
