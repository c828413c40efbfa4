#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times pairwell-cli compare against limit_walk, the floor of the work itself, on the same trees
# in the same run: all cores against `limit_walk -j16`, two cores (taskset -c 0,1) against
# `limit_walk -j2`, and the time per path of a chain of nested folders against that of the
# normal tree, and the peak memory per entry above that of comparing two empty folders.
#
#   bench/compare-vs-floor.sh [N] [DEPTH]
#
# N (default 100000) files in the generated pair, DEPTH (default 2000) levels of the chain, one
# file a level on each side. BIG (a second pair size, e.g. 500000) adds that pair against
# `limit_walk -j16` and its peak memory; COLD=1 adds the N pair with the page cache dropped
# before every run of both (needs root). Environment: PAIRWELL_BENCH_DIR (default /work/tmp/bench),
# PAIRWELL_CLI (default build/pairwell-cli), REFERENCE_CLI (an older build timed beside it, on
# two cores too), LIMIT_WALK_SRC (default /work/shared/bench/limit_walk.cpp), GEN_TREES (default
# /work/shared/bench/gen_trees.py), BENCH_REPS (default 7), BENCH_SEED (default 1).
set -euo pipefail

n=${1:-100000}
depth=${2:-2000}
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
bench_dir=${PAIRWELL_BENCH_DIR:-/work/tmp/bench}
cli=${PAIRWELL_CLI:-$repo/build/pairwell-cli}
ref=${REFERENCE_CLI:-}
reps=${BENCH_REPS:-7}
seed=${BENCH_SEED:-1}
limit_src=${LIMIT_WALK_SRC:-/work/shared/bench/limit_walk.cpp}
gen=${GEN_TREES:-/work/shared/bench/gen_trees.py}
mkdir -p "$bench_dir"

limit=$bench_dir/limit_walk-floor
if [[ ! -x $limit || $limit_src -nt $limit ]]; then
    g++ -O2 -std=c++17 -pthread -o "$limit" "$limit_src"
fi
# The generated pair of $1 files, made once.
make_pair() {
    local pair=$bench_dir/floor-n$1-s$seed
    if [[ ! -f $pair/expected.json ]]; then
        echo "making $pair ..." >&2
        rm -rf "$pair.part"
        python3 "$gen" "$pair.part" "$1" --seed "$seed" --content sparse >&2
        mv "$pair.part" "$pair"
    fi
    echo "$pair"
}
pair=$(make_pair "$n")
big=${BIG:-}
cold=${COLD:-}
chain=$bench_dir/chain-$depth
if [[ ! -f $chain/done ]]; then
    echo "making $chain ..." >&2
    rm -rf "$chain"
    python3 - "$chain" "$depth" <<'PY'
import os, sys
root, depth = sys.argv[1], int(sys.argv[2])
for side in ("A", "B"):
    os.makedirs(os.path.join(root, side))
    fd = os.open(os.path.join(root, side), os.O_RDONLY)
    for level in range(depth):
        # Opened level by level: the whole path is longer than the kernel takes at once.
        with open(os.open(f"f{level}.txt", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd), "w") as f:
            f.write("x" if side == "A" or level % 10 else "y")
        os.utime(f"f{level}.txt", (1.6e9, 1.6e9 + (level % 10 == 0)), dir_fd=fd)
        os.mkdir(f"d{level}", dir_fd=fd)
        nxt = os.open(f"d{level}", os.O_RDONLY, dir_fd=fd)
        os.close(fd)
        fd = nxt
    os.close(fd)
open(os.path.join(root, "done"), "w").close()
PY
fi

