#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times what ignore rules cost a whole pairwell-cli compare, each against its peer in the same
# run, interleaved round by round:
#
#   1. a pair whose node_modules/ holds 90% of the N files, compared with --ignore node_modules/,
#      against the same pair without that folder (goal: at most 1.1);
#   2. the generated pair of N files with an ignore file of 50 typical rules that name none of
#      its files, against no rules (goal: at most 1.05).
#
#   bench/ignore-vs-plain.sh [N]
#
# N (default 100000). Prints the median times, the median of the per-round ratios, and the lines
# of the --tsv output of each side of a ratio (they must be equal: the same files compared);
# with strace installed, the system calls of the first case's run that name node_modules (0).
# Environment: PAIRWELL_BENCH_DIR (default /work/tmp/bench), PAIRWELL_CLI (default
# build/pairwell-cli), GEN_TREES (default /work/shared/bench/gen_trees.py), BENCH_REPS (default
# 31), BENCH_SEED (default 1), CASES (default "1 2": which of the two to run).
set -euo pipefail

n=${1:-100000}
if [[ ! $n =~ ^[0-9]+$ || $n -lt 10 ]]; then
    echo "usage: $0 [N]   (N = files in the tree pair, at least 10, default 100000)" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
bench_dir=${PAIRWELL_BENCH_DIR:-/work/tmp/bench}
cli=${PAIRWELL_CLI:-$repo/build/pairwell-cli}
gen=${GEN_TREES:-/work/shared/bench/gen_trees.py}
reps=${BENCH_REPS:-31}
seed=${BENCH_SEED:-1}
cases=${CASES:-1 2}
if [[ ! -x $cli ]]; then
    echo "$0: $cli not found; build first: cmake -S . -B build -G Ninja && cmake --build build" >&2
    exit 1
fi
mkdir -p "$bench_dir"

# The pair of N files as compare-vs-floor.sh makes it (sparse contents), made once.
floor_pair() {
    local pair=$bench_dir/floor-n$1-s$seed
    if [[ ! -f $pair/expected.json ]]; then
        echo "making $pair ..." >&2
        rm -rf "$pair.part"
        python3 "$gen" "$pair.part" "$1" --seed "$seed" --content sparse >/dev/null
        mv "$pair.part" "$pair"
    fi
    echo "$pair"
}

# plain/: a pair of N/10 files; with/: a copy of it plus node_modules/ on both sides holding the
# same 9N/10 files. Made beside and renamed into place, so it is whole or absent.
node_modules_pair() {
    local pair=$bench_dir/ignore-n$n-s$seed outside=$((n / 10)) part side
    if [[ ! -f $pair/done ]]; then
        echo "making $pair ..." >&2
        part=$pair.part
        rm -rf "$part"
        mkdir -p "$part"
        python3 "$gen" "$part/plain" "$outside" --seed "$seed" --content sparse >/dev/null
        python3 "$gen" "$part/modules" $((n - outside)) --seed "$seed" --content sparse \
            --modified 0 --new-a 0 --new-b 0 >/dev/null
        mkdir "$part/with"
        for side in A B; do
            cp -a "$part/plain/$side" "$part/with/$side"
            mv "$part/modules/$side" "$part/with/$side/node_modules"
        done
        rm -rf "$part/modules"
        touch "$part/done"
        rm -rf "$pair"
        mv "$part" "$pair"
    fi
    echo "$pair"
}

# Fifty rules of the kind projects keep: tools' and editors' folders, build output, litter,
# two re-includes, a ** rule and bracket rules.
write_rules() {
    cat >"$1" <<'RULES'
# version control and dependencies
.git/
.svn/
.hg/
node_modules/
bower_components/
vendor/bundle/
# Python
__pycache__/
*.py[cod]
.venv/
venv/
.tox/
.mypy_cache/
.pytest_cache/
*.egg-info/
.ipynb_checkpoints/
# build output
/build/
/dist/
/out/
target/
CMakeFiles/
CMakeCache.txt
cmake-build-*/
*.o
*.obj
*.[oa]
*.so
*.dll
*.exe
*.class
*.jar
.gradle/
coverage/
# editors and systems
*.swp
*~
.#*
\#*#
.DS_Store
Thumbs.db
desktop.ini
.idea/
.vscode/
*.iml
# litter
*.tmp
!keep.tmp
**/tmp/**
npm-debug.log*
yarn-error.log
.cache/
.env
!.env.example
RULES
}

# compare answers 1 when the trees differ, as diff does; only 2 is trouble.
run() { "$@" >/dev/null 2>&1 || [[ $? == 1 ]]; }
time_ns() {
    local t0 t1
    t0=$(date +%s%N)
    run "$@" || { echo "$0: failed: $*" >&2; exit 1; }
    t1=$(date +%s%N)
    echo $((t1 - t0))
}
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
tsv_lines() { "$@" --tsv -q | wc -l || true; }

# label, then the command timed and its peer, each one string of words: both warmed once, then
# reps rounds, the order swapped every round so neither always runs on the other's cache.
measure() {
    local label=$1 cmd=$2 peer=$3 i a b ta=() tb=() ratios=()
    run $cmd
    run $peer
    for ((i = 0; i < reps; i++)); do
        if ((i % 2)); then
            b=$(time_ns $peer)
            a=$(time_ns $cmd)
        else
            a=$(time_ns $cmd)
            b=$(time_ns $peer)
        fi
        ta+=("$a")
        tb+=("$b")
        ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.4f", a / b }')")
    done
    printf '%-46s %9.4f %9.4f %7.3f\n' "$label" \
        "$(printf '%s\n' "${ta[@]}" | median | awk '{ print $1 / 1e9 }')" \
        "$(printf '%s\n' "${tb[@]}" | median | awk '{ print $1 / 1e9 }')" \
        "$(printf '%s\n' "${ratios[@]}" | median)"
}

# Both pairs are made before anything is timed.
for c in $cases; do
    case $c in
        1) modules_pair=$(node_modules_pair) ;;
        2) plain_pair=$(floor_pair "$n") ;;
    esac
done
printf '%-46s %9s %9s %7s\n' "case ($reps rounds, medians)" "rules" "peer" "ratio"
for c in $cases; do
    case $c in
        1)
            pair=$modules_pair
            with="$cli compare --ignore node_modules/ $pair/with/A $pair/with/B"
            plain="$cli compare $pair/plain/A $pair/plain/B"
            measure "node_modules/ ignored (90% of $n) vs without" "$with" "$plain"
            echo "  --tsv lines: $(tsv_lines $with) with the rule, $(tsv_lines $plain) without the folder"
            if command -v strace >/dev/null; then
                trace=$(mktemp)
                strace -f -qq -e trace=%file,getdents64 -o "$trace" $with >/dev/null 2>&1 || true
                echo "  system calls naming node_modules: $(grep -v execve "$trace" | grep -c node_modules || true)"
                rm -f "$trace"
            fi
            ;;
        2)
            pair=$plain_pair
            rules=$bench_dir/ignore-rules-50.txt
            write_rules "$rules"
            count=$(grep -cv '^#' "$rules")
            with="$cli compare --ignore-file $rules $pair/A $pair/B"
            plain="$cli compare $pair/A $pair/B"
            measure "$count rules vs none, $n files" "$with" "$plain"
            echo "  --tsv lines: $(tsv_lines $with) with the rules, $(tsv_lines $plain) without"
            ;;
        *)
            echo "$0: unknown case $c" >&2
            exit 2
            ;;
    esac
done
