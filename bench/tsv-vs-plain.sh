#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times pairwell-cli compare --tsv against the plain compare of the same pair, interleaved, and
# with REFERENCE_CLI set the same two of an older build in the same rounds.
#
#   bench/tsv-vs-plain.sh [N]
#
# Environment: PAIRWELL_BENCH_DIR (default /work/tmp/bench), PAIRWELL_CLI (default build/pairwell-cli
# of this checkout), REFERENCE_CLI (optional), BENCH_REPS (default 21), BENCH_SEED (default 1),
# BENCH_PAIR (a folder holding a pair made by make-tree-pair.py, instead of the one for N and seed).
set -euo pipefail

n=${1:-100000}
if [[ ! $n =~ ^[0-9]+$ || $n -lt 1 ]]; then
    echo "usage: $0 [N]   (N = number of files in the tree pair, default 100000)" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
bench_dir=${PAIRWELL_BENCH_DIR:-/work/tmp/bench}
cli=${PAIRWELL_CLI:-$repo/build/pairwell-cli}
reference=${REFERENCE_CLI:-}
reps=${BENCH_REPS:-21}
seed=${BENCH_SEED:-1}

for c in "$cli" ${reference:+"$reference"}; do
    if [[ ! -x $c ]]; then
        echo "$0: $c not found; build first: cmake -S . -B build -G Ninja && cmake --build build" >&2
        exit 1
    fi
done

pair=${BENCH_PAIR:-$bench_dir/n$n-s$seed}
if [[ ! -f $pair/pair-info.txt ]]; then
    echo "making $pair ..." >&2
    python3 "$here/make-tree-pair.py" "$pair" "$n" --seed "$seed"
fi
a=$pair/A
b=$pair/B

# compare answers 1 when the trees differ, as diff does; only 2 is trouble.
run() { "$@" "$a" "$b" >/dev/null || [[ $? == 1 ]]; }
time_ns() {
    local t0 t1
    t0=$(date +%s%N)
    run "$@"
    t1=$(date +%s%N)
    echo $((t1 - t0))
}
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

builds=("$cli")
[[ -n $reference ]] && builds+=("$reference")
for c in "${builds[@]}"; do
    run "$c" compare -q
    run "$c" compare --tsv -q
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for ((r = 0; r < reps; r++)); do
    for i in "${!builds[@]}"; do
        c=${builds[$i]}
        plain=$(time_ns "$c" compare -q)
        tsv=$(time_ns "$c" compare --tsv -q)
        echo "$plain" >>"$work/plain$i"
        echo "$tsv" >>"$work/tsv$i"
        awk -v t="$tsv" -v p="$plain" 'BEGIN {print t / p}' >>"$work/ratio$i"
    done
done

echo "tree pair: $pair; cores: $(nproc); rounds: $reps"
for i in "${!builds[@]}"; do
    echo "${builds[$i]}:"
    printf '  compare -q        median %.1f ms\n' "$(median <"$work/plain$i" | awk '{print $1 / 1e6}')"
    printf '  compare --tsv -q  median %.1f ms\n' "$(median <"$work/tsv$i" | awk '{print $1 / 1e6}')"
    printf '  tsv / plain       median of the rounds %.2f\n' "$(median <"$work/ratio$i")"
done
if [[ -n $reference ]]; then
    paste "$work/tsv0" "$work/tsv1" | awk '{print $1 / $2}' >"$work/against"
    printf 'tsv, this build / reference: median of the rounds %.2f\n' "$(median <"$work/against")"
fi
