#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks that two builds of pairwell-cli give the same output, byte for byte: compare --tsv and
# sync --tsv (each mode, by time and by content) on a generated tree pair and on a small pair
# with odd names and links, and that both syncs leave the same trees behind.
#
#   bench/same-output.sh REFERENCE_CLI CANDIDATE_CLI [N]
#
# N (default 20000) is the size of the generated pair. Environment: PAIRWELL_BENCH_DIR (default
# /work/tmp/bench), BENCH_SEED (default 1). Exit 0 when everything matches, 1 otherwise.
set -euo pipefail

if [[ $# -lt 2 || $# -gt 3 ]]; then
    echo "usage: $0 REFERENCE_CLI CANDIDATE_CLI [N]" >&2
    exit 2
fi
ref=$(realpath "$1")
cand=$(realpath "$2")
n=${3:-20000}
here=$(cd "$(dirname "$0")" && pwd)
bench_dir=${PAIRWELL_BENCH_DIR:-/work/tmp/bench}
seed=${BENCH_SEED:-1}
work=$(mktemp -d "${TMPDIR:-/tmp}/same-output.XXXXXX")
trap 'rm -rf "$work"' EXIT

pair=$bench_dir/n$n-s$seed
if [[ ! -f $pair/pair-info.txt ]]; then
    echo "making $pair ..." >&2
    python3 "$here/make-tree-pair.py" "$pair" "$n" --seed "$seed"
fi

# A small pair with names the output must escape or keep exactly, and links of every kind.
odd=$work/odd
mkdir -p "$odd/A/sub dir" "$odd/B/sub dir" "$odd/A/only-a" "$odd/outside"
printf x >"$odd/A/tab	name.txt"
printf x >"$odd/A/new
line.txt"
printf x >"$odd/A/back\\slash.txt"
printf x >"$odd/A/cr"$'\r'".txt"
printf x >"$odd/A/"$'\xff\xfe'"-not-utf8.bin"
printf x >"$odd/A/sub dir/blank name .txt"
printf y >"$odd/B/sub dir/blank name .txt"
touch -d '2020-01-01 10:00:00' "$odd/B/sub dir/blank name .txt"
printf z >"$odd/B/only-b.txt"
printf o >"$odd/outside/secret.txt"
ln -s ../outside "$odd/A/link-to-outside"
ln -s "sub dir/blank name .txt" "$odd/A/file-link.txt"
ln -s missing "$odd/B/dangling"
printf q >"$odd/A/only-a/deep.txt"

status=0
# The state of a tree pair: every entry with its type and mode, files with size and time
# (a folder's own time moves with every write into it).
digest() {
    (cd "$1" && find . \( -type f -printf '%P\t%y\t%s\t%T@\t%m\n' \) -o -printf '%P\t%y\t%m\n' |
        LC_ALL=C sort)
}
# Runs one command with both builds on fresh copies of a pair at the same paths.
check() {
    local name=$1 source=$2
    shift 2
    local out
    for which in ref cand; do
        rm -rf "$work/run"
        cp -a "$source" "$work/run"
        local cli=$ref
        [[ $which == cand ]] && cli=$cand
        # A state folder of its own: neither build finds the other's memory or kept hashes.
        rm -rf "$work/state"
        set +e
        # With warm set, a first run keeps the hashes the measured run then judges by.
        if [[ -n ${warm:-} ]]; then
            XDG_STATE_HOME=$work/state "$cli" "$@" "$work/run/A" "$work/run/B" >/dev/null 2>&1
        fi
        XDG_STATE_HOME=$work/state "$cli" "$@" "$work/run/A" "$work/run/B" >"$work/$which.out" \
            2>"$work/$which.err"
        echo "exit $?" >>"$work/$which.out"
        set -e
        digest "$work/run" >"$work/$which.tree"
    done
    if cmp -s "$work/ref.out" "$work/cand.out" && cmp -s "$work/ref.tree" "$work/cand.tree"; then
        echo "same      $name"
    else
        echo "DIFFERENT $name"
        diff "$work/ref.out" "$work/cand.out" | head -n 10 || true
        diff "$work/ref.tree" "$work/cand.tree" | head -n 10 || true
        status=1
    fi
}

for source in "$pair" "$odd"; do
    label=$(basename "$source")
    check "$label compare --tsv" "$source" compare --tsv
    check "$label compare" "$source" compare
    for mode in double left right; do
        check "$label sync --mode $mode --tsv" "$source" sync --mode "$mode" --tsv
    done
    check "$label sync --mode double --view same --tsv" "$source" sync --mode double --view same --tsv
    check "$label compare --compare content --tsv" "$source" compare --compare content --tsv
    check "$label sync --mode double --compare content --tsv" "$source" \
        sync --mode double --compare content --tsv
    warm=1 check "$label compare --compare content --tsv, hashes kept" "$source" \
        compare --compare content --tsv
done
exit $status
