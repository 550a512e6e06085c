"""The History screen after real cleans: the engine scans and cleans a fake home twice as the
app does (dry run to a plan, then the apply of that plan), and the window lists both cleans,
opens one run's entries, finds the run by a path it removed and exports the CSV that lands on
disk. Screenshots light and dark, at 1x and 2x.

Then a privacy removal made in the window, whose only change is rows cleared from a browser's
history database: its History row tells the file edited and the entries cleared, as many as
the Privacy screen offered to clear."""

import json
import os
import re
import shutil
import sqlite3
import subprocess
import unittest

from tovra_harness import FINISHED_ONBOARDING, App, Home, shared_desktop, wait_until
from window_privacy import PROFILE, plant as plant_firefox


def engine(home, *args):
    """The engine's own script, started as the app starts it."""
    env = dict(os.environ)
    env.update(home.env())
    env.update({"TOVRA_BUNDLED": "1", "NO_COLOR": "1"})
    env.pop("TOVRA_EVENTS", None)
    for key in ("TOVRA_CONFIG_DIR", "TOVRA_CACHE_DIR", "TOVRA_LOG_DIR"):
        env.pop(key, None)
    tovra = os.path.join(App.engine_dir(), "tovra")
    return subprocess.run(["/bin/bash", tovra, *args], env=env, cwd=home.path,
                          capture_output=True, text=True, timeout=120)


RUN_ROW = re.compile(r"^Clean \d{1,2}:\d{2}")


def mapped_windows(app):
    """The X ids of the app's mapped windows: its main window and any pop-up menu."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.proc.pid)],
                           env=app.desktop._environ(), capture_output=True, text=True)
    return set(found.stdout.split())


def run_rows(app):
    """The run rows of the list ("Clean 10:02"), newest first; chips and the sidebar aside."""
    return app.all(lambda name: RUN_ROW.match(name), "push button")


def clean_once(test, home, plans, name, size):
    """One cache folder to clean, its dry run, then the apply of every group the plan lists."""
    folder = home.file(".cache", name)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "data.bin"), "wb") as f:
        f.write(b"c" * size)
    plan = os.path.join(plans, "clean.json")
    dry = engine(home, "clean", "--events", "--dry-run", "--plan-out", plan)
    test.assertEqual(dry.returncode, 0, dry.stderr)
    selected = os.path.join(plans, "clean-selected.json")
    shutil.copyfile(plan, selected)
    with open(selected) as f:
        test.assertTrue(any(name in (s.get("path") or "") for s in json.load(f)["selected"]))
    apply = engine(home, "clean", "--events", "--apply-plan", selected)
    test.assertEqual(apply.returncode, 0, apply.stderr)
    test.assertFalse(os.path.exists(os.path.join(folder, "data.bin")))
    return folder


class HistoryAfterCleans:
    appearance, scale = "light", 1

    def test_lists_both_cleans_opens_one_finds_it_by_path_and_exports(self):
        shot = f"{self.appearance}-{self.scale}x"
        with Home(settings={**FINISHED_ONBOARDING, "appearance": self.appearance}) as home:
            plans = home.file("plans")
            os.makedirs(plans)
            first = clean_once(self, home, plans, "firstapp", 300_000)
            clean_once(self, home, plans, "secondapp", 700_000)

            os.makedirs(home.file("sys"), exist_ok=True)
            app = App.start(shared_desktop(), home, args=["tovra://screen/history"],
                            env={"TOVRA_SYSFS_ROOT": home.file("sys"), "TOVRA_SIM_FDA": "denied"},
                            scale=self.scale)
            wait_until(lambda: len(run_rows(app)) == 2, 20,
                       "exactly the two cleans (dry runs are not runs of their own)")
            app.screenshot(f"history-list-{shot}")

            # The older run (listed second) holds the first folder's file.
            older = run_rows(app)[1]
            app.press(older)
            app.find("Entries of this run", timeout=20)
            app.screenshot(f"history-details-{shot}")

            # Focus through the accessibility tree: a pointer click misses at 2x scale.
            app.find("Search history", role="text").queryComponent().grabFocus()
            app.type_text(os.path.join(first, "data"))
            wait_until(lambda: len(run_rows(app)) == 1, 20, "only the run that removed the path")
            app.screenshot(f"history-search-{shot}")

            out = home.file("export.csv")
            # The export menu pops up from the footer; its second item is the CSV. The keys go
            # to the open menu as they are: activating the window again would close it.
            app.activate()
            before = mapped_windows(app)
            app.press("Export", role="push button")
            wait_until(lambda: mapped_windows(app) - before, 20, "the export menu to open")
            app.desktop.run(["xdotool", "key", "--delay", "80", "Down", "Down", "Return"])
            app.find("Export", role="dialog")
            app.keys("ctrl+a")
            app.type_text(out)
            app.keys("Return")
            wait_until(lambda: os.path.exists(out), 20, "the exported file")
            with open(out, newline="") as f:
                text = f.read()
            lines = text.split("\r\n")
            self.assertTrue(lines[0].startswith("started_at,ended_at,command,"), lines[0])
            self.assertEqual(len(lines[0].split(",")), 17)
            self.assertEqual([l.split(",")[2] for l in lines[1:] if l], ["clean", "clean"],
                             "every loaded run, whatever the search")
            self.assertEqual(app.terminate(), 0, app.output())


def run_ends(home):
    """The closing lines of the engine's operations log, wherever the fake home keeps it."""
    ends = ""
    for folder, _, names in os.walk(home.path):
        if "operations.log" in names:
            with open(os.path.join(folder, "operations.log")) as f:
                ends += "".join(l for l in f if "session ended" in l)
    return ends


