#!/usr/bin/env python3
"""Writes the seed inputs of one harness: the sample inputs, prefixed with the
selector byte where the harness takes one, and the sample archive's files for the engine."""
import pathlib
import sys

harness, out, archive = sys.argv[1], pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
root = pathlib.Path(__file__).resolve().parent.parent
inputs = [p for p in (root / "samples/input").rglob("*") if p.is_file()]
selectors = {"xml_modes": 4, "text_modes": 3}


def write(name, data):
    (out / name).write_bytes(data[:65536])


for i, path in enumerate(inputs):
    data = path.read_bytes()
    if harness in selectors:
        for mode in range(selectors[harness]):
            write(f"{i}_{mode}", bytes([mode]) + data)
    elif harness == "element":
        write(f"{i}", "Фамилия".encode("cp1251") + b"\0" + data)
    elif harness in ("line_reader", "split_comma_line"):
        write(f"{i}", data)

if harness == "engine_files":
    for i, path in enumerate(p for p in archive.rglob("*") if p.is_file()):
        suffix = path.suffix.lower()
        kind = {".str": 0, ".dbf": 1, ".ntx": 2}.get(suffix)
        if kind is not None:
            write(f"{i}", bytes([kind]) + path.read_bytes())
            if kind == 0:
                write(f"{i}_table", bytes([1]) + path.read_bytes())
    # Index tree operations: inserts of every small key, then erases of every other one.
    inserts = bytes(b for k in range(48) for b in (k % 16, k // 16, k))
    erases = bytes(b for k in range(0, 48, 2) for b in (k % 16, k // 16, 0x80 | k))
    write("tree", bytes([3]) + inserts + erases)
