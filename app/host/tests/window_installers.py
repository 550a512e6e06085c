"""The Installers screen in a real window with the real engine on a fake home.

Two old installers in Downloads and on the Desktop are chosen for the user; a recent one is not.
Scan, delete what is chosen, confirm: a snapshot of the whole home before and after shows that
exactly those two files went and everything else stayed. Screenshots of every phase, light and
dark, 1x and 2x."""

import os
import time
import unittest

from tovra_harness import (FINISHED_ONBOARDING, App, Home, shared_desktop, tree_paths,
                           wait_until)

OLD = ("Downloads/tool_1.2_amd64.deb", "Desktop/disk-image.iso")
KEPT = ("Downloads/fresh-setup.AppImage", "Downloads/notes.txt", "Desktop/photo.png")
# The app's own caches and records: not the user's files, and written while it runs.
OWN = (".cache/tovra", ".local/share/tovra", ".local/state/tovra", ".config/app.corvane",
       "run/")


def plant(home):
    month_ago = time.time() - 90 * 86400
    for rel in OLD + KEPT:
        path = home.file(rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(os.urandom(64) + b"x" * 40_000)
        if rel in OLD:
            os.utime(path, (month_ago, month_ago))


class InstallersFlow:
    appearance, scale = "light", 1

    def shot(self, app, name):
        app.screenshot(f"installers-{name}-{self.appearance}-{self.scale}x")

    def test_two_old_installers_are_deleted_and_nothing_else(self):
        with Home(settings={**FINISHED_ONBOARDING, "appearance": self.appearance}) as home:
            plant(home)
            app = App.start(shared_desktop(), home, args=["tovra://screen/installers"],
                            env={"TOVRA_SIM_FDA": "granted"}, scale=self.scale)
            app.find("Old installers take up room", role="label", timeout=60)
            self.shot(app, "intro")
            app.press("Scan", role="push button")
            for rel in OLD + ("Downloads/fresh-setup.AppImage",):
                app.find(os.path.basename(rel), role="list item", timeout=120)
            for rel in OLD:
                self.assertTrue(app.is_checked(app.find(os.path.basename(rel), role="list item")))
            self.assertFalse(app.is_checked(app.find("fresh-setup.AppImage", role="list item")))
            self.shot(app, "results")
            before = tree_paths(home.path, OWN)

            app.press(wait_until(lambda: app.buttons_starting("Delete "), 30,
                                 "the delete button")[-1])
            confirm = wait_until(lambda: (lambda b: b if len(b) >= 2 else None)(
                app.buttons_starting("Delete ")), 10, "the confirmation")
            self.shot(app, "confirm")
            app.press(confirm[-1])
            for rel in OLD:
                wait_until(lambda: not os.path.lexists(home.file(rel)), 120,
                           f"{rel} deleted ({app.output()[-2000:]})")
            # A clean run leaves the done state at once: the rest stays listed.
            app.find("fresh-setup.AppImage", role="list item", timeout=60)
            self.shot(app, "after")
            after = tree_paths(home.path, OWN)
            self.assertEqual(before - after, set(OLD))
            self.assertEqual(after - before, set())
            self.assertEqual(app.terminate(), 0, app.output())


class InstallersKeyboard(unittest.TestCase):
    """By keyboard alone: Return scans, Tab reaches the table, Down highlights a row and
    Ctrl+Space ticks and unticks it (the boxes read back through the accessibility tree),
    Return asks and the confirmation's Delete, reached by Tab, deletes what is ticked."""

    def test_scan_tick_and_delete_by_keys(self):
        with Home(settings=FINISHED_ONBOARDING) as home:
            plant(home)
            app = App.start(shared_desktop(), home, args=["tovra://screen/installers"],
                            env={"TOVRA_SIM_FDA": "granted"})
            app.find("Old installers take up room", role="label", timeout=60)
            app.keys("Return")
            names = [os.path.basename(rel) for rel in OLD + ("Downloads/fresh-setup.AppImage",)]
            for name in names:
                app.find(name, role="list item", timeout=120)
            stops = app.tab_stops()
            self.assertFalse([s for s in stops if not s[1]], stops)

            def ticks():
                return [app.is_checked(app.find(n, role="list item")) for n in names]
            before = ticks()
            app.tab_to_view("Installers")
            app.keys("Down", "ctrl+space")
            wait_until(lambda: sum(ticks()) != sum(before), 10, f"a tick changed ({ticks()})")
            app.keys("ctrl+space")
            wait_until(lambda: ticks() == before, 10, f"the tick back ({ticks()})")

            app.keys("Return")
            confirm = wait_until(lambda: (lambda b: b if len(b) >= 2 else None)(
                app.buttons_starting("Delete ")), 30, "the confirmation")
            app.tab_to(confirm[-1].name, role="push button", activate=False)
            app.keys("Return", activate=False)
            for rel in OLD:
                wait_until(lambda: not os.path.lexists(home.file(rel)), 120, f"{rel} deleted")
            self.assertTrue(os.path.exists(home.file("Downloads/fresh-setup.AppImage")))
            self.assertEqual(app.terminate(), 0, app.output())


class InstallersLight(InstallersFlow, unittest.TestCase):
    appearance, scale = "light", 1


class InstallersDark2x(InstallersFlow, unittest.TestCase):
    appearance, scale = "dark", 2


if __name__ == "__main__":
    unittest.main()