def count_places(path):
    db = sqlite3.connect(path)
    try:
        return db.execute("select count(*) from moz_places").fetchone()[0]
    finally:
        db.close()


class HistoryAfterPrivacy(unittest.TestCase):
    def test_an_edit_only_removal_shows_its_item_and_entries(self):
        with Home(settings={**FINISHED_ONBOARDING, "appearance": "light"}) as home:
            plant_firefox(home)
            # No program counts as the open browser: other tests on this desktop run one.
            app = App.start(shared_desktop(), home, args=["tovra://screen/privacy"],
                            env={"TOVRA_SIM_FDA": "granted", "TOVRA_TEST_MODE": "1",
                                 "TOVRA_PRIVACY_RUNNING": ""})
            app.press("Scan", role="push button", timeout=60)
            remove = wait_until(
                lambda: next(iter(app.all("Remove…", "push button")), None), 120,
                f"the results ({app.output()[-2000:]})")
            places = home.file(PROFILE, "places.sqlite")
            before = count_places(places)
            app.press(remove)
            app.press(app.find("Remove now", role="push button", timeout=30))
            wait_until(lambda: count_places(places) < before, 120,
                       f"the history cleared ({app.output()[-2000:]})")
            wait_until(lambda: "privacy run=" in run_ends(home), 60, "the run's closing line")
            self.assertEqual(app.terminate(), 0, app.output())
            # The pages not bookmarked are the entries the History option clears.
            cleared = before - count_places(places)
            self.assertEqual(cleared, 2)

            os.makedirs(home.file("sys"), exist_ok=True)
            app = App.start(shared_desktop(), home, args=["tovra://screen/history"],
                            env={"TOVRA_SYSFS_ROOT": home.file("sys")})
            wait_until(lambda: any(re.match(r"^Privacy \d{1,2}:\d{2}", n.name or "")
                                   for n in app.all(role="push button")),
                       30, "the privacy run's row")
            want = f"1 item · {cleared} entries cleared"
            wait_until(lambda: app.all(want, role="label"), 20,
                       f"{want!r} among {[n.name for n in app.all(role='label')]}")
            self.assertFalse(app.all("Nothing changed", role="label"))
            app.screenshot("history-privacy-light-1x")
            self.assertEqual(app.terminate(), 0, app.output())


class HistoryKeyboard(unittest.TestCase):
    """The list by keyboard alone: the filter chips are a named Tab stop whose arrows filter,
    Space on a run opens it and the keyboard stays in the screen (not the sidebar's Back)."""

    def test_filter_and_open_a_run_by_keys(self):
        with Home(settings=FINISHED_ONBOARDING) as home:
            plans = home.file("plans")
            os.makedirs(plans)
            clean_once(self, home, plans, "firstapp", 300_000)
            os.makedirs(home.file("sys"), exist_ok=True)
            app = App.start(shared_desktop(), home, args=["tovra://screen/history"],
                            env={"TOVRA_SYSFS_ROOT": home.file("sys"), "TOVRA_SIM_FDA": "denied"})
            wait_until(lambda: len(run_rows(app)) == 1, 30, "the clean")
            stops = app.tab_stops()
            self.assertFalse([s for s in stops if not s[1]], stops)
            self.assertIn("Commands", [s[1] for s in stops], stops)

            # The chips: Right picks the next filter (the cleans), Left comes back to all.
            import pyatspi

            def selected_chip():
                return [n.name for n in app.all(role="push button")
                        if n.getState().contains(pyatspi.STATE_SELECTED)]
            self.assertTrue(selected_chip()[0].startswith("All"), selected_chip())
            app.tab_to("Commands")
            app.keys("Right")
            wait_until(lambda: selected_chip() and not selected_chip()[0].startswith("All"), 20,
                       f"the next filter chosen ({selected_chip()})")
            app.keys("Left")
            wait_until(lambda: selected_chip() and selected_chip()[0].startswith("All"), 20,
                       f"all runs again ({selected_chip()})")
            self.assertEqual(len(run_rows(app)), 1)

            row = run_rows(app)[0]
            app.tab_to(row.name, role="push button")
            app.keys("space")
            app.find("Entries of this run", timeout=20)
            wait_until(app.focus_in_screen, 10,
                       f"the keyboard in the screen (on {app.describe_focus()})")
            self.assertEqual(app.terminate(), 0, app.output())


class HistoryLight(HistoryAfterCleans, unittest.TestCase):
    appearance, scale = "light", 1


class HistoryDark(HistoryAfterCleans, unittest.TestCase):
    appearance, scale = "dark", 1


class HistoryLight2x(HistoryAfterCleans, unittest.TestCase):
    appearance, scale = "light", 2


class HistoryDark2x(HistoryAfterCleans, unittest.TestCase):
    appearance, scale = "dark", 2


if __name__ == "__main__":
    unittest.main()
