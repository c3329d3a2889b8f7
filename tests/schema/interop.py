#!/usr/bin/env python3
"""A peer in another language: Python's own json module against the library.

For each case below this script writes a message text as UTF-16LE, in one of
several JSON styles (compact, indented, ASCII-escaped, member order changed),
and hands the lot to `text_peer echo`, which reads each with fromString,
prints the fields it was given and writes the message back with toString.
The script then checks, against its own table:
  - the fields our receiver saw (the printed line), and
  - the fields of the text our sender wrote back, read with json.loads.
Cases that must not dispatch must be refused and get no reply.

The same cases then travel as one stream of frames (docs/protocol.md:
"TVF1", the byte count as unsigned 64-bit little-endian, the UTF-16LE
units), written and read here with the struct module, through
`text_peer frames`, followed by frames our decoder must refuse.

Only the standard library is used: no schema, no code of ours.

usage: interop.py TEXT_PEER WORK_DIR
"""

import json
import struct
import pathlib
import shutil
import subprocess
import sys

KINDS = {0: "import", 1: "finish", 2: "progress", 3: "log", 4: "cancel"}
FIELDS = {
    "import": ("yalFile", "projectFile", "templateFile"),
    "finish": ("status",),
    "progress": ("stage", "count", "total"),
    "log": ("severity", "body"),
    "cancel": (),
}
TEXT_FIELDS = {"yalFile", "projectFile", "templateFile", "body"}

SCRIPTS = "\u00e9t\u00e9 \u65e5\u672c \u0416 \U0001F600"
ESCAPES = "\"q\" \\ \t\n\x01/"

# name, document (or raw text), expected delivery: (kind, fields) or None.
CASES = [
    # What a well-behaved peer sends arrives unchanged.
    ("import-plain",
     {"type": 0, "yalFile": "a.yal", "projectFile": "p.proj", "templateFile": "t.tpl"},
     ("import", {"yalFile": "a.yal", "projectFile": "p.proj", "templateFile": "t.tpl"})),
    ("import-scripts",
     {"type": 0, "yalFile": SCRIPTS, "projectFile": ESCAPES, "templateFile": ""},
     ("import", {"yalFile": SCRIPTS, "projectFile": ESCAPES, "templateFile": ""})),
    ("import-type-last",
     {"templateFile": "t", "yalFile": "y", "projectFile": "p", "type": 0},
     ("import", {"yalFile": "y", "projectFile": "p", "templateFile": "t"})),
    ("finish-succeeded", {"type": 1, "status": 0}, ("finish", {"status": 0})),
    ("finish-cancelled", {"type": 1, "status": 2}, ("finish", {"status": 2})),
    ("progress-plain", {"type": 2, "stage": 1, "count": 5, "total": 10},
     ("progress", {"stage": 1, "count": 5, "total": 10})),
    ("progress-extremes", {"type": 2, "stage": 2, "count": -2**31, "total": 2**31 - 1},
     ("progress", {"stage": 2, "count": -2**31, "total": 2**31 - 1})),
    ("log-scripts", {"type": 3, "severity": 3, "body": SCRIPTS},
     ("log", {"severity": 3, "body": SCRIPTS})),
    ("log-escapes", {"type": 3, "severity": 1, "body": ESCAPES},
     ("log", {"severity": 1, "body": ESCAPES})),
    ("cancel", {"type": 4}, ("cancel", {})),
    # Absent optional members take their defaults.
    ("finish-type-only", {"type": 1}, ("finish", {"status": 1})),
    ("import-type-only", {"type": 0},
     ("import", {"yalFile": "", "projectFile": "", "templateFile": ""})),
    ("progress-stage-only", {"type": 2, "stage": 0},
     ("progress", {"stage": 0, "count": 0, "total": -1})),
    # Integers keep their low 32 bits.
    ("type-2^32+1-is-finish", {"type": 2**32 + 1, "status": 0}, ("finish", {"status": 0})),
    ("progress-count-2^32+5", {"type": 2, "stage": 1, "count": 2**32 + 5, "total": -2**32 - 1},
     ("progress", {"stage": 1, "count": 5, "total": -1})),
    # Out-of-range values are delivered as read; what follows them is not read.
    ("progress-stage-9", {"type": 2, "stage": 9, "count": 5, "total": 10},
     ("progress", {"stage": 9, "count": 0, "total": -1})),
    ("log-severity-negative", {"type": 3, "severity": -1, "body": "x"},
     ("log", {"severity": -1, "body": ""})),
    ("finish-status-3", {"type": 1, "status": 3}, ("finish", {"status": 3})),
    # Wrong-typed members: integers are ignored, texts read as empty.
    ("progress-stage-string", {"type": 2, "stage": "1", "count": 5},
     ("progress", {"stage": 0, "count": 0, "total": -1})),
    ("progress-count-fraction", {"type": 2, "stage": 1, "count": 2.0, "total": 1e1},
     ("progress", {"stage": 1, "count": 0, "total": -1})),
    ("finish-status-string", {"type": 1, "status": "0"}, ("finish", {"status": 1})),
    ("log-body-number", {"type": 3, "severity": 0, "body": 42},
     ("log", {"severity": 0, "body": ""})),
    ("import-name-null", {"type": 0, "yalFile": None, "projectFile": "p"},
     ("import", {"yalFile": "", "projectFile": "p", "templateFile": ""})),
    # Unknown members are ignored.
    ("cancel-extra-member", {"type": 4, "reason": "user", "stage": 1}, ("cancel", {})),
    # Nothing dispatches.
    ("refused-no-type", {"stage": 1}, None),
    ("refused-type-string", {"type": "1"}, None),
    ("refused-type-5", {"type": 5}, None),
    ("refused-type-negative", {"type": -1}, None),
    ("refused-type-fraction", {"type": 1.0}, None),
    ("refused-array", [{"type": 4}], None),
    ("refused-not-json", "{\"type\": 4", None),
    ("refused-empty", "", None),
    ("refused-byte-order-mark", "\ufeff{\"type\": 4}", None),
]

