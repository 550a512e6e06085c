"""The health screen on this machine with the real `tovra status --watch`: the processor figure
moves and climbs while the test keeps every core busy, the tabs switch, and when the status
tool dies the last reading stays under a stale notice whose Retry starts a new watch.
Screenshots light and dark, at 1x and 2x."""

import os
import re
import signal
import subprocess
import sys
import unittest

from tovra_harness import FINISHED_ONBOARDING, App, Home, shared_desktop, wait_until

CPU_CARD = re.compile(r"^CPU, (\d+)%$")
READ_ONLY = "Readings only: Tovra never changes fan speeds or power settings."
NO_SENSOR = "No sensor could be read"


def sensors_shown(app):
    """The sensors tab's content: its sections, the card of a machine without sensors, or the
    card of a reader that stopped."""
    return (app.all(READ_ONLY) or app.all(lambda n: n.startswith(NO_SENSOR))
            or app.all("Sensors unavailable"))


def cpu_figure(app):
    """The processor card's figure in percent, or None while there is no card."""
    for node in app.all():
        m = CPU_CARD.match(node.name or "")
        if m:
            return int(m.group(1))
    return None


def idle_jiffies(cpus):
    """(idle, total) clock ticks of these processors since boot, from /proc/stat; idle counts
    the time waiting on input and output too."""
    idle = total = 0
    with open("/proc/stat") as f:
        for line in f:
            name, *fields = line.split()
            if name.startswith("cpu") and name[3:].isdigit() and int(name[3:]) in cpus:
                ticks = [int(x) for x in fields[:8]]
                idle += ticks[3] + ticks[4]
                total += sum(ticks)
    return idle, total


