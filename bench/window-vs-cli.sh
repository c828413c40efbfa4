#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times the real window's comparison (offscreen, through the Compare button) against
# pairwell-cli compare on the same tree pair, interleaved, and prints the medians and their ratio.
#
#   bench/window-vs-cli.sh N
#
# Environment: PAIRWELL_BENCH_DIR (tree pairs, default /work/tmp/bench), BENCH_REPS (default 7),
# BENCH_SEED (default 1). Builds the benchmark program into build-bench/.
set -euo pipefail

if [[ $# -ne 1 || ! $1 =~ ^[0-9]+$ || $1 -lt 1 ]]; then
    echo "usage: $0 N   (N = number of files in the tree pair)" >&2
    exit 2
fi
n=$1
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
bench_dir=${PAIRWELL_BENCH_DIR:-/work/tmp/bench}
reps=${BENCH_REPS:-7}
seed=${BENCH_SEED:-1}
build=$repo/build-bench

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPAIRWELL_BENCH=ON >/dev/null
cmake --build "$build" --target pairwell-cli pairwell-bench-window >/dev/null

pair=$bench_dir/n$n-s$seed
if [[ ! -f $pair/pair-info.txt ]]; then
    echo "making $pair ..." >&2
    python3 "$here/make-tree-pair.py" "$pair" "$n" --seed "$seed"
fi
a=$pair/A
b=$pair/B

now_ns() { date +%s%N; }
cli_seconds() {
    local t0 t1
    t0=$(now_ns)
    "$build/pairwell-cli" compare "$a" "$b" >/dev/null || [[ $? == 1 ]]  # 1: the trees differ
    t1=$(now_ns)
    echo "scale=4; ($t1 - $t0) / 1000000000" | bc
}
# The window program times itself from the click to the drawn grid (start-up not counted).
window_seconds() {
    QT_QPA_PLATFORM=offscreen "$build/pairwell-bench-window" "$a" "$b" 1 2>/dev/null | awk '{print $1; exit}'
}
passes() {
    QT_QPA_PLATFORM=offscreen "$build/pairwell-bench-window" "$a" "$b" 1 2>/dev/null | sed -n 's/.*event-loop passes \([0-9]*\).*/\1/p'
}
median() { sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

cli_seconds >/dev/null
window_seconds >/dev/null  # warm the cache
cli_times=(); window_times=(); ratios=()
for ((i = 0; i < reps; i++)); do
    c=$(cli_seconds)
    w=$(window_seconds)
    cli_times+=("$c"); window_times+=("$w")
    ratios+=("$(echo "scale=4; $w / $c" | bc)")
done
printf 'entries: %s   repetitions: %s   cores: %s\n' "$n" "$reps" "$(nproc)"
printf 'pairwell-cli compare   median %s s\n' "$(printf '%s\n' "${cli_times[@]}" | median)"
printf 'window (Compare)       median %s s   event-loop passes in one run: %s\n' \
    "$(printf '%s\n' "${window_times[@]}" | median)" "$(passes)"
printf 'median ratio window / cli: %s   (goal: at most 1.2)\n' "$(printf '%s\n' "${ratios[@]}" | median)"
