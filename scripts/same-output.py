#!/usr/bin/env python3
"""Compares two output folders (or two files) byte for byte.

Every file below A must exist below B under the same relative path and the other way round, with
the same bytes, except the last-update date of a DBF header (bytes 1 to 3), which records the day
of the run. Two NTX indexes are the same when their headers (root page aside) and their entries
in key order are: how the entries are spread over the pages is each build's own. "TELMO.INI" is
left out: a run writes its own archive folder into it. So is the lock file "telmo-import.lock",
which holds no data, and the manifest of a folder's undo set "telmo-undo/manifest.txt", which
records the time of its run. The run report "telmo-import-report.html" is compared without the rows
naming its run's file, time and archive folder, and a message file (".messages", as
sample-outputs.sh writes them) without the path of that report. Prints each difference; exit
code 0 when there is none, 1 otherwise.

    scripts/same-output.py A B
"""
import os
import re
import sys


def files_below(root):
    if os.path.isfile(root):
        return {"": root}
    found = {}
    for folder, _, names in os.walk(root):
        for name in names:
            if name.lower() in ("telmo.ini", "telmo-import.lock"):
                continue
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root)
            if relative.replace(os.sep, "/").endswith("telmo-undo/manifest.txt"):
                continue
            found[relative] = path
    return found


# The rows of the run report that name its own run, and the words before the report's path in
# the closing message.
REPORT_RUN_ROWS = re.compile("<tr><th>(Файл|Время|Архив)</th>[^\n]*\n".encode())
REPORT_PATH = re.compile("(; подробно в отчёте )[^\n]*".encode())


def comparable(path):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    name = os.path.basename(path).lower()
    if name.endswith(".dbf") and len(data) >= 4:
        data[1:4] = b"\0\0\0"
    if name == "telmo-import-report.html":
        data = bytearray(REPORT_RUN_ROWS.sub(b"", bytes(data)))
    if name.endswith(".messages"):
        data = bytearray(REPORT_PATH.sub(b"\\1", bytes(data)))
    return bytes(data)


def ntx_contents(data):
    """The header fields and the entries (key, record number) in order of an NTX index."""
    def u16(at):
        return int.from_bytes(data[at:at + 2], "little")

    def u32(at):
        return int.from_bytes(data[at:at + 4], "little")
    key_length, max_keys = u16(14), u16(18)
    header = data[0:4] + data[12:22] + data[22:279]
    entries = []

    def walk(page, depth):
        if depth > 64:
            raise ValueError("too deep")
        count = u16(page)
        for item in range(count + 1):
            at = page + u16(page + 2 + 2 * item)
            if u32(at):
                walk(u32(at), depth + 1)
            if item < count:
                entries.append((bytes(data[at + 8:at + 8 + key_length]), u32(at + 4)))
    walk(u32(4), 0)
    return header, max_keys, entries


def same_ntx(a, b):
    try:
        return ntx_contents(a) == ntx_contents(b)
    except (IndexError, ValueError):
        return False


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    left, right = files_below(sys.argv[1]), files_below(sys.argv[2])
    differences = 0
    for name in sorted(left.keys() | right.keys()):
        if name not in right:
            print(f"only in {sys.argv[1]}: {name}")
        elif name not in left:
            print(f"only in {sys.argv[2]}: {name}")
        elif comparable(left[name]) != comparable(right[name]) and not (
                name.lower().endswith(".ntx")
                and same_ntx(comparable(left[name]), comparable(right[name]))):
            print(f"differs: {name or sys.argv[1]}")
        else:
            continue
        differences += 1
    print(f"{len(left.keys() | right.keys()) - differences} same, {differences} different")
    sys.exit(1 if differences else 0)


if __name__ == "__main__":
    main()
