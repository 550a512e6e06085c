"""The Optimize screen over the real engine on a fake home that has three things to mend: a
launcher of a program that is gone, recent files naming a missing file and search-index
settings naming a missing folder. The window checks, the user protects the search-index task
through its info button, keeps only the other two picked and runs them; the two are mended on
disk, the protected one never runs and stays on the protect list. Screenshots light and dark,
at 1x and 2x."""

import os
import subprocess
import unittest

from tovra_harness import FINISHED_ONBOARDING, App, Home, shared_desktop, wait_until

LAUNCHERS = "Remove launchers of programs that are gone"
RECENT = "Repair recent files and bookmarks"
SEARCH = "Tidy the search index settings"


def put(home, rel, text):
    path = home.file(rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    return path


def fake_home(home):
    put(home, ".local/share/applications/gone.desktop",
        "[Desktop Entry]\nName=Gone\nExec=/nonexistent/gone-program %U\n")
    put(home, "kept.txt", "x")
    put(home, ".local/share/recently-used.xbel",
        '<?xml version="1.0" encoding="UTF-8"?>\n<xbel version="1.0">\n'
        f'  <bookmark href="file://{home.file("kept.txt")}" added="x"/>\n'
        f'  <bookmark href="file://{home.file("gone file.txt")}" added="x"/>\n'
        "</xbel>\n")
    os.makedirs(home.file("Music"), exist_ok=True)
    return put(home, ".config/baloofilerc",
               "[General]\nfolders[$e]=$HOME/Music/,$HOME/Gone/\n")


def visible_windows(app):
    """The X ids of the app's mapped windows: its main window and any pop-up."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.proc.pid)],
                           env=app.desktop._environ(), capture_output=True, text=True)
    return found.stdout.split()


def popover_keys(app, *combos):
    """Keys to the window that has them now, an open popover: `App.keys` would first bring the
    main window forward and take them from it."""
    app.desktop.run(["xdotool", "key", "--clearmodifiers", "--delay", "40", *combos])


def task_boxes(app):
    """The check boxes of the task rows: each row has one beside its info button."""
    buttons = app.all(role="push button")
    infos = {b.name[len("About "):] for b in buttons if (b.name or "").startswith("About ")}
    return [b for b in buttons if b.name in infos]


class OptimizeCheckProtectRun:
    appearance, scale = "light", 1

    def test_checks_protects_one_task_and_runs_two(self):
        shot = f"{self.appearance}-{self.scale}x"
        with Home(settings={**FINISHED_ONBOARDING, "appearance": self.appearance}) as home:
            baloo = fake_home(home)
            baloo_before = home.read(".config/baloofilerc")
            os.makedirs(home.file("sys"), exist_ok=True)
            app = App.start(shared_desktop(), home, args=["tovra://screen/optimize"],
                            env={"TOVRA_SYSFS_ROOT": home.file("sys"),
                                 "TOVRA_SIM_FDA": "denied"},
                            scale=self.scale)
            try:
                # The check delivers: the three tasks are recommended and picked.
                for title in (LAUNCHERS, RECENT, SEARCH):
                    box = app.find(title, role="push button", timeout=60)
                    wait_until(lambda b=box: app.is_checked(b), 20, f"{title} picked")
                app.screenshot(f"optimize-ready-{shot}")

                # Protect the search-index task from its info button. The popover's texts and
                # its "Never Run" button are in the accessibility tree; the button has the
                # keyboard focus, so Space presses it.
                before = len(visible_windows(app))
                app.press(f"About {SEARCH}", role="push button")
                wait_until(lambda: len(visible_windows(app)) > before, 20, "the popover")
                app.find(SEARCH, role="label", timeout=20)
                app.find("Never Run", role="push button", timeout=20)
                app.screenshot(f"optimize-info-{shot}", settle=0.8)
                popover_keys(app, "space")
                protect = home.file(".local/share/tovra/protect/optimize.list")
                wait_until(lambda: os.path.exists(protect), 20, "the protect list")
                self.assertEqual(home.read(".local/share/tovra/protect/optimize.list"),
                                 "# Tovra Optimization Whitelist - These checks will be skipped "
                                 "during optimization\nspotlight_orphan_rules_cleanup\n")
                wait_until(lambda: not app.is_checked(app.find(SEARCH, role="push button")), 20,
                           "the protected task left out of the pick")

                # Only the two tasks stay picked: nothing else of this machine is run.
                for box in task_boxes(app):
                    if box.name not in (LAUNCHERS, RECENT) and app.is_checked(box):
                        app.press(box)
                wait_until(lambda: sorted(b.name for b in task_boxes(app)
                                          if app.is_checked(b)) == sorted([LAUNCHERS, RECENT]),
                           20, "exactly the two tasks picked")
                app.press("Run 2 Tasks", role="push button")
                wait_until(lambda: any(n.startswith("2 tasks done") for n in app.names("label")),
                           60, "the done line")
                app.screenshot(f"optimize-done-{shot}")

                self.assertFalse(os.path.exists(
                    home.file(".local/share/applications/gone.desktop")))
                self.assertTrue(os.path.exists(
                    home.file(".local/share/Trash/files/gone.desktop")))
                recent = home.read(".local/share/recently-used.xbel")
                self.assertIn("kept.txt", recent)
                self.assertNotIn("gone file", recent)
                self.assertNotIn("gone%20file", recent)
                with open(baloo) as f:
                    self.assertEqual(f.read(), baloo_before, "the protected task never ran")
                self.assertIn("spotlight_orphan_rules_cleanup",
                              home.read(".local/share/tovra/protect/optimize.list"))
            except Exception:
                print(app.output())
                raise
            self.assertEqual(app.terminate(), 0, app.output())


class OptimizeKeyboard(unittest.TestCase):
    """By keyboard alone: every Tab stop is named; a task's info opens by Return on its button
    and closes by Escape; Tab and Space leave one task out of the pick (read back through the
    accessibility tree) and Return, with the focus still on a box, runs the other two."""

    def test_pick_and_run_by_keys(self):
        with Home(settings=FINISHED_ONBOARDING) as home:
            fake_home(home)
            baloo_before = home.read(".config/baloofilerc")
            os.makedirs(home.file("sys"), exist_ok=True)
            app = App.start(shared_desktop(), home, args=["tovra://screen/optimize"],
                            env={"TOVRA_SYSFS_ROOT": home.file("sys"),
                                 "TOVRA_SIM_FDA": "denied"})
            try:
                for title in (LAUNCHERS, RECENT, SEARCH):
                    box = app.find(title, role="push button", timeout=60)
                    wait_until(lambda b=box: app.is_checked(b), 20, f"{title} picked")
                stops = app.tab_stops()
                self.assertFalse([s for s in stops if not s[1]], stops)

                windows = len(visible_windows(app))
                app.tab_to(f"About {SEARCH}", role="push button")
                app.keys("Return")
                wait_until(lambda: len(visible_windows(app)) > windows, 20, "the popover")
                app.find("Never Run", role="push button", timeout=20)
                popover_keys(app, "Escape")
                wait_until(lambda: len(visible_windows(app)) == windows, 20, "the popover gone")
                self.assertFalse(os.path.exists(
                    home.file(".local/share/tovra/protect/optimize.list")))

                last = None
                for box in task_boxes(app):
                    if box.name not in (LAUNCHERS, RECENT) and app.is_checked(box):
                        app.tab_to(box.name, role="push button")
                        app.keys("space")
                        wait_until(lambda b=box.name: not app.is_checked(
                            app.find(b, role="push button")), 10, f"{box.name} left out")
                        last = box.name
                self.assertIsNotNone(last, "no task to leave out")
                wait_until(lambda: sorted(b.name for b in task_boxes(app)
                                          if app.is_checked(b)) == sorted([LAUNCHERS, RECENT]),
                           20, "exactly the two tasks picked")
                app.find("Run 2 Tasks", role="push button", timeout=20)
                # Return from the list, still on the box just left out, is the Run default.
                app.wait_focus(last, role="push button")
                app.screenshot("optimize-keyboard-picked")
                app.keys("Return")
                wait_until(lambda: any(n.startswith("2 tasks done") for n in app.names("label")),
                           60, "the done line")
                self.assertFalse(os.path.exists(
                    home.file(".local/share/applications/gone.desktop")))
                self.assertNotIn("gone file", home.read(".local/share/recently-used.xbel"))
                self.assertEqual(home.read(".config/baloofilerc"), baloo_before)
            except Exception:
                print(app.output())
                raise
            self.assertEqual(app.terminate(), 0, app.output())


class OptimizeLight(OptimizeCheckProtectRun, unittest.TestCase):
    appearance, scale = "light", 1


class OptimizeDark(OptimizeCheckProtectRun, unittest.TestCase):
    appearance, scale = "dark", 1


class OptimizeLight2x(OptimizeCheckProtectRun, unittest.TestCase):
    appearance, scale = "light", 2


class OptimizeDark2x(OptimizeCheckProtectRun, unittest.TestCase):
    appearance, scale = "dark", 2


if __name__ == "__main__":
    unittest.main()