# Median wall times in seconds of several commands, output dropped, one a line in the order
# given. Each command is one string of words (no quoting inside). They take turns run by run,
# so that the load of a shared machine weighs on all of them alike; each runs once first to
# warm the cache, or with dropping set, the page cache is dropped before every run.
dropping=
medians() {
    local cmds=("$@") i j start end
    if [[ -z $dropping ]]; then
        for ((j = 0; j < ${#cmds[@]}; j++)); do
            ${cmds[j]} >/dev/null 2>&1 || true
        done
    fi
    for ((i = 0; i < reps; i++)); do
        for ((j = 0; j < ${#cmds[@]}; j++)); do
            if [[ -n $dropping ]]; then
                sync
                echo 3 >/proc/sys/vm/drop_caches
            fi
            start=$(date +%s%N)
            ${cmds[j]} >/dev/null 2>&1 || true
            end=$(date +%s%N)
            echo "$j $((end - start))"
        done
    done | sort -k1,1n -k2,2n | awk -v reps="$reps" '
        { t[$1, ++k[$1]] = $2; if ($1 + 1 > m) m = $1 + 1 }
        END { for (j = 0; j < m; j++) printf "%.4f\n", t[j, int((reps + 1) / 2)] / 1e9 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# Peak resident memory in KiB of a command, output dropped.
peak_kib() {
    local out
    out=$(mktemp)
    /usr/bin/time -f %M -o "$out" "$@" >/dev/null 2>&1 || true
    tail -n 1 "$out"
    rm -f "$out"
}

a=$pair/A
b=$pair/B
printf '%-44s %9s %9s %7s\n' "case" "pairwell" "peer" "ratio"
row() {  # label, pairwell time, peer time
    printf '%-44s %9s %9s %7s\n' "$1" "$2" "$3" "$(ratio "$2" "$3")"
}
two="taskset -c 0,1"
{ read -r l16; read -r p16; read -r r16 || true; } < <(medians "$limit -j16 $a $b" "$cli compare $a $b" \
    ${ref:+"$ref compare $a $b"})
row "compare $n, all cores vs limit_walk -j16" "$p16" "$l16"
{ read -r l2; read -r p2; read -r r2 || true; } < <(medians "$two $limit -j2 $a $b" "$two $cli compare $a $b" \
    ${ref:+"$two $ref compare $a $b"})
row "compare $n, 2 cores vs limit_walk -j2" "$p2" "$l2"
if [[ -n $big ]]; then
    bigpair=$(make_pair "$big")
    A=$bigpair/A B=$bigpair/B
    { read -r lb; read -r pb; read -r rb || true; } < <(medians "$limit -j16 $A $B" "$cli compare $A $B" \
        ${ref:+"$ref compare $A $B"})
    row "compare $big, all cores vs limit_walk -j16" "$pb" "$lb"
    [[ -z $ref ]] || row "compare $big, all cores vs reference build" "$pb" "$rb"
fi
if [[ -n $cold ]]; then
    dropping=1
    { read -r lc; read -r pc; read -r rc || true; } < <(medians "$limit -j16 $a $b" "$cli compare $a $b" \
        ${ref:+"$ref compare $a $b"})
    row "compare $n cold, all cores vs limit_walk -j16" "$pc" "$lc"
    [[ -z $ref ]] || row "compare $n cold, all cores vs reference build" "$pc" "$rc"
    dropping=
fi
if [[ -n $ref ]]; then
    row "compare $n, all cores vs reference build" "$p16" "$r16"
    row "compare $n, 2 cores vs reference build" "$p2" "$r2"
fi
# Per path: the chain has DEPTH files a side, the pair N paths.
pc=$(medians "$cli compare $chain/A $chain/B")
per_chain=$(awk -v t="$pc" -v d="$depth" 'BEGIN { printf "%.3g", t / d * 1e6 }')
per_tree=$(awk -v t="$p16" -v n="$n" 'BEGIN { printf "%.3g", t / n * 1e6 }')
printf '%-44s %9s %9s %7s\n' "chain of $depth, us per path vs the pair's" "$per_chain" "$per_tree" \
    "$(ratio "$per_chain" "$per_tree")"
# Bytes per entry (a path of the pair) above the peak of comparing two empty folders.
empty=$(mktemp -d)
mkdir "$empty/A" "$empty/B"
per_entry() {  # cli, pair, paths
    local base peak
    base=$(peak_kib "$1" compare "$empty/A" "$empty/B")
    peak=$(peak_kib "$1" compare "$2/A" "$2/B")
    awk -v p="$peak" -v b="$base" -v n="$3" 'BEGIN { printf "%.0f", (p - b) * 1024 / n }'
}
for size in $n $big; do
    p=$bench_dir/floor-n$size-s$seed
    mine=$(per_entry "$cli" "$p" "$size")
    if [[ -n $ref ]]; then
        theirs=$(per_entry "$ref" "$p" "$size")
        row "peak B/entry above the base, $size, vs ref" "$mine" "$theirs"
    else
        printf '%-44s %9s\n' "peak B/entry above the base, $size" "$mine"
    fi
done
rm -rf "$empty"
