#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times quitting the window (offscreen) after a comparison: from Exit until the process is gone.
#   bench/quit-time.sh FOLDER1 FOLDER2 [RUNS]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$repo/build-bench
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPAIRWELL_BENCH=ON >/dev/null
cmake --build "$build" --target pairwell-bench-quit >/dev/null
for _ in $(seq "${3:-5}"); do
    out=$("$build/pairwell-bench-quit" "$1" "$2" 2>/dev/null)
    end=$(date +%s%N)
    at=$(sed -n 's/^exit at \([0-9]*\) ns$/\1/p' <<<"$out")
    echo "$(head -1 <<<"$out")  quit $(( (end - at) / 1000000 )) ms"
done
