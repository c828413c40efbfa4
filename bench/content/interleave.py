#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Times commands in turns, each round running every command once (the order reversed every
other round), with an untimed PREPARE shell command before each run. Prints one line per
command: the median wall time in seconds and the median of its per-round ratios against the
first command.

    interleave.py ROUNDS PREPARE COMMAND...
"""
import os
import shlex
import statistics
import sys
import time


def main():
    rounds, prepare, commands = int(sys.argv[1]), sys.argv[2], [shlex.split(c) for c in sys.argv[3:]]
    null = os.open(os.devnull, os.O_WRONLY)

    def run(command):
        if prepare:
            if os.system(prepare) != 0:
                sys.exit("prepare failed: " + prepare)
        start = time.perf_counter()
        pid = os.posix_spawnp(command[0], command, os.environ,
                              file_actions=[(os.POSIX_SPAWN_DUP2, null, 1),
                                            (os.POSIX_SPAWN_DUP2, null, 2)])
        os.waitpid(pid, 0)
        return time.perf_counter() - start

    for command in commands:  # warm-up, untimed
        run(command)
    times = [[] for _ in commands]
    for r in range(rounds):
        order = list(range(len(commands)))
        if r % 2:
            order.reverse()
        for i in order:
            times[i].append(run(commands[i]))
    for series in times:
        ratio = statistics.median(t / base for t, base in zip(series, times[0]))
        print("%.4f %.3f" % (statistics.median(series), ratio))


main()
