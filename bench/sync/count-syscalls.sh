#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# System calls per copied file: pairwell-cli's double sync against rsync -a --update run both
# ways, each under `strace -c -f` on a fresh copy of the small-files pair of run-sync-bench.sh
# (20,200 copies, the comparison and the verification included).
#
#   bench/sync/count-syscalls.sh [WORKDIR]
#
# WORKDIR (default /tmp/pairwell-sync-bench) is the one run-sync-bench.sh uses; run that once
# with SHAPES=small first so that the pair exists. The counts, not the times, are what to read:
# strace slows every call.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
cli=${PAIRWELL_CLI:-$repo/build/pairwell-cli}
work=${1:-/tmp/pairwell-sync-bench}
pair=$work/small
copies=20200

for tool in strace rsync; do
    command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 2; }
done
[[ -x $cli ]] || { echo "build first: $cli not found" >&2; exit 2; }
[[ -e $pair/.done ]] || { echo "no pair in $pair: run SHAPES=small $here/run-sync-bench.sh first" >&2; exit 2; }

copy=$work/count
out=$(mktemp -d)
trap 'rm -rf "$copy" "$out"' EXIT

fresh() {
    rm -rf "$copy"
    cp -a "$pair" "$copy"
    sync
}

fresh
strace -c -f -o "$out/pairwell" "$cli" sync --mode double "$copy/one" "$copy/two" >/dev/null
fresh
strace -c -f -o "$out/rsync1" rsync -a --update "$copy/one/" "$copy/two/"
strace -c -f -o "$out/rsync2" rsync -a --update "$copy/two/" "$copy/one/"

# strace -c columns: % time, seconds, usecs/call, calls, errors (may be empty), syscall.
calls() { awk '$NF == "total" {print $4}' "$@" | paste -sd+ | bc; }
for who in pairwell rsync; do
    if [[ $who == pairwell ]]; then n=$(calls "$out/pairwell"); else n=$(calls "$out/rsync1" "$out/rsync2"); fi
    printf '%-9s %8d calls   %5.1f per copy\n' "$who" "$n" "$(echo "$n / $copies" | bc -l)"
done
echo "pairwell, by call:"
awk 'NR > 2 && $NF != "total" && $1 !~ /^-/ {print $NF, $4}' "$out/pairwell" |
    sort -k2 -nr | head -16 | awk -v c=$copies '{printf "  %-18s %8d  %5.2f per copy\n", $1, $2, $2 / c}'