def descendants(pid):
    """Every process below `pid`, from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            out.append(child)
            todo.append(child)
    return out


def status_tools(app):
    """The app's status sampler processes (the engine's `tovra-status`)."""
    found = []
    for pid in descendants(app.proc.pid):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                argv = f.read().split(b"\0")
        except OSError:
            continue
        if argv and os.path.basename(argv[0]) == b"tovra-status":
            found.append(pid)
    return found


class HealthOnThisMachine:
    appearance, scale, full = "light", 1, False

    def start(self, home):
        return App.start(shared_desktop(), home, args=["tovra://screen/health"],
                         env={"TOVRA_HEALTH_INTERVAL": "1"}, scale=self.scale)

    def test_live_readings_tabs_and_a_stale_watch(self):
        shot = f"{self.appearance}-{self.scale}x"
        with Home(settings={**FINISHED_ONBOARDING, "appearance": self.appearance}) as home:
            app = self.start(home)
            try:
                wait_until(lambda: cpu_figure(app) is not None, 30,
                           "the processor card after the first reading")
                cpus = os.sched_getaffinity(0)
                before = idle_jiffies(cpus)
                app.find("System Monitor", role="push button")
                app.screenshot(f"health-overview-{shot}")
                if not self.full:
                    app.press("Processes")
                    app.find("By CPU", timeout=20)
                    app.screenshot(f"health-processes-{shot}")
                    self.assertEqual(app.terminate(), 0, app.output())
                    return

                # The cores this test may use, busy: the figure moves and climbs. The figure is
                # machine-wide, so the climb asked for is half of what those cores can add: their
                # share of the machine (a run pinned to 2 of 8 cores adds at most 25 points)
                # times the part of their time they spent idle since the first reading. Cores
                # that other work keeps busy already have nothing to add, and a machine that is
                # busy already needs no climb past 60.
                baseline = cpu_figure(app)
                seen = {baseline}
                idle, total = (now - then for now, then in zip(idle_jiffies(cpus), before))
                spare = idle / total if total > 0 else (100 - baseline) / 100
                usable = len(cpus)
                share = 100 * usable / (os.cpu_count() or usable)
                target = min(60, baseline + int(share * spare / 2))
                burners = [subprocess.Popen([sys.executable, "-c", "while True: pass"])
                           for _ in range(usable)]
                try:
                    def busy():
                        v = cpu_figure(app)
                        if v is not None:
                            seen.add(v)
                        return v is not None and v >= target and len(seen) >= 2
                    wait_until(busy, 40, f"the processor figure to climb to {target:.0f} % "
                               f"from {baseline} % while {usable} cores burn")
                finally:
                    for b in burners:
                        b.kill()
                        b.wait()
                self.assertGreaterEqual(len(seen), 2, seen)

                app.press("Processes")
                app.find("By CPU", timeout=20)
                app.press("Sensors")
                wait_until(lambda: sensors_shown(app), 30, "the sensors tab's content")
                app.screenshot(f"health-sensors-{shot}")
                app.press("Overview")
                wait_until(lambda: cpu_figure(app) is not None, 20, "the overview again")

                # The status tool dies: the reading stays, marked stale, with a Retry.
                wait_until(lambda: status_tools(app), 20, "the app's status tool")
                for pid in status_tools(app):
                    os.kill(pid, signal.SIGKILL)
                app.find("Live readings stopped", timeout=20)
                self.assertIsNotNone(cpu_figure(app), "the last reading stays on screen")
                app.screenshot(f"health-stale-{shot}")
                app.press("Retry")
                app.gone("Live readings stopped", timeout=30)
                wait_until(lambda: status_tools(app), 20, "a new status tool")
                self.assertEqual(app.terminate(), 0, app.output())
            except BaseException:
                print(app.output(), file=sys.stderr)
                raise


def selected(app, name):
    import pyatspi

    return app.find(name, role="push button").getState().contains(pyatspi.STATE_SELECTED)


class HealthKeyboard(unittest.TestCase):
    """By keyboard alone: every Tab stop is named, Tab reaches the tabs, Space and Return pick
    one (its selected state read back through the accessibility tree) and the keyboard stays
    on the tab it picked."""

    def test_tabs_by_keys(self):
        with Home(settings=FINISHED_ONBOARDING) as home:
            app = App.start(shared_desktop(), home, args=["tovra://screen/health"],
                            env={"TOVRA_HEALTH_INTERVAL": "1"})
            try:
                wait_until(lambda: cpu_figure(app) is not None, 30, "the first reading")
                stops = app.tab_stops()
                self.assertFalse([s for s in stops if not s[1]], stops)
                self.assertTrue(selected(app, "Overview"))

                app.tab_to("Processes", role="push button")
                app.keys("space")
                app.find("By CPU", timeout=20)
                wait_until(lambda: selected(app, "Processes"), 10, "Processes selected")
                self.assertFalse(selected(app, "Overview"))
                app.wait_focus("Processes", role="push button")
                app.screenshot("health-keyboard-processes")

                app.tab_to("Sensors", role="push button")
                app.keys("Return")
                wait_until(lambda: sensors_shown(app), 30, "the sensors tab's content")
                wait_until(lambda: selected(app, "Sensors"), 10, "Sensors selected")
                app.wait_focus("Sensors", role="push button")

                app.tab_to("Overview", role="push button", key="shift+Tab")
                app.keys("Return")
                wait_until(lambda: cpu_figure(app) is not None, 20, "the overview again")
                wait_until(lambda: selected(app, "Overview"), 10, "Overview selected")
                self.assertEqual(app.terminate(), 0, app.output())
            except BaseException:
                print(app.output(), file=sys.stderr)
                raise


class HealthWithoutSensors(unittest.TestCase):
    """A machine whose kernel lists no sensor (a /sys without hwmon): the sensors tab says that
    no sensor could be read instead of a blank page, light and dark."""

    def test_the_sensors_tab_says_no_sensor_could_be_read(self):
        for appearance in ("light", "dark"):
            with Home(settings={**FINISHED_ONBOARDING, "appearance": appearance}) as home:
                os.makedirs(home.file("sys"))
                app = App.start(shared_desktop(), home, args=["tovra://screen/health"],
                                env={"TOVRA_HEALTH_INTERVAL": "1",
                                     "TOVRA_SYSFS_ROOT": home.file("sys")})
                try:
                    app.press("Sensors", role="push button")
                    app.find(lambda n: n.startswith(NO_SENSOR), timeout=30)
                    self.assertEqual(app.all("Sensors unavailable"), [])
                    self.assertEqual(app.all(READ_ONLY), [])
                    app.screenshot(f"health-sensors-none-{appearance}")
                    self.assertEqual(app.terminate(), 0, app.output())
                except BaseException:
                    print(app.output(), file=sys.stderr)
                    raise


class HealthLight(HealthOnThisMachine, unittest.TestCase):
    appearance, scale, full = "light", 1, True


class HealthDark(HealthOnThisMachine, unittest.TestCase):
    appearance, scale = "dark", 1


class HealthLight2x(HealthOnThisMachine, unittest.TestCase):
    appearance, scale = "light", 2


class HealthDark2x(HealthOnThisMachine, unittest.TestCase):
    appearance, scale = "dark", 2


if __name__ == "__main__":
    unittest.main()
