#!/usr/bin/env python3
"""Starts a desktop program and watches it from outside, the same way for every program:
  first complete view  time from exec until the program and its children last worked (a
                       100 ms step with CPU time inside a second that used over 20 % of a
                       core) before they fell still for --settle seconds: the scan has ended
                       and its result is drawn (a trickle of idle timers does not count)
  peak memory          the largest sum of resident memory (VmRSS) of the program and its
                       children seen at any step
  CPU time             user + system time of the program and its children until then
Prints: NAME first_complete_ms=.. cpu_ms=.. peak_rss_kib=.. load=..

  gui-until-idle.py [--settle S] [--timeout S] NAME -- PROGRAM ARGS..."""
import os
import signal
import subprocess
import sys
import time

TICK = os.sysconf("SC_CLK_TCK")
STEP = 0.1


def children_of():
    kids = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            kids.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            pass
    return kids


def tree(root):
    kids = children_of()
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(kids.get(pid, []))
    return out


def cpu_and_rss(pids, root):
    cpu = 0
    rss = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            # utime, stime; for the root also the time of children that have ended
            cpu += int(fields[11]) + int(fields[12])
            if pid == root:
                cpu += int(fields[13]) + int(fields[14])
            with open(f"/proc/{pid}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        rss += int(line.split()[1])
        except OSError:
            pass
    return cpu, rss


def main():
    args = sys.argv[1:]
    settle, timeout = 3.0, 1800.0
    while args and args[0].startswith("--"):
        if args[0] == "--settle":
            settle = float(args[1])
        elif args[0] == "--timeout":
            timeout = float(args[1])
        args = args[2:]
    name, sep, argv = args[0], args[1], args[2:]
    assert sep == "--", __doc__
    start = time.monotonic()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    last_busy = None
    busy_cpu = 0
    last_cpu = 0
    peak = 0
    window = []  # (time, CPU ticks) of the steps in the last second
    try:
        while True:
            time.sleep(STEP)
            now = time.monotonic()
            if proc.poll() is not None:
                print(f"{name} exited early with {proc.returncode}", file=sys.stderr)
                return 1
            cpu, rss = cpu_and_rss(tree(proc.pid), proc.pid)
            peak = max(peak, rss)
            delta = cpu - last_cpu
            last_cpu = cpu
            window = [(t, d) for t, d in window if now - t < 1.0] + [(now, delta)]
            if delta > 0 and sum(d for _, d in window) / TICK > 0.2:
                last_busy = now
                busy_cpu = cpu
            if last_busy is not None and now - last_busy >= settle:
                break
            if now - start > timeout:
                print(f"{name} still busy after {timeout} s", file=sys.stderr)
                return 1
    finally:
        try:
            os.killpg(proc.pid, signal.SIGTERM)
            proc.wait(10)
        except (OSError, subprocess.TimeoutExpired):
            os.killpg(proc.pid, signal.SIGKILL)
    with open("/proc/loadavg") as f:
        load = " ".join(f.read().split()[:3])
    print(f"{name} first_complete_ms={round((last_busy - start) * 1000)} "
          f"cpu_ms={round(busy_cpu * 1000 / TICK)} peak_rss_kib={peak} load={load}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
