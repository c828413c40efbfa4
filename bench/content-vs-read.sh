#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A comparison by content against the floor of its work, a plain parallel read of both trees
# (bench/content/parallel_read.cpp),
# on the same pair in the same run: the first comparison (no kept hashes), warm and with the
# page cache dropped (COLD=1, needs root), `rsync -c` beside it; then a re-run with the hashes
# kept against the time-only comparison of the same pair; then, after K files of Folder 2 were
# replaced, what the next comparison reads.
#
#   bench/content-vs-read.sh [FILES] [MIB]
#
# FILES (default 512) same-size files of MIB (default 4) MiB on each side, identical. Environment:
# PAIRWELL_BENCH_DIR (default /work/tmp/bench), PAIRWELL_CLI (default build/pairwell-cli),
# BENCH_REPS (default 7) rounds of the first comparison, AGAIN_REPS (default 301, cold
# BENCH_REPS) of the short re-run, K (default 8), COLD (default 0), REFERENCE_CLI (an older
# build timed beside in the same rounds).
set -euo pipefail

files=${1:-512}
mib=${2:-4}
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
bench_dir=${PAIRWELL_BENCH_DIR:-/work/tmp/bench}
cli=${PAIRWELL_CLI:-$repo/build/pairwell-cli}
reps=${BENCH_REPS:-7}
k=${K:-8}
cold=${COLD:-0}
pair=$bench_dir/content-$files-x-${mib}m
state=$bench_dir/content-state
# Set for every command, so that no peer pays for an extra program (env) starting it; the
# comparison by time and the floor do not read it.
export XDG_STATE_HOME=$state

if [[ ! -f $pair/made ]]; then
    echo "making $pair ..." >&2
    rm -rf "$pair"
    mkdir -p "$pair/A" "$pair/B"
    for ((i = 0; i < files; i++)); do
        head -c $((mib << 20)) /dev/urandom >"$pair/A/f$i"
    done
    cp -a "$pair/A/." "$pair/B/"
    touch "$pair/made"
fi

reader=$bench_dir/parallel-read-floor
if [[ ! -x $reader || $here/content/parallel_read.cpp -nt $reader ]]; then
    g++ -O2 -std=c++17 -pthread -o "$reader" "$here/content/parallel_read.cpp"
fi

drop=""
again_reps=${AGAIN_REPS:-301}
if [[ $cold == 1 ]]; then
    drop="sync; echo 3 > /proc/sys/vm/drop_caches"
    again_reps=${AGAIN_REPS:-$reps}
fi

# Each case's commands run in turns, round after round (bench/content/interleave.py): a load
# that comes and goes on the machine falls on peers alike. Prints, for each command, its median
# time and the median of its per-round ratios against the first.
run() {  # rounds, prepare, command...
    python3 "$here/content/interleave.py" "$@"
}

# With REFERENCE_CLI set, an older build runs each case beside, in the same rounds.
ref=${REFERENCE_CLI:-}
ref_first=()
ref_again=()
if [[ -n $ref ]]; then
    ref_first=("$ref compare -q --compare content $pair/A $pair/B")
    ref_again=("$ref compare -q --compare content $pair/A $pair/B")
fi

echo "case                                            pairwell      peer   ratio"
{
    read -r floor_t _
    read -r first_t first_ratio
    read -r rsync_t _
    [[ -z $ref ]] || read -r ref_first_t ref_first_ratio
} < <(run "$reps" "rm -rf $state; $drop" \
    "$reader $pair/A $pair/B" \
    "$cli compare -q --compare content $pair/A $pair/B" \
    "rsync -a -c -n $pair/A/ $pair/B/" "${ref_first[@]}")
printf '%-44s %9.4f %9.4f %7.2f\n' "first content compare vs parallel read" "$first_t" "$floor_t" \
    "$first_ratio"
printf '%-44s %9.4f %9.4f %7.2f\n' "first content compare vs rsync -c" "$first_t" "$rsync_t" \
    "$(echo "$first_t / $rsync_t" | bc -l)"
[[ -z $ref ]] || printf '%-44s %9.4f %9.4f %7.2f\n' "  reference build vs parallel read" \
    "$ref_first_t" "$floor_t" "$ref_first_ratio"

"$cli" compare -q --compare content "$pair/A" "$pair/B" >/dev/null || true
{
    read -r time_t _
    read -r again_t again_ratio
    [[ -z $ref ]] || read -r ref_again_t ref_again_ratio
} < <(run "$again_reps" "${drop:-true}" \
    "$cli compare -q $pair/A $pair/B" \
    "$cli compare -q --compare content $pair/A $pair/B" "${ref_again[@]}")
printf '%-44s %9.4f %9.4f %7.2f\n' "re-run with kept hashes vs time-only" "$again_t" "$time_t" \
    "$again_ratio"
[[ -z $ref ]] || printf '%-44s %9.4f %9.4f %7.2f\n' "  reference build vs time-only" \
    "$ref_again_t" "$time_t" "$ref_again_ratio"
reread=$("$cli" compare --progress --compare content "$pair/A" "$pair/B" 2>&1 >/dev/null |
    tr '\r' '\n' | grep 'reading content' | tail -1 || true)
echo "re-run: ${reread:-reading content: nothing}"

for ((i = 0; i < k; i++)); do
    head -c $((mib << 20)) /dev/urandom >"$pair/B/f$i"
done
"$cli" sync -q --mode double "$pair/A" "$pair/B" >/dev/null
after=$("$cli" compare --progress --compare content "$pair/A" "$pair/B" 2>&1 >/dev/null |
    tr '\r' '\n' | grep 'reading content' | tail -1 || true)
echo "after a sync that replaced $k files of $mib MiB: ${after:-reading content: nothing}"
