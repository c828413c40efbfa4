#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times pairwell-cli compare against two rsync dry runs (A to B and B to A) on the same tree pair,
# and measures the peak memory of each.
#
#   bench/compare-vs-rsync.sh N
#
# Environment: PAIRWELL_BENCH_DIR (where tree pairs live, default /work/tmp/bench),
# PAIRWELL_CLI (default build/pairwell-cli of this checkout), BENCH_REPS (default 7),
# BENCH_SEED (default 1).
set -euo pipefail

if [[ $# -ne 1 || ! $1 =~ ^[0-9]+$ || $1 -lt 1 ]]; then
    echo "usage: $0 N   (N = number of files in the tree pair)" >&2
    exit 2
fi
n=$1
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
bench_dir=${PAIRWELL_BENCH_DIR:-/work/tmp/bench}
cli=${PAIRWELL_CLI:-$repo/build/pairwell-cli}
reps=${BENCH_REPS:-7}
seed=${BENCH_SEED:-1}

for tool in rsync python3 /usr/bin/time; do
    if ! command -v "$tool" >/dev/null; then
        echo "$0: $tool is missing (apt-get install rsync python3 time)" >&2
        exit 1
    fi
done
if [[ ! -x $cli ]]; then
    echo "$0: $cli not found; build first: cmake -S . -B build -G Ninja && cmake --build build" >&2
    exit 1
fi

pair=$bench_dir/n$n-s$seed
if [[ ! -f $pair/pair-info.txt ]]; then
    echo "making $pair ..." >&2
    python3 "$here/make-tree-pair.py" "$pair" "$n" --seed "$seed"
fi
tiny=$bench_dir/tiny
if [[ ! -d $tiny/A || ! -d $tiny/B ]]; then
    mkdir -p "$tiny/A" "$tiny/B"
    printf 'x\n' >"$tiny/A/one.txt"
fi
a=$pair/A
b=$pair/B

# compare answers 1 when the trees differ, as diff does; only 2 is trouble.
run_pairwell() { "$cli" compare "$a" "$b" >/dev/null || [[ $? == 1 ]]; }
run_pairwell_tsv() { "$cli" compare --tsv "$a" "$b" >/dev/null || [[ $? == 1 ]]; }
run_rsync_both() {
    rsync -rn --itemize-changes "$a/" "$b/" >/dev/null
    rsync -rn --itemize-changes "$b/" "$a/" >/dev/null
}

now_ns() { date +%s%N; }
# Wall time of one call of the function named by $1, in nanoseconds.
time_ns() {
    local t0 t1
    t0=$(now_ns)
    "$1"
    t1=$(now_ns)
    echo $((t1 - t0))
}
# Peak resident set of a command, in KiB (for rsync: of its largest process).
peak_kib() {
    local out
    out=$(mktemp)
    /usr/bin/time -o "$out" -f %M "$@" >/dev/null || [[ $? == 1 ]]
    tail -n 1 "$out"
    rm -f "$out"
}
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# compare's status 1 (the trees differ) must not end the script through pipefail.
entries=$({ "$cli" compare --tsv "$a" "$b" || [[ $? == 1 ]]; } | wc -l)
echo "tree pair: $pair"
sed 's/^/  /' "$pair/pair-info.txt"
echo "entries compared by pairwell-cli: $entries; cores: $(nproc); repetitions: $reps"

# Warm the cache: every command once, untimed.
run_pairwell
run_pairwell_tsv
run_rsync_both

declare -a t_pw t_tsv t_rs ratio ratio_tsv
for ((i = 0; i < reps; i++)); do
    t_pw[i]=$(time_ns run_pairwell)
    t_rs[i]=$(time_ns run_rsync_both)
    t_tsv[i]=$(time_ns run_pairwell_tsv)
    ratio[i]=$(awk -v p="${t_pw[i]}" -v r="${t_rs[i]}" 'BEGIN {printf "%.4f", p / r}')
    ratio_tsv[i]=$(awk -v p="${t_tsv[i]}" -v r="${t_rs[i]}" 'BEGIN {printf "%.4f", p / r}')
done

ms() { awk -v ns="$1" 'BEGIN {printf "%.1f ms", ns / 1e6}'; }
printf '\nmedian wall time (warm cache)\n'
printf '  pairwell-cli compare          %s\n' "$(ms "$(printf '%s\n' "${t_pw[@]}" | median)")"
printf '  pairwell-cli compare --tsv    %s\n' "$(ms "$(printf '%s\n' "${t_tsv[@]}" | median)")"
printf '  rsync -rn A/ B/ + B/ A/       %s\n' "$(ms "$(printf '%s\n' "${t_rs[@]}" | median)")"
printf 'median ratio pairwell / rsync pair: %s (--tsv: %s); goal at most 0.5\n' \
    "$(printf '%s\n' "${ratio[@]}" | median)" "$(printf '%s\n' "${ratio_tsv[@]}" | median)"

base=$(peak_kib "$cli" compare "$tiny/A" "$tiny/B")
pw=$(peak_kib "$cli" compare "$a" "$b")
pw_tsv=$(peak_kib "$cli" compare --tsv "$a" "$b")
rs1=$(peak_kib rsync -rn --itemize-changes "$a/" "$b/")
rs2=$(peak_kib rsync -rn --itemize-changes "$b/" "$a/")
per_entry() { awk -v p="$1" -v b="$base" -v n="$entries" 'BEGIN {printf "%.0f", (p - b) * 1024 / n}'; }
printf '\npeak memory (max RSS)\n'
printf '  pairwell-cli base (tiny folders)  %s KiB\n' "$base"
printf '  pairwell-cli compare          %s KiB, %s bytes per entry above base\n' "$pw" "$(per_entry "$pw")"
printf '  pairwell-cli compare --tsv    %s KiB, %s bytes per entry above base\n' "$pw_tsv" "$(per_entry "$pw_tsv")"
printf '  rsync A/ B/ (largest process) %s KiB\n' "$rs1"
printf '  rsync B/ A/ (largest process) %s KiB\n' "$rs2"
echo "goal: at most 500 bytes per entry above base"
