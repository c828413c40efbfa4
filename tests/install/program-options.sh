#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The options both programs answer on their own, as a table: program and arguments, exit status,
# the stream that must carry the text (the other stays empty), its first line. Run with no
# display at all, so the window program fails here if it builds any window before answering.
#   program-options.sh PAIRWELL PAIRWELL_CLI VERSION
set -u
gui=$1 cli=$2 version=$3
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
failures=0

check() {  # exit stream first-line program args...
    want_status=$1 stream=$2 first=$3
    shift 3
    timeout 20 "$@" >"$out" 2>"$err"
    status=$?
    if [ "$stream" = stdout ]; then text=$out quiet=$err; else text=$err quiet=$out; fi
    got_first=$(head -n 1 "$text")
    if [ "$status" != "$want_status" ] || [ "$got_first" != "$first" ] || [ -s "$quiet" ]; then
        echo "FAIL: $*: exit $status (want $want_status), $stream starts '$got_first'" \
             "(want '$first'), other stream: $(head -c 200 "$quiet")"
        failures=$((failures + 1))
    fi
}

check 0 stdout "pairwell-cli $version" "$cli" --version
check 0 stdout "usage: pairwell-cli compare [--only EXTS | --exclude EXTS] [--time-window SECONDS]" "$cli" --help
check 0 stdout "usage: pairwell-cli compare [--only EXTS | --exclude EXTS] [--time-window SECONDS]" "$cli" -h
check 2 stderr "usage: pairwell-cli compare [--only EXTS | --exclude EXTS] [--time-window SECONDS]" "$cli"
check 2 stderr "usage: pairwell-cli compare [--only EXTS | --exclude EXTS] [--time-window SECONDS]" "$cli" --versions
check 0 stdout "usage: pairwell-cli compare [--only EXTS | --exclude EXTS] [--time-window SECONDS]" "$cli" compare --tsv --help
check 0 stdout "usage: pairwell-cli sync --mode double|left|right [--view new|chg|newchg|same]" "$cli" sync -h
check 0 stdout "usage: pairwell-cli sync --mode double|left|right [--view new|chg|newchg|same]" "$cli" sync --mode=left -n --help
check 2 stderr "pairwell-cli: --tsv takes no value" "$cli" compare --tsv=yes / /
# After "--" every argument is a folder, "--help" too.
check 2 stderr "Folder 1 did not exist!" "$cli" compare -- --help /
check 0 stdout "pairwell $version" "$gui" --version
check 0 stdout "usage: pairwell [FOLDER1,FOLDER2]" "$gui" --help
check 0 stdout "usage: pairwell [FOLDER1,FOLDER2]" "$gui" -h
# ssh's askpass helper is this program only when it is handed a prompt, never an option.
check 0 stdout "usage: pairwell [FOLDER1,FOLDER2]" env SSH_ASKPASS="$gui" "$gui" --help
# Qt's own options may come first; the answer still needs no display.
check 0 stdout "pairwell $version" "$gui" -style fusion --version

# Text that could not be written is not a success.
for program in "$cli" "$gui"; do
    timeout 20 "$program" --version >/dev/full 2>/dev/null
    status=$?
    [ "$status" = 2 ] || { echo "FAIL: $program --version >/dev/full: exit $status (want 2)"; failures=$((failures + 1)); }
done
[ "$failures" = 0 ]
