#!/usr/bin/env python3
"""tovra-menu on a private X display with a session bus and a stand-in panel (the window tests'
StatusNotifierWatcher): the popover's time from a click on the item to its first painted frame
(median and worst of --clicks), the agent's memory (PSS) after that, and its CPU over --idle
seconds with the popover closed and the chosen reading (one status sample a minute that collects
that reading's figure alone; none: no samples), beside gnome-system-monitor minimised over the
same seconds when it is installed.
Both programs are measured alike: clock ticks (user + system, from /proc/<pid>/stat) of the
process and of the children it started and reaped (the agent's one-shot status samples run the
engine, work the agent causes, so they count in its figure), and wake-ups of the main thread
(its context switches, from /proc/<pid>/status). Then one sample's processes are run on their
own and timed to the microsecond (a tick is 10 ms). Goals: first frame under 100 ms, PSS under
40 MB, idle CPU under 0.05 % of a core and below the monitor's.

  bench/menu-agent.py [--build build/release] [--idle 600] [--clicks 10] [--engine DIR]
                      [--reading none|health|cpu|memory|disk|temperature]"""
import argparse
import os
import re
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TICK = os.sysconf("SC_CLK_TCK")
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "app", "host", "tests", "harness"))
from tovra_harness import Desktop  # noqa: E402


