"""Smart Scan in a real window, as a person uses it.

With the real engine on a fake home (app caches, the Trash, an old installer, a project with
node_modules, a Firefox profile): start Smart Scan, see the results, switch the projects part on,
untick one row of the clean part's tree, clean, see the done screen. A snapshot of the whole home
before and after shows that exactly the selected items went and the unticked row's files stayed.
Screenshots of each step, light and dark, 1x and 2x."""

import os
import sqlite3
import time
import unittest

from tovra_harness import FINISHED_ONBOARDING, App, Home, shared_desktop, wait_until

DAY = 86400
OLD = time.time() - 90 * DAY

PLANTED = {
    ".cache/appa/one.bin": 40_000,
    ".cache/appa/two.bin": 30_000,
    ".cache/appb/other.bin": 50_000,
    ".local/share/Trash/files/old-notes.txt": 12_000,
    ".local/share/Trash/info/old-notes.txt.trashinfo": 60,
    "Downloads/tool-1.2.AppImage": 300_000,
    "code/web/package.json": 200,
    "code/web/index.js": 900,
    "code/web/node_modules/left-pad/index.js": 70_000,
    "code/web/node_modules/left-pad/package.json": 400,
    "Documents/report.txt": 5_000,
    ".config/someapp/settings.conf": 300,
}
# The row the test unticks, and the files it stands for.
UNTICKED_ROW = "appa"
UNTICKED_FILES = {".cache/appa/one.bin", ".cache/appa/two.bin"}
PROFILE = ".mozilla/firefox/abcd1234.default-release"
# The app's own caches and records, written while it runs.
OWN = (".cache/tovra", ".local/share/tovra", ".local/state/tovra", ".config/app.corvane",
       "app-", "run/")


