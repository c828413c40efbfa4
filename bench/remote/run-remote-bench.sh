#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A folder on another machine against the same folder here, and against rsync over ssh, through
# an sshd of this script's own on 127.0.0.1 (as root), in the same run.
#
#   bench/remote/run-remote-bench.sh [WORKDIR] [ROUNDS]
#
# Shapes (SHAPES, default "compare small big latency"):
#   compare  pairwell-cli compare of the 100,000-file pair, Folder 2 over ssh, against the same
#            compare of the two local folders (goal: at most 1.5); then the same without
#            ssh's own session start (`ssh host true`, measured in the same round).
#   small    double sync of 20,000 small new files onto the far side against
#            rsync -a -e ssh of the same files (goal: at most 0.8).
#   big      the same with 4 files of 256 MiB (goal: at most 1.1).
#   latency  the small sync through a relay adding DELAY_MS (default 25) each way, i.e. a
#            round trip 50 ms longer, against the same sync without it (goal: at most 1.2);
#            then rsync's own run through the relay against its run without it.
# The contenders alternate within a round; the median of ROUNDS (default 3) is reported with
# the median of the per-round ratios.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
cli=${PAIRWELL_CLI:-$repo/build/pairwell-cli}
work=${1:-/tmp/pairwell-remote-bench}
rounds=${2:-3}
shapes=${SHAPES:-compare small big latency}
delay=${DELAY_MS:-25}
pairs=${PAIRWELL_BENCH_DIR:-/work/tmp/bench}

[[ -x $cli ]] || { echo "build first: $cli not found" >&2; exit 2; }
[[ $(id -u) == 0 ]] || { echo "run as root: the bench starts its own sshd" >&2; exit 2; }
for tool in rsync ssh-keygen /usr/sbin/sshd python3 bc; do
    command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 2; }
done
cli=$(readlink -f "$cli")
mkdir -p "$work"
work=$(readlink -f "$work")
keys=$work/ssh
rm -rf "$keys"
mkdir -p "$keys" /run/sshd

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
ssh-keygen -q -t ed25519 -N '' -f "$keys/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$keys/client_key"
cp "$keys/client_key.pub" "$keys/authorized_keys"
echo "[127.0.0.1]:$port $(cat "$keys/host_key.pub")" >"$keys/known_hosts"
cat >"$keys/sshd_config" <<CFG
Port $port
ListenAddress 127.0.0.1
HostKey $keys/host_key
AuthorizedKeysFile $keys/authorized_keys
StrictModes no
UsePAM no
PermitRootLogin prohibit-password
PidFile none
CFG
client_config() {
    cat <<CFG
Host *
  BatchMode yes
  IdentityFile $keys/client_key
  IdentitiesOnly yes
  UserKnownHostsFile $keys/known_hosts
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking yes
  HostKeyAlias [127.0.0.1]:$port
  LogLevel ERROR
CFG
}
client_config >"$keys/ssh_config"
{ client_config; echo "  ProxyCommand python3 $here/delay-relay.py $delay 127.0.0.1 $port"; } \
    >"$keys/ssh_config_delayed"
/usr/sbin/sshd -D -e -f "$keys/sshd_config" 2>"$keys/sshd.log" &
sshd_pid=$!
trap 'kill $sshd_pid 2>/dev/null || true' EXIT
for _ in $(seq 100); do
    ssh -F "$keys/ssh_config" -p "$port" 127.0.0.1 true 2>/dev/null && break
    sleep 0.1
done

far() { echo "ssh://127.0.0.1:$port$1"; }
# The far side through the given client config, its agent this build's.
remote_cli() { env PAIRWELL_SSH="ssh -F $keys/${1:-ssh_config}" "$cli" "$2" --remote-path "$cli" "${@:3}"; }

now() { date +%s.%N; }
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# Seconds the command takes.
timed() {
    local start end
    start=$(now)
    local status=0
    "$@" >/dev/null 2>"$work/last-error" || status=$?
    # compare answers 1 when files differ, as diff does; 2 is trouble.
    if ((status > 1)); then
        cat "$work/last-error" >&2
        echo "failed ($status): $*" >&2
        kill -TERM $$
        exit 1
    fi
    end=$(now)
    echo "$end - $start" | bc -l
}

