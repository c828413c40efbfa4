#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Compare and double sync with the sync memory on (--remember) against the same without it, on
# fresh copies of one generated pair at the same paths, interleaved, in the same run.
#
#   bench/memory-vs-plain.sh [N] [ROUNDS]
#
# The memory is that of an earlier sync which left the files now the same on both sides: the
# sync with memory then does the work of the sync without (copies and replacements, the same
# rows), plus reading the memory, keeping each replaced copy in the trash and writing the new
# memory. Prints the medians and the median of the per-round ratios.
# Environment: PAIRWELL_BENCH_DIR (default /work/tmp/bench), PAIRWELL_CLI, BENCH_SEED (1),
# GEN_TREES (/work/shared/bench/gen_trees.py), PHASES (default "compare sync"), WITH (the options
# of the contender with memory, default --remember; e.g. --trash-replaced to time that alone).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
n=${1:-100000}
rounds=${2:-5}
bench_dir=${PAIRWELL_BENCH_DIR:-/work/tmp/bench}
cli=${PAIRWELL_CLI:-$repo/build/pairwell-cli}
seed=${BENCH_SEED:-1}
gen=${GEN_TREES:-/work/shared/bench/gen_trees.py}
phases=${PHASES:-compare sync}
read -r -a with <<<"${WITH:---remember}"
[[ -x $cli ]] || { echo "build first: $cli not found" >&2; exit 2; }

pristine=$bench_dir/floor-n$n-s$seed
if [[ ! -f $pristine/expected.json ]]; then
    echo "making $pristine ..." >&2
    rm -rf "$pristine.part"
    python3 "$gen" "$pristine.part" "$n" --seed "$seed" --content sparse >&2
    mv "$pristine.part" "$pristine"
fi

work=$bench_dir/memory-vs-plain
pair=$work/pair
rm -rf "$work"
mkdir -p "$work/state" "$work/data"
# The home trash on the pair's own file system, so that kept copies are linked, not copied.
export XDG_STATE_HOME=$work/state XDG_DATA_HOME=$work/data
memory=$XDG_STATE_HOME/pairwell/sync-memory.sqlite

fresh_pair() {
    rm -rf "$pair" "$XDG_DATA_HOME/Trash"
    cp -a "$pristine" "$pair"
    [[ -f $work/memory.snapshot ]] && cp "$work/memory.snapshot" "$memory"
    sync
}

# The memory of a sync that left exactly the files that are the same now.
fresh_pair
python3 - "$pair/A" "$pair/B" <<'PY'
import os, sys
a, b = sys.argv[1], sys.argv[2]
def files(root):
    out = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            out[os.path.relpath(path, root)] = (st.st_size, st.st_mtime_ns)
    return out
fa, fb = files(a), files(b)
for rel in set(fa) | set(fb):
    if fa.get(rel) != fb.get(rel):
        for root in (a, b):
            if os.path.lexists(os.path.join(root, rel)):
                os.unlink(os.path.join(root, rel))
PY
"$cli" sync --mode double --remember -q "$pair/A" "$pair/B" >/dev/null
cp "$memory" "$work/memory.snapshot"
echo "memory of $(stat -c %s "$work/memory.snapshot") bytes for the files the same on both sides" >&2

# Seconds taken by a command, its output dropped.
timed() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>"$work/stderr" || [[ $? -eq 1 ]] || { cat "$work/stderr" >&2; exit 2; }
    end=$(date +%s%N)
    awk -v ns=$((end - start)) 'BEGIN { printf "%.4f\n", ns / 1e9 }' 
}

report() {
    python3 - "$@" <<'PY'
import statistics, sys
name, plain, remembered = sys.argv[1], sys.argv[2].split(), sys.argv[3].split()
plain = [float(x) for x in plain]
remembered = [float(x) for x in remembered]
ratios = [r / p for p, r in zip(plain, remembered)]
print(f"{name}: without {statistics.median(plain):.3f} s, with {sys.argv[4]} "
      f"{statistics.median(remembered):.3f} s, ratio {statistics.median(ratios):.2f} "
      f"(per round: {' '.join(f'{x:.2f}' for x in ratios)})")
PY
}

for phase in $phases; do
    plain=() remembered=()
    if [[ $phase == compare ]]; then
        fresh_pair
        "$cli" compare -q "$pair/A" "$pair/B" >/dev/null || true
        for ((r = 0; r < rounds; r++)); do
            if ((r % 2 == 0)); then
                plain+=("$(timed "$cli" compare -q "$pair/A" "$pair/B")")
                remembered+=("$(timed "$cli" compare -q "${with[@]}" "$pair/A" "$pair/B")")
            else
                remembered+=("$(timed "$cli" compare -q "${with[@]}" "$pair/A" "$pair/B")")
                plain+=("$(timed "$cli" compare -q "$pair/A" "$pair/B")")
            fi
        done
    else
        for ((r = 0; r < rounds; r++)); do
            for which in $( ((r % 2 == 0)) && echo "plain remembered" || echo "remembered plain"); do
                fresh_pair
                if [[ $which == plain ]]; then
                    plain+=("$(timed "$cli" sync --mode double -q "$pair/A" "$pair/B")")
                else
                    remembered+=("$(timed "$cli" sync --mode double -q "${with[@]}" "$pair/A" "$pair/B")")
                fi
            done
        done
    fi
    report "$phase" "${plain[*]}" "${remembered[*]}" "${with[*]}"
done
rm -rf "$pair"
