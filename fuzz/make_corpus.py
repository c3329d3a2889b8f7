#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/ and the dictionaries under
fuzz/dict/. Run from anywhere; it rewrites only the seed-*.* files and the
dictionaries, never the regression inputs (crash-*, timeout-*, leak-*, oom-*)
that fuzzing added."""

import json
import pathlib

HERE = pathlib.Path(__file__).resolve().parent
CORPUS = HERE / "corpus"

KEYS = ["type", "yalFile", "projectFile", "templateFile", "stage", "count",
        "total", "severity", "body", "status", "classId", "featureIds"]


def message_text(members):
    """A message as the library writes it: tab indents, CRLF breaks."""
    lines = []
    for key, value in members:
        lines.append('\t"%s": %s' % (key, value))
    return "{\r\n" + ",\r\n".join(lines) + "\r\n}"


def utf16(text):
    # surrogatepass keeps lone surrogates written as \ud800 in Python text.
    return text.encode("utf-16-le", "surrogatepass")


MESSAGES = {
    # One text per kind, as the writer lays them out.
    "import": message_text([("type", "0"), ("yalFile", '"C:\\\\data\\\\a.yal"'),
                            ("projectFile", '"\u30d7\u30ed.prj"'),
                            ("templateFile", '"\U0001F600.tpl"')]),
    "finish": message_text([("type", "1"), ("status", "0")]),
    "progress": message_text([("type", "2"), ("stage", "1"), ("count", "40"),
                              ("total", "100")]),
    "log": message_text([("type", "3"), ("severity", "2"),
                         ("body", '"disk \\"D:\\" is full\\r\\n\\ttab"')]),
    "cancel": message_text([("type", "4")]),
    # Compact and reordered forms.
    "compact-progress": '{"total":-1,"count":0,"stage":2,"type":2}',
    "import-empty": '{"type":0,"yalFile":"","projectFile":"","templateFile":""}',
    # Narrowing of the kind code and of the fields.
    "type-2p32-plus-1": '{"type":4294967297,"status":2}',
    "type-2p32": '{"type":4294967296,"yalFile":"x"}',
    "type-negative": '{"type":-1}',
    "type-string": '{"type":"1"}',
    "type-double": '{"type":1.0}',
    "type-minus-zero": '{"type":-0}',
    "stage-out-of-range": '{"type":2,"stage":9,"count":5,"total":6}',
    "stage-2p32-plus-2": '{"type":2,"stage":4294967298,"count":-2147483649,'
                         '"total":9223372036854775807}',
    "stage-missing": '{"type":2,"count":5}',
    "severity-negative": '{"type":3,"severity":-1,"body":"lost"}',
    "severity-double": '{"type":3,"severity":1e2,"body":"kept?"}',
    "status-out-of-range": '{"type":1,"status":3}',
    "status-2p64": '{"type":1,"status":18446744073709551616}',
    "status-2p63": '{"type":1,"status":9223372036854775808}',
    # Texts: escapes, NUL cuts, surrogates, wrong types.
    "body-nul-escape": '{"type":3,"severity":0,"body":"before\\u0000after"}',
    "body-pair-escape": '{"type":3,"severity":0,"body":"\\ud83d\\ude00"}',
    "body-lone-escape": '{"type":3,"severity":0,"body":"\\ud800"}',
    "body-lone-raw": '{"type":3,"severity":0,"body":"a\ud800b\udc00c"}',
    "body-reversed-raw": '{"type":3,"severity":1,"body":"\udc00\ud800"}',
    "body-number": '{"type":3,"severity":0,"body":12}',
    "yal-object": '{"type":0,"yalFile":{"a":[1,2]},"projectFile":null}',
    "duplicate-keys": '{"type":3,"type":2,"stage":0,"stage":1}',
    "unknown-members": '{"type":4,"extra":[true,false,null],"n":-1.5e-7}',
    "nul-unit-cut": '{"type":4}\u0000 trailing',
    "nul-unit-inside": '{"type":\u00004}',
    # Not messages.
    "empty": "",
    "array": '[{"type":4}]',
    "number": "4",
    "trailing-garbage": '{"type":4} x',
    "deep": "[" * 2000 + "]" * 2000,
    "deep-objects": '{"a":' * 1100 + "1" + "}" * 1100,
    "bom": "\ufeff{\"type\":4}",
}

# The examination target reads the message seeds too, and these: texts the
# reader refuses at a known place, and members odd in every way at once.
EXAMINATION = {
    "not-json-trailing-comma": '{"type":1,}',
    "not-json-after-wide-text": '{"b":"\u00e9\u20ac\U0001F600",x}',
    "not-json-big-integer": '{"type":18446744073709551616}',
    "not-json-double-overflow": '{"type":2,"stage":1e400}',
    "not-json-reversed-escapes": '{"type":3,"body":"\\udc00\\ud800"}',
    "depth-1024-value": '{"a":' + "[" * 1023 + "1" + "]" * 1023 + "}",
    "depth-1024-empty": '{"a":' + "[" * 1023 + "]" * 1023 + "}",
    "every-problem": '{"type":4294967298,"stage":"1","count":4294967301,'
                     '"total":1.5,"x":null}',
    "narrowed-in-range": '{"type":2,"stage":4294967297,"count":-4294967297}',
    "status-wrong-type": '{"type":1,"status":"0","extra":{}}',
    "unknown-kind-narrowed": '{"type":4294967303}',
}

JSON = {
    "object": '{"a": [1, -2, 3.5e10, true, false, null, "x"], "b": {}}',
    "message": message_text([("type", "2"), ("stage", "1"), ("count", "40"),
                             ("total", "100")]),
    "numbers": "[0, -0, -0.0, 1e2, 1E-2, 9223372036854775807, "
               "-9223372036854775808, 9223372036854775808, "
               "18446744073709551615, 18446744073709551616, 1e308, 5e-324, "
               "1e-400, 0.1, 123456789012345678901234567890]",
    "doubles": "[0.5, -1.25, 1E+5, 0e0, 0.0, -0e0, 2.2250738585072014e-308, "
               "1.7976931348623158e308, 4.9e-324, "
               "2e-324, 1.234567890123456789, 1.2345678901234567891, "
               "0.1234567890123456789, 1e0300, 1e00300, 9007199254740993.0]",
    "strings": '["\\u0000", "\\ud83d\\ude00", "\\\\\\"\\/\\b\\f\\n\\r\\t", '
               '"\u00e9\u4e2d\U0001F600", "\\u001f"]',
    "lone-surrogate-escape": '["\\ud800"]',
    "duplicate-keys": '{"k": 1, "k": 2, "j": 3, "k": [4]}',
    "many-members": "{" + ",".join('"m%d": %d' % (i, i) for i in range(40)) + "}",
    "depth-1024": "[" * 1024 + "]" * 1024,
    "depth-1025": "[" * 1025 + "]" * 1025,
    "unclosed": '{"a": [1, 2',
    "trailing-comma": "[1, 2,]",
    "whitespace": " \t\r\n[ ] \r\n",
    "scalar": '"just a string"',
}

JSON_BYTES = {
    "invalid-utf8": b'["\xff\xfe"]',
    "overlong": b'["\xc0\xaf"]',
    "encoded-surrogate": b'["\xed\xa0\x80"]',
    "nul-inside": b'[1,\x002]',
    "utf8-bom": b'\xef\xbb\xbf[1]',
}

FILTERS = {
    "example": '[{"classId": -2, "featureIds": [5, 9]}, '
               '{"classId": 7, "featureIds": []}]',
    "wide-class-ids": '[{"classId": 70000, "featureIds": [70000]}, '
                      '{"classId": -70000, "featureIds": [1]}, '
                      '{"classId": 65535}, {"classId": 65536, "featureIds": [0]}, '
                      '{"classId": 32767}, {"classId": -32768}]',
    "skipped": '[1, "x", null, [], {}, {"classId": "3"}, {"classId": 1.0}, '
               '{"featureIds": [1]}, {"classId": 4, "featureIds": "1"}, '
               '{"classId": 5, "featureIds": [1, "2", 3.0, null, 4]}]',
    "merge": '[{"classId": 3, "featureIds": [9, 1]}, '
             '{"classId": 3, "featureIds": [1, 5, -9223372036854775808]}, '
             '{"classId": 3, "featureIds": [9223372036854775807]}]',
    "not-array": '{"classId": 3, "featureIds": [1]}',
    "empty": "[]",
    "duplicate-member": '[{"classId": 1, "classId": 2, "featureIds": [1], '
                        '"featureIds": [2]}]',
}

UTF16 = {
    "ascii": "plain ASCII text",
    "bmp": "\u00e9\u4e2d\u30d7\uffff\ufffd\u0800\u07ff",
    "pairs": "\U0001F600\U00010000\U0010FFFF",
    "lone-high-start": "\ud800abc",
    "lone-high-middle": "ab\ud800c",
    "lone-high-end": "abc\ud800",
    "lone-low-start": "\udc00abc",
    "lone-low-middle": "ab\udfffc",
    "lone-low-end": "abc\udc00",
    "reversed-pair": "a\udc00\ud800b",
    "two-highs": "\ud800\ud800\udc00",
    "nul": "a\u0000b",
}

# The insides of strings for the string-decoding kernels: long enough for
# their blocks, with escapes of every kind and what stops a block.
LOG_LINE = ('2026-12-22T15:14:15Z worker[4711]:\\tclass 7 imported from '
            '\\"D:\\\\Daten\\\\\u9053\u8def.yal\\" in 12 ms\\r\\n')
UNESCAPE = {
    "log": LOG_LINE * 6,
    "runs": "".join("a" * k + "\\" * k + "n" for k in range(1, 12)) * 3,
    "escapes": "\\\"\\\\\\/\\b\\f\\n\\r\\t" * 30,
    "pairs": ("ab\U0001F600c\\n" * 40) + "\ud800x\udc00",
    "u-escapes": ("text \\u00e9\\ud83d\\ude00 \\n" * 20),
    "controls": ("x" * 70) + "\t" + ("y" * 70) + "\u0000",
    "quote": ("z" * 90) + '", "' + ("w" * 90),
    "bad-letter": ("q" * 75) + "\\x" + ("q" * 60),
}

UTF8 = {
    "valid": "a\u00e9\u4e2d\U0001F600\U0010FFFF\uffff".encode(),
    "overlong": b"\xc0\xaf\xe0\x80\xaf\xf0\x80\x80\xaf",
    "encoded-surrogates": b"\xed\xa0\x80\xed\xbf\xbf\xed\xa0\x80\xed\xb0\x80",
    "too-big": b"\xf4\x90\x80\x80\xf7\xbf\xbf\xbf",
    "five-six-byte": b"\xf8\x88\x80\x80\x80\xfc\x84\x80\x80\x80\x80",
    "truncated": b"\xe4\xb8\xf0\x9f\x98a\xc3",
    "stray-continuations": b"\x80\xbf\x80a\xbf",
    "fe-ff": b"\xfe\xff\xfe\xfe\xff\xff",
    "nul": b"a\x00b",
    "ascii": b"plain ASCII text, long enough to pass the fast path of 16",
}


def write(folder, name, data):
    path = CORPUS / folder
    path.mkdir(parents=True, exist_ok=True)
    (path / ("seed-" + name)).write_bytes(data)


def main():
    for name, text in MESSAGES.items():
        write("message", name, utf16(text))
        write("examination", name, utf16(text))
    for name, text in EXAMINATION.items():
        write("examination", name, utf16(text))
    for name, text in JSON.items():
        write("json_reader", name, text.encode("utf-8", "surrogatepass"))
    for name, data in JSON_BYTES.items():
        write("json_reader", name, data)
    for name, text in FILTERS.items():
        write("feature_filter", name, text.encode())
    for name, text in UTF16.items():
        write("utf16_to_utf8", name, utf16(text))
    for name, data in UTF8.items():
        write("utf8_to_utf16", name, data)
    for name, text in UNESCAPE.items():
        write("unescape", name, utf16(text))

    # Dictionaries: the key names and JSON tokens, in UTF-8 for the readers
    # of UTF-8 text and in UTF-16LE for the message target.
    tokens = ['"%s"' % k for k in KEYS] + [
        "{", "}", "[", "]", ":", ",", "true", "false", "null", "-0",
        "4294967296", "9223372036854775808", "1e2", "\\u0000", "\\ud800",
        "\\udc00", "\\ud83d\\ude00", '"\\"']
    # Number pieces for the readers of UTF-8 text: fractions, exponents and
    # the doubles at the edges of their range and precision.
    number_tokens = [
        "0.5", "e-", "E+", "e308", "e-324", "1.7976931348623157e308",
        "2.2250738585072014e-308", "9007199254740993", "e22", "e-22"]
    dict_dir = HERE / "dict"
    dict_dir.mkdir(exist_ok=True)

    def entry(data):
        return '"' + "".join(
            chr(b) if 0x20 <= b < 0x7f and chr(b) not in '"\\' else "\\x%02x" % b
            for b in data) + '"'

    with open(dict_dir / "json.dict", "w") as out:
        out.write("# Key names and JSON tokens, UTF-8.\n")
        for i, t in enumerate(tokens + number_tokens):
            out.write("kw%d=%s\n" % (i, entry(t.encode())))
    with open(dict_dir / "message.dict", "w") as out:
        out.write("# Key names and JSON tokens, UTF-16LE, and lone surrogates.\n")
        for i, t in enumerate(tokens):
            out.write("kw%d=%s\n" % (i, entry(utf16(t))))
        for i, t in enumerate(["\ud800", "\udc00", "\U0001F600", "\u0000"]):
            out.write("unit%d=%s\n" % (i, entry(utf16(t))))


if __name__ == "__main__":
    main()