# name, then the two contenders as functions printing seconds, run alternately.
report() {
    local name=$1 first=$2 second=$3 a=() b=() r=()
    for ((i = 0; i < rounds; i++)); do
        local x y
        if ((i % 2 == 0)); then x=$($first); y=$($second); else y=$($second); x=$($first); fi
        a+=("$x"); b+=("$y"); r+=("$(echo "$x / $y" | bc -l)")
    done
    printf '%-9s %-28s median %8.3f s   %-28s median %8.3f s   ratio %.3f\n' "$name" \
        "$first" "$(printf '%s\n' "${a[@]}" | median)" "$second" \
        "$(printf '%s\n' "${b[@]}" | median)" "$(printf '%s\n' "${r[@]}" | median)"
}

# The compare of the 100,000-file pair.
compare_pair=$pairs/floor-n100000-s1
compare_remote() {
    timed remote_cli ssh_config compare "$compare_pair/A" "$(far "$compare_pair/B")"
}
compare_local() { timed "$cli" compare "$compare_pair/A" "$compare_pair/B"; }
# ssh's own session start, which the remote compare pays once and no agent can save.
ssh_start() { timed ssh -F "$keys/ssh_config" -p "$port" 127.0.0.1 true; }
# The remote compare without the session start measured in the same round.
compare_remote_net() {
    local whole start
    whole=$(compare_remote)
    start=$(ssh_start)
    echo "$whole - $start" | bc -l
}

make_small() {
    local base=$work/small
    [[ -e $base/.done ]] && return
    rm -rf "$base"
    python3 - "$base/one" <<'PY'
import os, sys
base = sys.argv[1]
for i in range(20000):
    path = f"{base}/d{i % 200:03}/s{i:05}.dat"
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(os.urandom(512 + (i * 37) % 3584))
    os.utime(path, (1_600_000_000 + i, 1_600_000_000 + i))
PY
    touch "$base/.done"
}
make_big() {
    local base=$work/big
    [[ -e $base/.done ]] && return
    rm -rf "$base"
    mkdir -p "$base/one"
    for i in 1 2 3 4; do head -c $((256 << 20)) /dev/urandom >"$base/one/big$i.bin"; done
    touch "$base/.done"
}

# A fresh empty far folder for each run; both contenders must leave it equal to the source.
fresh_target() { rm -rf "$work/target"; mkdir "$work/target"; sync; }
check_target() {
    diff -r -q "$1" "$work/target" >/dev/null || { echo "$2 left the trees different" >&2; exit 1; }
}
sync_pairwell() {
    local source=$1 config=${2:-ssh_config} t
    fresh_target
    t=$(timed remote_cli "$config" sync --mode double "$source" "$(far "$work/target")")
    check_target "$source" pairwell
    echo "$t"
}
sync_rsync() {
    local source=$1 config=${2:-ssh_config} t
    fresh_target
    t=$(timed rsync -a -e "ssh -F $keys/$config -p $port" "$source/" "127.0.0.1:$work/target/")
    check_target "$source" rsync
    echo "$t"
}
small_pairwell() { sync_pairwell "$work/small/one"; }
small_rsync() { sync_rsync "$work/small/one"; }
big_pairwell() { sync_pairwell "$work/big/one"; }
big_rsync() { sync_rsync "$work/big/one"; }
small_delayed() { sync_pairwell "$work/small/one" ssh_config_delayed; }
small_rsync_delayed() { sync_rsync "$work/small/one" ssh_config_delayed; }

for shape in $shapes; do
    case $shape in
    compare)
        [[ -d $compare_pair/A ]] || python3 "$repo/bench/make-tree-pair.py" "$compare_pair" 100000
        report compare compare_remote compare_local
        report compare compare_remote_net compare_local
        report ssh ssh_start compare_local ;;
    small) make_small; report small small_pairwell small_rsync ;;
    big) make_big; report big big_pairwell big_rsync ;;
    latency)
        make_small
        report latency small_delayed small_pairwell
        # What the relay and ssh's own start cost rsync, the same files through the same relay.
        report latency small_rsync_delayed small_rsync ;;
    *) echo "unknown shape $shape" >&2; exit 2 ;;
    esac
done
