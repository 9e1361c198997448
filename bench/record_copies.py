#!/usr/bin/env python3
"""Writes COUNT copies of a run record into DIR, each under a name of its own, for the
history's benchmark. With --shuffle each line's members come in a random order of their own
(the same for the same seed), as another writer may put them: the record reads the same
either way, and the history must read it as fast.

    bench/record_copies.py RECORD DIR COUNT [--shuffle SEED]
"""
import json
import os
import random
import sys


def main():
    args = sys.argv[1:]
    seed = None
    if "--shuffle" in args:
        at = args.index("--shuffle")
        seed = int(args[at + 1])
        del args[at:at + 2]
    if len(args) != 3:
        sys.exit(__doc__)
    record, folder, count = args[0], args[1], int(args[2])
    with open(record, encoding="utf-8") as f:
        lines = [line for line in f.read().split("\n") if line]
    rng = random.Random(seed)
    os.makedirs(folder, exist_ok=True)
    width = len(str(count))
    for i in range(1, count + 1):
        out = []
        for line in lines:
            if seed is None:
                out.append(line)
                continue
            members = list(json.loads(line).items())
            rng.shuffle(members)
            out.append(json.dumps(dict(members), ensure_ascii=False, separators=(",", ":")))
        name = os.path.join(folder, "2026%0*d-board0.jsonl" % (width, i))
        with open(name, "w", encoding="utf-8") as f:
            f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
