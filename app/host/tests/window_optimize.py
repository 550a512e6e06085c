"""The Optimize screen over the real engine on a fake home that has three things to mend: a
launcher of a program that is gone, recent files naming a missing file and search-index
settings naming a missing folder. The window checks, the user protects the search-index task
through its info button, keeps only the other two picked and runs them; the two are mended on
disk, the protected one never runs and stays on the protect list. Screenshots light and dark,
at 1x and 2x."""

import os
import unittest

from tovra_harness import FINISHED_ONBOARDING, App, Home, shared_desktop, wait_until

LAUNCHERS = "Remove launchers of programs that are gone"
RECENT = "Repair recent files and bookmarks"
SEARCH = "Tidy the search index settings"
NEVER_RUN = "Never Run"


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
                    box = app.find(title, role="check box", timeout=60)
                    wait_until(lambda b=box: app.is_checked(b), 20, f"{title} picked")
                app.screenshot(f"optimize-ready-{shot}")

                # Protect the search-index task from its info button.
                app.press(f"About {SEARCH}", role="push button")
                app.find(NEVER_RUN, role="push button")
                app.screenshot(f"optimize-info-{shot}")
                app.press(NEVER_RUN, role="push button")
                protect = home.file(".local/share/tovra/protect/optimize.list")
                wait_until(lambda: os.path.exists(protect), 20, "the protect list")
                self.assertEqual(home.read(".local/share/tovra/protect/optimize.list"),
                                 "# Tovra Optimization Whitelist - These checks will be skipped "
                                 "during optimization\nspotlight_orphan_rules_cleanup\n")
                wait_until(lambda: not app.is_checked(app.find(SEARCH, role="check box")), 20,
                           "the protected task left out of the pick")

                # Only the two tasks stay picked: nothing else of this machine is run.
                for box in app.all(role="check box"):
                    if box.name not in (LAUNCHERS, RECENT) and app.is_checked(box):
                        app.press(box)
                wait_until(lambda: sorted(b.name for b in app.all(role="check box")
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