def cpu_ticks(pid):
    """(own user+system, reaped children's user+system) in clock ticks."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12]), int(fields[13]) + int(fields[14])


def wakeups(pid):
    """Context switches of the main thread so far: each is the loop going to sleep and being
    woken (or put off the core). Helper threads that come and go are seen in the ticks only."""
    total = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                total += int(line.split()[1])
    return total


def pss_kib(pid):
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Pss:"):
                return int(line.split()[1])
    return 0


def wait_for(predicate, timeout, what):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.02)
    sys.exit(f"menu-agent: timed out waiting for {what}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.environ.get("TOVRA_BUILD", "build/release"))
    parser.add_argument("--idle", type=float, default=600)
    parser.add_argument("--clicks", type=int, default=10)
    parser.add_argument("--engine", help="engine folder (default: the build's)")
    parser.add_argument("--reading", default="cpu",
                        choices=["none", "health", "cpu", "memory", "disk", "temperature"],
                        help="the panel's reading while idle (none: no status samples)")
    args = parser.parse_args()
    build = os.path.abspath(os.path.join(ROOT, args.build))
    agent_bin = os.path.join(build, "bin", "tovra-menu")
    if not os.access(agent_bin, os.X_OK):
        sys.exit(f"menu-agent: build {agent_bin} first")

    procs, closers = [], []
    home = tempfile.mkdtemp(prefix="tovra-menu-bench-")
    env = dict(os.environ)
    try:
        # The window tests' private desktop: X display, session and accessibility buses, openbox.
        desktop = Desktop().__enter__()
        closers.append(desktop.close)
        env.update(desktop.env)
        items = os.path.join(home, "items")
        open(items, "w").close()
        watcher = subprocess.Popen(["/usr/bin/python3", os.path.join(ROOT, "app/menu/tests/"
                                                                      "fake_watcher.py"), items],
                                   env=env, stdout=subprocess.PIPE, text=True)
        procs.append(watcher)
        watcher.stdout.readline()

        config = os.path.join(home, ".config")
        os.makedirs(config)
        with open(os.path.join(config, "app.corvane.tovra.menu.ini"), "w") as f:
            f.write(f"[General]\nmenuBarText={args.reading}\n")
        agent_env = dict(env, HOME=home, XDG_CONFIG_HOME=config, QT_QPA_PLATFORM="xcb",
                         TOVRA_ENGINE_DIR=args.engine or os.path.join(build, "share", "tovra",
                                                                      "engine"),
                         QT_LOGGING_RULES="app.corvane.tovra.menu.popover.info=true")
        log = os.path.join(home, "agent.log")
        with open(log, "w") as out:
            agent = subprocess.Popen([agent_bin], env=agent_env, stdout=out,
                                     stderr=subprocess.STDOUT)
        procs.append(agent)
        item = wait_for(lambda: open(items).read().split(), 30, "the item")[-1]

        import dbus
        conn = dbus.bus.BusConnection(env["DBUS_SESSION_BUS_ADDRESS"])
        sni = conn.get_object(item, "/StatusNotifierItem")

        def frames():
            with open(log) as f:
                return [float(m) for m in re.findall(r"popover first frame ([0-9.]+) ms",
                                                     f.read())]
        times = []
        for _ in range(args.clicks):
            seen = len(frames())
            sni.Activate(dbus.Int32(200), dbus.Int32(20),
                         dbus_interface="org.kde.StatusNotifierItem")
            times.append(wait_for(lambda: frames()[seen:], 30, "the popover's frame")[0])
            time.sleep(1.0)  # a reading or two arrives and is drawn
            sni.Activate(dbus.Int32(200), dbus.Int32(20),
                         dbus_interface="org.kde.StatusNotifierItem")
            time.sleep(0.5)
        time.sleep(3)
        if agent.poll() is not None:
            sys.exit(f"menu-agent: the agent ended with {agent.returncode}:\n" + open(log).read())
        pss = pss_kib(agent.pid)

        monitor = None
        if shutil.which("gnome-system-monitor"):
            monitor = subprocess.Popen(["gnome-system-monitor"], env=dict(env, HOME=home),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            procs.append(monitor)
            ids = wait_for(lambda: subprocess.run(
                ["xdotool", "search", "--onlyvisible", "--pid", str(monitor.pid)], env=env,
                capture_output=True, text=True).stdout.split(), 60, "the monitor's window")
            subprocess.run(["xdotool", "windowminimize", ids[-1]], env=env, check=True)
            time.sleep(5)

        with open("/proc/loadavg") as f:
            load0 = f.read().split()[0]
        start = time.monotonic()
        own0, kids0 = cpu_ticks(agent.pid)
        woke0 = wakeups(agent.pid)
        monown0, monkids0 = cpu_ticks(monitor.pid) if monitor else (0, 0)
        monwoke0 = wakeups(monitor.pid) if monitor else 0
        time.sleep(args.idle)
        own1, kids1 = cpu_ticks(agent.pid)
        woke1 = wakeups(agent.pid)
        monown1, monkids1 = cpu_ticks(monitor.pid) if monitor else (0, 0)
        monwoke1 = wakeups(monitor.pid) if monitor else 0
        wall = time.monotonic() - start

        def share(ticks):
            return 100.0 * ticks / TICK / wall
        with open("/proc/loadavg") as f:
            load = f.read().split()[0]
        print(f"popover first frame: median {statistics.median(times):.1f} ms, "
              f"worst {max(times):.1f} ms over {len(times)} clicks")
        print(f"agent PSS: {pss / 1024:.1f} MB")
        # The status samples are work the agent causes: they count in its figure.
        own, kids = own1 - own0, kids1 - kids0
        print(f"agent idle CPU over {wall:.0f} s, reading {args.reading}: "
              f"{share(own + kids):.4f} % of a core ({own + kids} ticks of {TICK} a second: "
              f"{own} its own, {kids} the status samples it ran; "
              f"{woke1 - woke0} main-thread wake-ups)")
        if monitor:
            mown, mkids = monown1 - monown0, monkids1 - monkids0
            print(f"gnome-system-monitor minimised: {share(mown + mkids):.4f} % of a core "
                  f"({mown + mkids} ticks: {mown} its own, {mkids} its children; "
                  f"{monwoke1 - monwoke0} main-thread wake-ups)")
        else:
            print("gnome-system-monitor is not installed (scripts/install-deps --bench)")
        if args.reading != "none":
            # The clock ticks above count whole ticks; one sample's processes, timed to the
            # microsecond: the entry script, the engine and the status tool, as the agent runs them.
            script = os.path.join(agent_env["TOVRA_ENGINE_DIR"], "tovra")
            sample_env = dict(agent_env, NO_COLOR="1", TOVRA_BUNDLED="1",
                              TOVRA_STATUS_READING=args.reading)
            sample_env.pop("TOVRA_EVENTS", None)
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            runs = 20
            for _ in range(runs):
                subprocess.run(["/bin/bash", script, "status", "--json"], env=sample_env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            cost = ((after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)) / runs
            print(f"one status sample ({args.reading}): {cost * 1000:.2f} ms of processor time "
                  f"(mean of {runs}); once a minute that is {cost / 60 * 100:.4f} % of a core")
        print(f"load average at the start of the idle time: {load0}, at the end: {load}")
    finally:
        for proc in reversed(procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
        for close in closers:
            close()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
