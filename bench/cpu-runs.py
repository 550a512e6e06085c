#!/usr/bin/env python3
"""Runs commands in turn, several rounds, and reports each run's CPU time (user + system of the
process and its threads, from wait4's resource usage, to the microsecond) beside its wall time
and the load average, then the median, fastest and slowest of each, and the ratio of each median,
wall and CPU, to the first command's. Turns alternate, so a change of load on a shared machine
falls on every command alike.

usage: cpu-runs.py ROUNDS [--prepare CMD] [--prepare-for NAME CMD]... NAME=CMD [NAME=CMD ...]
  --prepare CMD           a shell command run (untimed) before every timed run
  --prepare-for NAME CMD  a shell command run (untimed) before each run of NAME only
"""
import os
import statistics
import subprocess
import sys
import time


def timed(cmd):
    start = time.monotonic()
    with open(os.devnull, "wb") as null:
        child = subprocess.Popen(["/bin/sh", "-c", "exec " + cmd], stdout=null)
        _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed ({os.waitstatus_to_exitcode(status)}): {cmd}")
    return (usage.ru_utime + usage.ru_stime) * 1000, wall * 1000


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    rounds = int(argv[0])
    rest = argv[1:]
    prepare, prepare_for = None, {}
    while rest and rest[0].startswith("--prepare"):
        if rest[0] == "--prepare":
            prepare, rest = rest[1], rest[2:]
        else:
            prepare_for[rest[1]], rest = rest[2], rest[3:]
    commands = [arg.split("=", 1) for arg in rest]
    cpu = {name: [] for name, _ in commands}
    wall = {name: [] for name, _ in commands}
    for r in range(rounds):
        for name, cmd in commands:
            for step in (prepare, prepare_for.get(name)):
                if step:
                    subprocess.run(["/bin/sh", "-c", step], check=True)
            c, w = timed(cmd)
            cpu[name].append(c)
            wall[name].append(w)
            load = open("/proc/loadavg").read().split()[0]
            print(f"round {r + 1} {name}: cpu {c:.1f} ms, wall {w:.1f} ms, load {load}", flush=True)
    first = commands[0][0]
    base_cpu, base_wall = statistics.median(cpu[first]), statistics.median(wall[first])
    for name, _ in commands:
        mc, mw = statistics.median(cpu[name]), statistics.median(wall[name])
        print(f"{name}: median wall {mw:.1f} ms (min {min(wall[name]):.1f}, max {max(wall[name]):.1f}),"
              f" median cpu {mc:.1f} ms (min {min(cpu[name]):.1f}, max {max(cpu[name]):.1f}),"
              f" wall ratio {mw / base_wall:.3f}, cpu ratio {mc / base_cpu:.3f} (to {first})")


if __name__ == "__main__":
    main(sys.argv[1:])
