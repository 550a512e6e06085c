"""The battery screen on a simulated laptop: a fake /sys with a battery whose driver offers
charge controls, and the real battery helper (run as root on that fake root, as the battery
tool's own tests run it). A limit of 80 with sailing 5, set on the screen, reaches the helper,
which writes the charge behaviour into the fake sysfs and the policy into battery.conf. A
battery without charge controls has no Battery screen. Screenshots light and dark, at 1x
and 2x."""

import os
import subprocess
import sys
import tempfile
import shutil
import unittest

from tovra_harness import FINISHED_ONBOARDING, App, Home, shared_desktop, wait_screen, wait_until


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


class FakeLaptop:
    """A fake root: sys/class/power_supply with a battery at 85 % on a plugged-in adapter."""

    def __init__(self, controls=True):
        self.root = tempfile.mkdtemp(prefix="tovra-laptop-")
        os.chmod(self.root, 0o755)
        bat = self.file("sys/class/power_supply/BAT0")
        write(f"{bat}/type", "Battery\n")
        write(f"{bat}/present", "1\n")
        write(f"{bat}/status", "Not charging\n")
        write(f"{bat}/capacity", "85\n")
        write(f"{bat}/energy_now", "42500000\n")
        write(f"{bat}/energy_full", "50000000\n")
        write(f"{bat}/cycle_count", "312\n")
        if controls:
            write(f"{bat}/charge_behaviour", "[auto] inhibit-charge force-discharge\n")
        write(self.file("sys/class/power_supply/AC/type"), "Mains\n")
        write(self.file("sys/class/power_supply/AC/online"), "1\n")
        self.helper = None

    def file(self, *parts):
        return os.path.join(self.root, *parts)

    @property
    def socket(self):
        return self.file("run/tovra/battery.sock")

    @property
    def conf(self):
        return self.file("etc/tovra/battery.conf")

    def behaviour(self):
        text = read(self.file("sys/class/power_supply/BAT0/charge_behaviour")).strip()
        if "[" in text:
            return text[text.index("[") + 1:text.index("]")]
        return text

    def start_helper(self):
        program = os.path.join(os.environ["TOVRA_BUILD_DIR"], "bin", "tovra-battery-helper")
        self.helper = subprocess.Popen([program, "--test-root", self.root],
                                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        wait_until(lambda: os.path.exists(self.socket), 20, "the helper's socket")

    def env(self):
        return {"TOVRA_SYSFS_ROOT": self.file("sys"), "TOVRA_BATTERY_SOCKET": self.socket,
                "TOVRA_BATTERY_CONF": self.conf}

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.helper:
            self.helper.kill()
            self.helper.wait()
            self.helper.stdout.close()
        shutil.rmtree(self.root, ignore_errors=True)


@unittest.skipUnless(os.geteuid() == 0, "the battery helper runs as root")
class LimitOnAFakeLaptop:
    appearance, scale, full = "light", 1, False

    def test_a_limit_reaches_the_helper(self):
        shot = f"{self.appearance}-{self.scale}x"
        with FakeLaptop() as laptop, \
                Home(settings={**FINISHED_ONBOARDING, "appearance": self.appearance}) as home:
            laptop.start_helper()
            app = App.start(shared_desktop(), home, args=["tovra://screen/battery"],
                            env=laptop.env(), scale=self.scale)
            try:
                # Charging normally: the drafts (80, sailing 5) can be applied at once.
                app.find("On power adapter, not charging", timeout=60)
                keep = app.find("Keep at 80 %", role="push button", timeout=30)
                self.assertIsNotNone(keep)
                app.find("Charge limit", timeout=10)
                app.screenshot(f"battery-normal-{shot}")
                if not self.full:
                    self.assertEqual(app.terminate(), 0, app.output())
                    return
                app.press("Keep at 80 %", role="push button")
                # The helper keeps an 85 % battery from charging and records the policy.
                wait_until(lambda: laptop.behaviour() == "inhibit-charge", 60,
                           "the helper to stop charging above the limit")
                conf = read(laptop.conf)
                self.assertIn("mode=maintain", conf)
                self.assertIn("limit=80", conf)
                self.assertIn("sail=5", conf)
                app.find("Stop limit", role="push button", timeout=60)
                wait_until(lambda: app.all("Kept at 80 % · On power adapter, not charging"), 30,
                           "the screen to show the kept limit")
                app.screenshot(f"battery-limiting-{shot}")

                # Stop: charging is allowed again.
                app.press("Stop limit", role="push button")
                wait_until(lambda: laptop.behaviour() == "auto", 60,
                           "the helper to let the battery charge again")
                self.assertIn("mode=normal", read(laptop.conf))
                self.assertEqual(app.terminate(), 0, app.output())
            except BaseException:
                print(app.output(), file=sys.stderr)
                if laptop.helper and laptop.helper.poll() is not None:
                    print(laptop.helper.stdout.read().decode(errors="replace"), file=sys.stderr)
                raise


@unittest.skipUnless(os.geteuid() == 0, "the battery helper runs as root")
class BatteryKeyboard(unittest.TestCase):
    """The limit by keyboard alone: Tab reaches the named controls, the arrows move the limit's
    slider (its value read back through the accessibility tree), Return on the focused apply
    button sets that limit, and the keyboard stays in the screen when the bar is rebuilt
    (never on the sidebar's Back); Return on Stop limit lets it charge again."""

    def test_limit_by_keys(self):
        with FakeLaptop() as laptop, Home(settings=FINISHED_ONBOARDING) as home:
            laptop.start_helper()
            app = App.start(shared_desktop(), home, args=["tovra://screen/battery"],
                            env=laptop.env())
            try:
                app.find("Keep at 80 %", role="push button", timeout=60)
                stops = app.tab_stops()
                self.assertFalse([s for s in stops if not s[1]], stops)
                # The arrows move the limit, as a screen reader then reads it; the apply button
                # follows the draft.
                app.tab_to("Charge limit", role="slider")
                app.keys("Right", "Right")
                wait_until(lambda: app.find("Charge limit", role="slider").queryValue()
                           .currentValue == 82, 20, "the limit at 82 % by the arrows")
                app.tab_to("Keep at 82 %", role="push button")
                app.keys("Return")
                wait_until(lambda: laptop.behaviour() == "inhibit-charge", 60,
                           "the helper to stop charging above the limit")
                self.assertIn("limit=82", read(laptop.conf))
                app.find("Stop limit", role="push button", timeout=60)
                wait_until(app.focus_in_screen, 10,
                           f"the keyboard in the screen (on {app.describe_focus()})")
                app.tab_to("Stop limit", role="push button")
                app.keys("Return")
                wait_until(lambda: laptop.behaviour() == "auto", 60,
                           "the helper to let the battery charge again")
                wait_until(app.focus_in_screen, 10,
                           f"the keyboard in the screen (on {app.describe_focus()})")
                self.assertEqual(app.terminate(), 0, app.output())
            except BaseException:
                print(app.output(), file=sys.stderr)
                raise


class BatteryLimitLight(LimitOnAFakeLaptop, unittest.TestCase):
    appearance, scale, full = "light", 1, True


class BatteryLimitDark(LimitOnAFakeLaptop, unittest.TestCase):
    appearance, scale = "dark", 1


class BatteryLimitLight2x(LimitOnAFakeLaptop, unittest.TestCase):
    appearance, scale = "light", 2


class BatteryLimitDark2x(LimitOnAFakeLaptop, unittest.TestCase):
    appearance, scale = "dark", 2


class BatteryWithoutControls(unittest.TestCase):
    """A battery whose driver has no charge controls: the window offers no Battery screen, in
    the sidebar or by link (the link leaves the window where it opens), light and dark."""

    def test_no_battery_screen(self):
        for appearance in ("light", "dark"):
            with FakeLaptop(controls=False) as laptop, \
                    Home(settings={**FINISHED_ONBOARDING, "appearance": appearance}) as home:
                app = App.start(shared_desktop(), home, args=["tovra://screen/battery"],
                                env=laptop.env())
                try:
                    # The sidebar is there with its screens, Health among them, but no Battery.
                    app.find("Health", role="push button", timeout=60)
                    self.assertEqual([n for n in app.all(name="Battery")
                                      if n.getRoleName() == "push button"], [])
                    wait_screen(app, "Smart Scan")
                    app.screenshot(f"battery-not-offered-{appearance}-1x")
                    self.assertEqual(app.terminate(), 0, app.output())
                except BaseException:
                    print(app.output(), file=sys.stderr)
                    raise


if __name__ == "__main__":
    unittest.main()
