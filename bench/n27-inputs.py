#!/usr/bin/env python3
"""Writes n27's benchmark inputs into FOLDER: packets.hex, COUNT real-time packets (the lines
of samples/rt/new_protocol.hex cycled), and items.json, COUNT items (the objects of
samples/items.json cycled, each with its own PLU number), as a chain's files would be.

usage: n27-inputs.py SAMPLES COUNT FOLDER
"""
import json
import sys


def main() -> int:
    if len(sys.argv) != 4 or not sys.argv[2].isdigit():
        print(__doc__, file=sys.stderr)
        return 2
    samples, count, folder = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with open(f"{samples}/rt/new_protocol.hex") as f:
        packets = [line.strip() for line in f if line.strip() and not line.startswith("#")]
    with open(f"{folder}/packets.hex", "w") as out:
        for i in range(count):
            out.write(packets[i % len(packets)] + "\n")
    with open(f"{samples}/items.json") as f:
        items = json.load(f)
    with open(f"{folder}/items.json", "w") as out:
        out.write("[\n")
        for i in range(count):
            item = dict(items[i % len(items)], PluNo=i % 999999 + 1)
            out.write(("," if i else "") + json.dumps(item) + "\n")
        out.write("]\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