# The JSON styles the texts are written in, in turn.
STYLES = [
    lambda d: json.dumps(d, ensure_ascii=False, separators=(",", ":")),
    lambda d: json.dumps(d, ensure_ascii=True, indent=4),
    lambda d: json.dumps(d, ensure_ascii=False, indent="\t").replace("\n", "\r\n"),
    lambda d: " \n" + json.dumps(d, ensure_ascii=True) + "\n ",
]


def units(text):
    """The printed form of a text: its UTF-16 units in hex, comma-separated."""
    data = text.encode("utf-16-le")
    return ",".join("%04x" % (data[i] | data[i + 1] << 8) for i in range(0, len(data), 2))


def frame(text):
    """One frame holding `text`, as a peer writes it."""
    data = text.encode("utf-16-le", "surrogatepass")
    return b"TVF1" + struct.pack("<Q", len(data)) + data


def read_frames(data):
    """The texts of a stream of frames; raises ValueError on a bad one."""
    texts, at = [], 0
    while at < len(data):
        header = data[at:at + 12]
        if len(header) < 12 or header[:4] != b"TVF1":
            raise ValueError("bad or truncated frame header at byte %d" % at)
        (size,) = struct.unpack("<Q", header[4:])
        body = data[at + 12:at + 12 + size]
        if size % 2 or len(body) < size:
            raise ValueError("bad frame at byte %d" % at)
        texts.append(body.decode("utf-16-le", "surrogatepass"))
        at += 12 + size
    return texts


def expected_line(kind, fields):
    parts = [kind]
    for key in FIELDS[kind]:
        value = fields[key]
        parts.append("%s=%s" % (key, units(value) if key in TEXT_FIELDS else value))
    return " ".join(parts)


def check_reply(failures, name, text, kind, fields):
    """The text our sender wrote back holds exactly the fields expected."""
    try:
        document = json.loads(text)
    except ValueError as error:
        failures.append("%s: reply is not JSON: %s" % (name, error))
        return
    want_document = dict(fields, type=[k for k, v in KINDS.items() if v == kind][0])
    if document != want_document:
        failures.append("%s: reply\n    %r\n  expected\n    %r" % (name, document, want_document))


