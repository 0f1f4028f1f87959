#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""A line's odd file names as its users read them: pandas over every output of table (CSV, TSV,
JSON Lines) and stats --json, Python's strict UTF-8 over the stats text and the report, and
Gnumeric's ssconvert, a spreadsheet that runs formulas in CSV cells, over the CSV. Every name
comes back as its bytes through the one decoding, and no cell runs as a formula.

Usage: line_names_pandas.py OTPTOOL FLAWLESS_IMAGE
"""
import codecs
import csv
import html.parser
import json
import os
import subprocess
import sys
import tempfile

import pandas as pd

# Names as a line's stations write them: plain, UTF-8, Latin-1 from an older station, a cut
# sequence, a backslash, whitespace and a control byte, and the ones a spreadsheet would run.
NAMES = [
    b"module_000123.bin",
    "Prüfling_模块_0007.bin".encode(),
    b"Pr\xfcfling_0008.bin",
    b"a\xe6\xa8.bin",
    b"f\\x41.bin",
    b"g\th\ni\rj.bin",
    b"k\x01.bin",
    b"o,p\"q.bin",
    b'=HYPERLINK("x.invalid","y").bin',
    b'=HYPERLINK("x.invalid","y")',
    b"=1+2",
    b"+1.bin",
    b"-2.bin",
    b"@SUM(1).bin",
    b"\tm.bin",
    b"\rn.bin",
]

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def original(text):
    """The bytes of a name from its printable form."""
    return codecs.escape_decode(text.encode())[0]


def run(args, cwd, out=None, status=0):
    result = subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            check=False)
    if result.returncode != status:
        sys.exit(f"{args[:3]} exited {result.returncode}: {result.stderr.decode(errors='replace')}")
    if out is not None:
        with open(out, "wb") as file:
            file.write(result.stdout)
    return result.stdout


class PageText(html.parser.HTMLParser):
    """The text and attribute values of a page, its character references resolved."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.parts = []

    def handle_data(self, data):
        self.parts.append(data)

    def handle_starttag(self, tag, attrs):
        self.parts.extend(value for _, value in attrs if value)


def main():
    otptool, flawless = os.path.abspath(sys.argv[1]), sys.argv[2]
    with open(flawless, "rb") as file:
        image = file.read()
    with tempfile.TemporaryDirectory() as line, tempfile.TemporaryDirectory() as out:
        for name in NAMES:
            with open(os.path.join(line.encode(), name), "wb") as file:
                file.write(image)
        table = [otptool, "table", "--columns", "file,status"] + NAMES

        # pandas, as --help says, over each format of the table.
        run(table, line, f"{out}/line.csv")
        run(table[:2] + ["--format", "tsv"] + table[2:], line, f"{out}/line.tsv")
        run(table[:2] + ["--format", "jsonl"] + table[2:], line, f"{out}/line.jsonl")
        frames = {
            "csv": pd.read_csv(f"{out}/line.csv"),
            "tsv": pd.read_csv(f"{out}/line.tsv", sep="\t", quoting=3),
            "jsonl": pd.read_json(f"{out}/line.jsonl", lines=True),
        }
        for form, frame in frames.items():
            check(list(frame["status"]) == ["ok"] * len(NAMES), f"{form}: statuses")
            names = list(frame["file"])
            check([original(f) for f in names] == NAMES, f"{form}: names {names}")
        for cell, printable in zip(frames["csv"]["file"], frames["jsonl"]["file"]):
            check(cell[0] not in "=+-@\t\r", f"csv: {cell!r} begins as a formula")
            check(original(cell) == original(printable), f"csv and jsonl: {cell!r}, {printable!r}")

        # stats --json through pandas: the copies list every name.
        # Copies of one image: every measured column is constant, a line that needs a look (1).
        stats = json.loads(run([otptool, "stats", "--json"] + NAMES, line, status=1).decode("utf-8"))
        duplicates = pd.DataFrame(stats["duplicates"]).explode("files")
        image_copies = duplicates[duplicates["what"] == "image"]["files"]
        check([original(f) for f in image_copies] == NAMES, "stats --json: names")
        printable = list(frames["jsonl"]["file"])

        # The stats text and the report are strict UTF-8 and hold each printable name (the
        # report's table of copies names ten: a page of each half of the names).
        text = run([otptool, "stats", "--full"] + NAMES, line, status=1).decode("utf-8")
        half = len(NAMES) // 2
        for names, shown in ((NAMES[:half], printable[:half]), (NAMES[half:], printable[half:])):
            page = PageText()
            # Half the copies are fewer than the constant test needs (10): a clean line.
            page.feed(run([otptool, "report", "-o", "-"] + names, line).decode("utf-8"))
            page_text = "\n".join(page.parts)
            for name in shown:
                check(name in page_text, f"report: {name!r}")
        for name in printable:
            check(name in text, f"stats text: {name!r}")

        # A spreadsheet: ssconvert runs =1+1 in a CSV (the control), and leaves the table's
        # cells as pandas read them.
        with open(f"{out}/control.csv", "w", encoding="utf-8") as file:
            file.write("file\r\n=1+1\r\n")
        subprocess.run(["ssconvert", f"{out}/control.csv", f"{out}/control_out.csv"],
                       check=True, capture_output=True)
        with open(f"{out}/control_out.csv", encoding="utf-8") as file:
            check(list(csv.reader(file))[1] == ["2"], "ssconvert ran no formula in the control")
        subprocess.run(["ssconvert", f"{out}/line.csv", f"{out}/sheet.csv"], check=True,
                       capture_output=True)
        with open(f"{out}/sheet.csv", encoding="utf-8", newline="") as file:
            cells = [row[0] for row in list(csv.reader(file))[1:]]
        check(cells == list(frames["csv"]["file"]), f"ssconvert: {cells}")
    for failure in failures:
        print("FAILED:", failure)
    if failures:
        sys.exit(1)
    print(f"{len(NAMES)} names read back by pandas, the stats text, the report and ssconvert")


if __name__ == "__main__":
    main()
