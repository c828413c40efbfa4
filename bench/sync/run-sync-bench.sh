#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Double sync by pairwell-cli against rsync -a --update run both ways, on identical copies of
# the same tree pair, in the same run. Shapes: many small files, and a few big ones.
#
#   bench/sync/run-sync-bench.sh [WORKDIR] [ROUNDS]
#
# WORKDIR (default /tmp/pairwell-sync-bench) needs about 6 GiB free. The median of ROUNDS
# (default 3) runs per contender is reported; the contenders alternate within a round so
# both see the same page-cache state. SHAPES (default "small replaced big") picks the shapes;
# run the whole script under `taskset -c 0,1` for the 2-core figures.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
cli=${PAIRWELL_CLI:-$repo/build/pairwell-cli}
work=${1:-/tmp/pairwell-sync-bench}
rounds=${2:-3}

[[ -x $cli ]] || { echo "build first: $cli not found" >&2; exit 2; }
command -v rsync >/dev/null || { echo "rsync is needed" >&2; exit 2; }
mkdir -p "$work"
df -h "$work" | tail -1

# Small files: 10,000 new on each side in 100 folders, 200 modified (100 newer on each side).
make_small() {
    local base=$1
    [[ -e $base/.done ]] && return
    rm -rf "$base"
    mkdir -p "$base/one" "$base/two"
    python3 - "$base" <<'PY'
import os, sys
base = sys.argv[1]
def put(path, size, mtime):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(os.urandom(size))
    os.utime(path, (mtime, mtime))
for side in ("one", "two"):
    for i in range(10000):
        put(f"{base}/{side}/{side}-d{i % 100:03}/f{i:05}.dat", 512 + (i * 37) % 3584, 1_600_000_000 + i)
for i in range(200):
    newer, older = ("one", "two") if i % 2 == 0 else ("two", "one")
    put(f"{base}/{newer}/shared/m{i:03}.dat", 2048, 1_700_000_000 + i)
    put(f"{base}/{older}/shared/m{i:03}.dat", 1024, 1_650_000_000 + i)
PY
    touch "$base/.done"
}

# Replaced small files: 20,000 of 4 KiB in 200 folders, newer in one than in two. rsync -a
# copies them all one way (their times differ).
make_replaced() {
    local base=$1
    [[ -e $base/.done ]] && return
    rm -rf "$base"
    mkdir -p "$base/one" "$base/two"
    python3 - "$base" <<'PY'
import os, sys
base = sys.argv[1]
for side, mtime in (("one", 1_700_000_000), ("two", 1_600_000_000)):
    for i in range(20000):
        path = f"{base}/{side}/d{i % 200:03}/r{i:05}.dat"
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(os.urandom(4096))
        os.utime(path, (mtime + i, mtime + i))
PY
    touch "$base/.done"
}

# Big files: two of 256 MiB new on each side.
make_big() {
    local base=$1
    [[ -e $base/.done ]] && return
    rm -rf "$base"
    mkdir -p "$base/one" "$base/two"
    for side in one two; do
        for i in 1 2; do
            head -c $((256 << 20)) /dev/urandom >"$base/$side/$side-big$i.bin"
        done
    done
    touch "$base/.done"
}

now() { date +%s.%N; }

# Seconds for one contender on a fresh copy of the pair.
run_one() {
    local who=$1 base=$2 copy=$work/run
    rm -rf "$copy"
    cp -a "$base" "$copy"
    sync
    local start end
    start=$(now)
    if [[ $who == pairwell ]]; then
        "$cli" sync --mode double "$copy/one" "$copy/two" >/dev/null
    elif [[ $base == */replaced ]]; then
        rsync -a "$copy/one/" "$copy/two/"
    else
        rsync -a --update "$copy/one/" "$copy/two/"
        rsync -a --update "$copy/two/" "$copy/one/"
    fi
    end=$(now)
    # Both must leave the same trees behind.
    if ! diff -r -q "$copy/one" "$copy/two" >/dev/null; then
        echo "$who left the trees different" >&2
        exit 1
    fi
    rm -rf "$copy"
    echo "$end - $start" | bc -l
}

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

bench_shape() {
    local name=$1 base=$2
    local p=() r=()
    for ((i = 0; i < rounds; i++)); do
        if ((i % 2 == 0)); then
            p+=("$(run_one pairwell "$base")")
            r+=("$(run_one rsync "$base")")
        else
            r+=("$(run_one rsync "$base")")
            p+=("$(run_one pairwell "$base")")
        fi
    done
    local pm rm
    pm=$(printf '%s\n' "${p[@]}" | median)
    rm=$(printf '%s\n' "${r[@]}" | median)
    printf '%-28s pairwell %8.3f s   rsync %8.3f s   ratio %.2f   (runs: pairwell %s; rsync %s)\n' \
        "$name" "$pm" "$rm" "$(echo "$pm / $rm" | bc -l)" "${p[*]}" "${r[*]}"
}

shapes=${SHAPES:-small replaced big}
for shape in $shapes; do
    case $shape in
    small)
        make_small "$work/small"
        bench_shape "20,000 new + 200 modified" "$work/small"
        ;;
    replaced)
        make_replaced "$work/replaced"
        bench_shape "20,000 x 4 KiB replaced" "$work/replaced"
        ;;
    big)
        make_big "$work/big"
        bench_shape "4 x 256 MiB new" "$work/big"
        ;;
    *) echo "unknown shape $shape" >&2; exit 2 ;;
    esac
done