def check_frames(failures, peer, work, texts):
    """Every case again, as one stream of frames, then frames to refuse."""
    stream = b"".join(frame(text) for text in texts)
    odd_at = len(stream)
    stream += b"TVF1" + struct.pack("<Q", 3) + b"abc"  # refused, read past
    stream += frame(json.dumps({"type": 4}))
    oversized_at = len(stream)
    stream += b"TVF1" + struct.pack("<Q", 2**32 - 1)  # refused; the stream ends
    (work / "frames.in").write_bytes(stream)
    run = subprocess.run([str(peer), "frames", str(work / "frames.in"), str(work / "frames.out")],
                         check=True, capture_output=True, text=True)
    lines = dict(line.split(": ", 1) for line in run.stdout.splitlines())
    try:
        replies = read_frames((work / "frames.out").read_bytes())
    except ValueError as error:
        failures.append("frames: the replies are not frames: %s" % error)
        return
    for number, (name, _, expected) in enumerate(CASES, 1):
        line, reply = lines.get(str(number)), replies[number - 1] if number <= len(replies) else None
        if expected is None:
            if line != "refused" or reply != "":
                failures.append("frames %s: %r, reply %r, expected refused" % (name, line, reply))
            continue
        kind, fields = expected
        if line != expected_line(kind, fields):
            failures.append("frames %s: received %r" % (name, line))
        if reply is None:
            failures.append("frames %s: no reply frame" % name)
            continue
        check_reply(failures, "frames " + name, reply, kind, fields)
    after = len(CASES)
    wanted = {
        after + 1: "error: bad frame at byte %d: 3 bytes announced, an odd count, "
                   "which cannot hold UTF-16 units" % odd_at,
        after + 2: "cancel",
        after + 3: "error: oversized frame at byte %d: 4294967295 bytes announced, "
                   "the limit is 67108864" % oversized_at,
        after + 4: "error: truncated frame at byte %d: 4294967295 bytes announced, "
                   "the stream ended after 0" % oversized_at,
    }
    for number, line in wanted.items():
        if lines.get(str(number)) != line:
            failures.append("frames %d: %r, expected %r" % (number, lines.get(str(number)), line))
    if len(lines) != after + 4 or len(replies) != after + 1:
        failures.append("frames: %d lines and %d replies" % (len(lines), len(replies)))


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    peer, work = map(pathlib.Path, sys.argv[1:])
    shutil.rmtree(work, ignore_errors=True)
    inbox, outbox = work / "to-library", work / "from-library"
    inbox.mkdir(parents=True)

    texts = []
    for index, (name, document, _) in enumerate(CASES):
        text = document if isinstance(document, str) else STYLES[index % len(STYLES)](document)
        texts.append(text)
        (inbox / (name + ".utf16le")).write_bytes(text.encode("utf-16-le"))

    run = subprocess.run([str(peer), "echo", str(inbox), str(outbox)],
                         check=True, capture_output=True, text=True)
    seen = dict(line.split(": ", 1) for line in run.stdout.splitlines())

    failures = []
    for name, _, expected in CASES:
        reply = outbox / (name + ".utf16le")
        if expected is None:
            if seen.get(name) != "refused":
                failures.append("%s: dispatched as %r" % (name, seen.get(name)))
            if reply.exists():
                failures.append("%s: refused text got a reply" % name)
            continue
        kind, fields = expected
        want = expected_line(kind, fields)
        if seen.get(name) != want:
            failures.append("%s: received\n    %s\n  expected\n    %s" % (name, seen.get(name), want))
        if not reply.exists():
            failures.append("%s: no reply written" % name)
            continue
        check_reply(failures, name, reply.read_bytes().decode("utf-16-le"), kind, fields)

    check_frames(failures, peer, work, texts)

    for failure in failures:
        print("FAIL", failure)
    print("%d cases, %d failures" % (len(CASES), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