def plant(home):
    for rel, size in PLANTED.items():
        path = home.file(rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(b"x" * size)
    # Old enough that the installer counts as forgotten and the project as idle.
    for rel in PLANTED:
        if rel.startswith(("Downloads/", "code/")):
            os.utime(home.file(rel), (OLD, OLD))
    for folder in ("code/web/node_modules/left-pad", "code/web/node_modules", "code/web"):
        os.utime(home.file(folder), (OLD, OLD))
    profile = home.file(PROFILE)
    os.makedirs(profile, exist_ok=True)
    with open(os.path.join(os.path.dirname(profile), "profiles.ini"), "w") as f:
        f.write("[Profile0]\nName=default-release\nIsRelative=1\n"
                "Path=abcd1234.default-release\nDefault=1\n")
    db = sqlite3.connect(os.path.join(profile, "cookies.sqlite"))
    db.execute("CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, host TEXT, name TEXT)")
    db.executemany("INSERT INTO moz_cookies (host, name) VALUES (?, ?)",
                   [("example.org", "a"), ("example.net", "b")])
    db.commit()
    db.close()
    # Projects are looked for in the scan folders the user keeps.
    lists = home.file(".local/share/tovra")
    os.makedirs(lists, exist_ok=True)
    with open(os.path.join(lists, "purge-paths.list"), "w") as f:
        f.write("~/code\n")


def snapshot(root):
    seen = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs:
            seen[os.path.relpath(os.path.join(folder, name), root) + "/"] = None
        for name in files:
            path = os.path.join(folder, name)
            try:
                seen[os.path.relpath(path, root)] = os.lstat(path).st_size
            except FileNotFoundError:
                continue
    return seen


def buttons_starting(app, prefix):
    return app.all(lambda name: name.startswith(prefix), "push button")


def row_click(app, node, scale, depth, what):
    """Clicks the chevron or the check box of a painted list row where a person would: the
    row starts 12 points in, a level indents 22; the chevron is 14 wide, the box 16, 8 apart."""
    import pyatspi

    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    left = 12 + 22 * depth
    x = left + 7 if what == "chevron" else left + 14 + 8 + 8
    app.desktop.run(["xdotool", "mousemove", "--sync", str(int((box.x + x) * scale)),
                     str(int((box.y + box.height / 2) * scale)), "click", "1"])


class SmartScanFlow:
    appearance, scale = "light", 1

    def shot(self, app, name):
        app.screenshot(f"smartscan-{name}-{self.appearance}-{self.scale}x")

    def test_scan_untick_a_row_clean_and_exactly_the_selected_items_go(self):
        with Home(settings={**FINISHED_ONBOARDING, "appearance": self.appearance,
                            "smartScan.lockedStyle": "orbit"}) as home:
            plant(home)
            env = {"TOVRA_SYSFS_ROOT": home.file("sys"), "TOVRA_SIM_FDA": "granted"}
            os.makedirs(home.file("sys"), exist_ok=True)
            app = App.start(shared_desktop(), home, env=env, scale=self.scale)
            start = app.find("Start Smart Scan", role="push button")
            self.shot(app, "idle")
            app.press(start)
            wait_until(lambda: buttons_starting(app, "Delete "), 120,
                       "the results and their Delete button")
            self.shot(app, "results")
            before = snapshot(home.path)

            # The projects part starts switched off; the user switches it on.
            app.press("Include Projects")
            # Untick one row of the clean part: its files must stay.
            app.press("Review Clean", role="push button")
            group = wait_until(lambda: [n for n in app.all(role="list item")
                                        if n.name.startswith("App caches")], 20,
                               "the clean part's tree")[0]
            row_click(app, group, self.scale, 0, "chevron")
            row = app.find(UNTICKED_ROW, role="list item", timeout=20)
            self.assertTrue(app.is_checked(row))
            row_click(app, row, self.scale, 1, "box")
            wait_until(lambda: not app.is_checked(app.find(UNTICKED_ROW, role="list item")),
                       10, "the row to be unticked")
            self.shot(app, "unticked")

            delete = wait_until(lambda: buttons_starting(app, "Delete "), 10, "Delete")[0]
            app.press(delete)
            confirm = app.find("Delete now", role="push button")
            self.shot(app, "confirmation")
            app.press(confirm)
            done = app.find("Done", role="push button", timeout=120)
            wait_until(lambda: [n for n in app.names() if "freed" in n], 10, "the freed size")
            self.shot(app, "done")

            after = snapshot(home.path)
            removed = {p for p in before if p not in after and not p.startswith(OWN)}
            expected_files = {".cache/appb/other.bin", ".local/share/Trash/files/old-notes.txt",
                              ".local/share/Trash/info/old-notes.txt.trashinfo",
                              "Downloads/tool-1.2.AppImage",
                              "code/web/node_modules/left-pad/index.js",
                              "code/web/node_modules/left-pad/package.json"}
            removed_files = {p for p in removed if not p.endswith("/")}
            self.assertEqual(removed_files, expected_files, app.output())
            for folder in removed - removed_files:
                self.assertTrue(folder.startswith(("code/web/node_modules", ".cache/appb")),
                                folder)
            for rel in UNTICKED_FILES | {"Documents/report.txt", ".config/someapp/settings.conf",
                                         "code/web/package.json", "code/web/index.js",
                                         PROFILE + "/cookies.sqlite"}:
                self.assertIn(rel, after, rel)
                self.assertEqual(after[rel], before[rel], rel)

            app.press(done)
            app.find("Start Smart Scan", role="push button")
            self.assertEqual(app.terminate(), 0, app.output())


class SmartScanFlowLight(SmartScanFlow, unittest.TestCase):
    appearance, scale = "light", 1


class SmartScanFlowDark(SmartScanFlow, unittest.TestCase):
    appearance, scale = "dark", 1


class SmartScanFlowLight2x(SmartScanFlow, unittest.TestCase):
    appearance, scale = "light", 2


class SmartScanFlowDark2x(SmartScanFlow, unittest.TestCase):
    appearance, scale = "dark", 2


class SmartScanKeyboard(unittest.TestCase):
    """The same path with the keyboard alone: Return starts, Tab reaches every part of the
    results (named, the tree included), the arrows and Space untick a row as a screen reader
    then reads it, and Return on a focused control presses that control, never the screen's
    default (a sidebar row does not run the clean)."""

    def test_scan_untick_and_clean_by_keyboard(self):
        with Home(settings={**FINISHED_ONBOARDING, "smartScan.lockedStyle": "orbit"}) as home:
            plant(home)
            env = {"TOVRA_SYSFS_ROOT": home.file("sys"), "TOVRA_SIM_FDA": "granted"}
            os.makedirs(home.file("sys"), exist_ok=True)
            app = App.start(shared_desktop(), home, env=env)
            app.find("Start Smart Scan", role="push button")
            app.keys("Return")
            wait_until(lambda: buttons_starting(app, "Delete "), 120,
                       "the results and their Delete button")
            before = snapshot(home.path)

            # Return on a focused sidebar row presses the row: no clean, no confirmation.
            app.tab_to("Smart Scan", role="push button", key="shift+Tab")
            app.keys("Return")
            time.sleep(1)
            self.assertFalse(app.all("Delete now", role="push button"))
            self.assertEqual(snapshot(home.path), before)

            # Every Tab stop is named, and the round passes no unnamed filler.
            stops = app.tab_stops()
            unnamed = [s for s in stops if not s[1]]
            self.assertFalse(unnamed, stops)

            # Space on a part's details keeps the focus in the screen.
            app.tab_to("Review Clean", role="push button")
            app.keys("space")
            group = wait_until(lambda: [n for n in app.all(role="list item")
                                        if n.name.startswith("App caches")], 20,
                               "the clean part's tree")[0]
            wait_until(lambda: app.focused() is not None and
                       app.focused().name not in ("Back", "Forward", ""), 10,
                       f"the focus kept in the screen (on {app.describe_focus()})")

            # Tab reaches the tree; Right opens the group, Down and Space untick one row.
            app.tab_into("list item")
            app.arrow_to(group.name, "list item")
            app.keys("Right")
            app.find(UNTICKED_ROW, role="list item", timeout=20)
            app.keys("Down")
            app.wait_focus(UNTICKED_ROW, role="list item")
            self.assertTrue(app.is_checked(app.find(UNTICKED_ROW, role="list item")))
            app.keys("space")
            wait_until(lambda: not app.is_checked(app.find(UNTICKED_ROW, role="list item")),
                       10, "the row unticked through Space")
            self.assertFalse(app.is_checked(app.find(UNTICKED_ROW, role="list item")))

            # Return with the tree focused is the screen's default: the Delete confirmation,
            # where Return confirms nothing until the keyboard is on Delete now.
            app.keys("Return")
            app.find("Delete now", role="push button")
            app.tab_to("Delete now", role="push button", activate=False)
            app.keys("Return", activate=False)
            app.find("Done", role="push button", timeout=120)
            after = snapshot(home.path)
            for rel in UNTICKED_FILES:
                self.assertIn(rel, after, rel)
            self.assertNotIn(".cache/appb/other.bin", after)
            app.tab_to("Done", role="push button")
            app.keys("Return")
            app.find("Start Smart Scan", role="push button")
            self.assertEqual(app.terminate(), 0, app.output())


if __name__ == "__main__":
    unittest.main()
