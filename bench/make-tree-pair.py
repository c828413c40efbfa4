#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes a pair of folder trees, A and B, for the comparison benchmark.

The same seed and count always give the same trees, names, contents and times. N is the number
of distinct relative file paths across both trees, that is the number of entries a comparison
reports. Folders are 3 to 5 levels deep with 10 to 50 files each; most files are the same on both
sides, some are modified (newer under A, or newer under B) and some exist on one side only.

The pair is written into a fresh folder beside OUT and renamed to OUT at the end, so OUT is either
complete or absent.
"""

import argparse
import os
import random
import shutil
import sys

# Shares of the kinds of entries; the rest are the same on both sides.
SHARE_NEWER_ON_A = 0.05
SHARE_NEWER_ON_B = 0.05
SHARE_ONLY_ON_A = 0.04
SHARE_ONLY_ON_B = 0.04

EXTENSIONS = ["txt", "md", "c", "h", "cpp", "py", "json", "xml", "csv", "log", "jpg", "png",
              "pdf", "doc", "ini"]
WORDS = ["report", "notes", "draft", "data", "image", "photo", "backup", "config", "main",
         "index", "summary", "budget", "plan", "scan", "letter", "list", "invoice", "test"]
FOLDER_WORDS = ["docs", "src", "projects", "archive", "photos", "work", "misc", "2023", "2024",
                "clients", "shared", "old", "assets", "build", "notes"]

# Times from 2022-01-01 to 2024-12-31 UTC, at nanosecond precision.
TIME_FIRST = 1640995200
TIME_SPAN = 3 * 365 * 24 * 3600
NS = 1_000_000_000


def plan_folders(rng, n):
    """Relative folder paths (each with its number of files) until n files are placed.

    Branches are grown from the root to a depth of 3 to 5, reusing an existing child at each level
    more often than not, so folders have siblings and parents hold files of their own too.
    """
    children = {"": []}
    files_in = {}
    order = []
    placed = 0
    while placed < n:
        depth = rng.randint(3, 5)
        path = ""
        for _ in range(depth):
            kids = children[path]
            if kids and rng.random() < 0.7:
                path = rng.choice(kids)
            else:
                name = "%s-%d" % (rng.choice(FOLDER_WORDS), len(kids) + 1)
                child = path + name + "/"
                kids.append(child)
                children[child] = []
                path = child
            if path not in files_in:
                count = min(rng.randint(10, 50), n - placed)
                files_in[path] = count
                order.append(path)
                placed += count
                if placed >= n:
                    break
    return [(p, files_in[p]) for p in order if files_in[p] > 0]


def content(rng):
    size = rng.randint(20, 400)
    return bytes(rng.getrandbits(8) for _ in range(size))


def write_file(path, data, time_ns):
    with open(path, "wb") as f:
        f.write(data)
    os.utime(path, ns=(time_ns, time_ns))


def make_pair(out, n, seed):
    rng = random.Random(seed)
    folders = plan_folders(rng, n)
    parent = os.path.dirname(os.path.abspath(out))
    os.makedirs(parent, exist_ok=True)
    work = os.path.join(parent, ".%s.part-%d" % (os.path.basename(os.path.abspath(out)),
                                                  os.getpid()))
    if os.path.exists(work):
        shutil.rmtree(work)
    roots = {side: os.path.join(work, side) for side in ("A", "B")}
    kinds = {"same": 0, "newer_a": 0, "newer_b": 0, "only_a": 0, "only_b": 0}
    folder_times = []
    for rel, count in folders:
        for root in roots.values():
            os.makedirs(os.path.join(root, rel), exist_ok=True)
        folder_times.append(rel)
        used = set()
        for i in range(count):
            while True:
                name = "%s_%04d.%s" % (rng.choice(WORDS), rng.randrange(10000),
                                       rng.choice(EXTENSIONS))
                if name not in used:
                    used.add(name)
                    break
            data = content(rng)
            t = (TIME_FIRST + rng.randrange(TIME_SPAN)) * NS + rng.randrange(NS)
            r = rng.random()
            a = os.path.join(roots["A"], rel, name)
            b = os.path.join(roots["B"], rel, name)
            if r < SHARE_ONLY_ON_A:
                write_file(a, data, t)
                kinds["only_a"] += 1
            elif r < SHARE_ONLY_ON_A + SHARE_ONLY_ON_B:
                write_file(b, data, t)
                kinds["only_b"] += 1
            elif r < SHARE_ONLY_ON_A + SHARE_ONLY_ON_B + SHARE_NEWER_ON_A + SHARE_NEWER_ON_B:
                later = t + rng.randrange(1, 30 * 24 * 3600) * NS + rng.randrange(NS)
                edited = data + content(rng)[:rng.randint(1, 50)]
                if r < SHARE_ONLY_ON_A + SHARE_ONLY_ON_B + SHARE_NEWER_ON_A:
                    write_file(a, edited, later)
                    write_file(b, data, t)
                    kinds["newer_a"] += 1
                else:
                    write_file(a, data, t)
                    write_file(b, edited, later)
                    kinds["newer_b"] += 1
            else:
                write_file(a, data, t)
                write_file(b, data, t)
                kinds["same"] += 1
    # Folder times last, once their files are written; they play no part in the comparison.
    for rel in reversed(folder_times):
        for root in roots.values():
            os.utime(os.path.join(root, rel), ns=(TIME_FIRST * NS, TIME_FIRST * NS))
    with open(os.path.join(work, "pair-info.txt"), "w") as f:
        f.write("files %d\nseed %d\nfolders %d\n" % (n, seed, len(folders)))
        for kind, count in kinds.items():
            f.write("%s %d\n" % (kind, count))
    if os.path.exists(out):
        shutil.rmtree(out)
    os.rename(work, out)
    return kinds, len(folders)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", help="folder to create, holding A/, B/ and pair-info.txt")
    parser.add_argument("files", type=int, help="number of distinct relative file paths")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    if args.files < 1:
        parser.error("files must be at least 1")
    kinds, folder_count = make_pair(args.out, args.files, args.seed)
    print("%s: %d files in %d folders per side; %s" % (
        args.out, args.files, folder_count,
        ", ".join("%s %d" % item for item in kinds.items())), file=sys.stderr)


if __name__ == "__main__":
    main()
