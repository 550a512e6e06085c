"""The Duplicates screen in a real window with the real engine on a fake home, as a person uses it.

Identical files: scan, open a group, make another copy the kept one through the row's menu,
move the ticked copies to the Trash; a snapshot of the home before and after shows that exactly
those copies went (each into the freedesktop Trash with its record) and that every group kept a
copy. Look-alike photos: the same home scanned for photos shows the sets with their thumbnails.
Screenshots of every step, light and dark, 1x and 2x."""

import os
import re
import subprocess
import unittest

from tovra_harness import FINISHED_ONBOARDING, App, Home, shared_desktop, wait_until
from window_names import NAMES, Row, home_bytes, shown, user_files

# Two groups of identical files (the random start makes each group its own content), of the
# 1 MB the tool compares at least.
GROUPS = {
    "report": (1_200_000, ["Documents/report.pdf", "Backup/report.pdf", "Downloads/report.pdf"]),
    "song": (1_100_000, ["Music/song.mp3", "Music/Old/song.mp3"]),
}
UNIQUE = {"Documents/notes.txt": 1_300_000}
# Copies below that size, which the scan leaves out and the screen says it does.
SMALL = (900_000, ["Documents/small.bin", "Backup/small.bin"])
# The app's own caches, settings and records: written while it runs, not the user's files.
OWN = (".cache/", ".local/share/tovra", ".local/state/", ".config/", "app-", "run/")


def plant(home):
    for _, (size, paths) in GROUPS.items():
        body = os.urandom(16) + b"c" * (size - 16)
        for rel in paths:
            os.makedirs(os.path.dirname(home.file(rel)), exist_ok=True)
            with open(home.file(rel), "wb") as f:
                f.write(body)
    for rel, size in UNIQUE.items():
        with open(home.file(rel), "wb") as f:
            f.write(os.urandom(size))
    body = os.urandom(SMALL[0])
    for rel in SMALL[1]:
        with open(home.file(rel), "wb") as f:
            f.write(body)
    # One picture saved at three sizes: a set of look-alike photos.
    look = home.file("Pictures/Trip")
    os.makedirs(look, exist_ok=True)
    source = os.path.join(look, "beach.png")
    # Large enough for the 50 KB the tool compares pictures from.
    subprocess.run(["convert", "-seed", "7", "-size", "800x600", "plasma:fractal", source],
                   check=True, capture_output=True)
    for name, size in (("beach-medium.png", "600x450"), ("beach-small.png", "400x300")):
        subprocess.run(["convert", source, "-resize", size, os.path.join(look, name)],
                       check=True, capture_output=True)


def snapshot(root):
    seen = {}
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root)
            try:
                seen[rel] = os.lstat(path).st_size
            except FileNotFoundError:
                continue
    return seen


def row_click(app, node, scale, depth, what, button="1"):
    """Clicks the chevron or the check box of a painted list row (12 points in, 22 per level;
    the chevron 14 wide, the box 16, 8 apart), or anywhere on it for a menu."""
    import pyatspi

    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    left = 12 + 22 * depth
    x = {"chevron": left + 7, "box": left + 14 + 8 + 8, "text": left + 80}[what]
    app.desktop.run(["xdotool", "mousemove", "--sync", str(int((box.x + x) * scale)),
                     str(int((box.y + box.height / 2) * scale)), "click", button])


def visible_windows(app):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.proc.pid)],
                       env=app.desktop._environ(), capture_output=True, text=True)
    return r.stdout.split()


def description(node):
    try:
        return node.description or ""
    except Exception:
        return ""


def rows(app):
    return app.all(role="list item")


def move_two_to_trash(app, shot):
    """Moves the two ticked copies to the Trash through the confirmation, `shot` taken of it."""
    # The footer is made again as the selection changes: press the one shown now.
    app.press("Move to Trash", role="push button")
    # The sheet's button has the footer's title too: it is the second one shown.
    confirm = wait_until(lambda: app.all("Move to Trash", role="push button")[1:], 20,
                         "the confirmation")[-1]
    wait_until(lambda: "Move 2 copies to the Trash?" in app.names(), 20,
               "the confirmation's title")
    shot()
    app.press(confirm)


class DuplicatesFlow:
    appearance, scale = "light", 1

    def shot(self, app, name):
        app.screenshot(f"duplicates-{name}-{self.appearance}-{self.scale}x")

    def flow(self, app, home):
        scan = app.find("Scan", role="push button", timeout=90)
        app.find("Looks in your home folder · files from 1 MB", timeout=20)
        self.shot(app, "intro")

        # The folders popover is a window the accessibility tree lists: a screen reader reaches
        # the controls inside it. The folders button closes it again.
        app.press("Folders: 1", role="push button")
        app.find("Add Folder…", role="push button", timeout=20)
        self.shot(app, "folders")
        app.press("Folders: 1", role="push button")
        app.gone("Add Folder…", role="push button", timeout=20)

        app.press(scan)
        app.find("Move to Trash", role="push button", timeout=90)
        report = wait_until(lambda: (app.all("report.pdf", role="list item") or [None])[0],
                            30, "the report group")
        wait_until(lambda: any("Files smaller than 1 MB are not compared." in n
                               for n in app.names()), 20, "the note on the smallest files")
        self.assertFalse(app.all("small.bin", role="list item"))
        self.shot(app, "groups")
        before = snapshot(home.path)

        # Open the report group; the engine keeps one copy and ticks the others.
        row_click(app, report, self.scale, 0, "chevron")
        # Each copy's row names the file, then its folder.
        folders = {"report.pdf \u00b7 ~/Backup": "Backup",
                   "report.pdf \u00b7 ~/Downloads": "Downloads",
                   "report.pdf \u00b7 ~/Documents": "Documents"}
        for folder in folders:
            app.find(folder, role="list item", timeout=20)
        engine_kept = [f for f in folders
                       if "Keep" in description(app.find(f, role="list item"))]
        self.assertEqual(len(engine_kept), 1, app.dump())
        # Keep another copy instead, through that copy's menu.
        chosen = [f for f in folders if f not in engine_kept][0]
        windows = len(visible_windows(app))
        row_click(app, app.find(chosen, role="list item"), self.scale, 1, "text",
                  button="3")
        # The menu is a window of its own; its first entry is "Keep This Copy".
        wait_until(lambda: len(visible_windows(app)) > windows, 20, "the copy's menu")
        app.desktop.run(["xdotool", "key", "--delay", "60", "Down", "Return"])
        wait_until(lambda: "Keep" in description(app.find(chosen, role="list item")), 20,
                   f"{chosen} to be the kept copy")
        self.assertFalse(app.is_checked(app.find(chosen, role="list item")))
        # The copy that was kept before is now a removable copy: tick it too.
        ticked = [f for f in folders if f != chosen]
        for folder in ticked:
            node = app.find(folder, role="list item")
            if not app.is_checked(node):
                row_click(app, node, self.scale, 1, "box")
            wait_until(lambda: app.is_checked(app.find(folder, role="list item")), 20,
                       f"{folder} ticked")
        # The songs stay: untick their group when the engine ticked it.
        song = app.find("song.mp3", role="list item")
        if app.is_checked(song):
            row_click(app, song, self.scale, 0, "box")
            wait_until(lambda: not app.is_checked(app.find("song.mp3", role="list item")),
                       20, "the songs unticked")
        wait_until(lambda: "2 copies selected" in app.names(), 20, "two copies selected")
        self.shot(app, "ticked")

        move_two_to_trash(app, lambda: self.shot(app, "confirmation"))

        # A clean run: the copies go to the Trash and the screen is back on the results, where
        # the report group (left with its kept copy only) is gone. The done line shows for five
        # seconds only, so it is not waited for.
        trash_files = home.file(".local/share/Trash/files")
        wait_until(lambda: os.path.isdir(trash_files) and len(os.listdir(trash_files)) == 2, 60,
                   "two copies in the Trash")
        app.gone("report.pdf", role="list item", timeout=30)
        app.find("song.mp3", role="list item", timeout=30)
        self.shot(app, "done")

        after = snapshot(home.path)
        gone = {p for p in before if p not in after and not p.startswith(OWN)}
        self.assertEqual(gone, {folders[f] + "/report.pdf" for f in ticked}, app.output())
        trashed = sorted(os.listdir(trash_files))
        self.assertEqual(len(trashed), 2, trashed)
        for name in trashed:
            with open(home.file(".local/share/Trash/info", name + ".trashinfo")) as f:
                self.assertIn("Path=", f.read())
        # Every group kept a copy; nothing else changed.
        self.assertTrue(os.path.exists(home.file(folders[chosen], "report.pdf")))
        for rel in GROUPS["song"][1] + list(UNIQUE) + SMALL[1]:
            self.assertEqual(after.get(rel), before.get(rel), rel)

        # Look-alike photos: the same home, the other tab.
        # A pill offers focus only to assistive technologies: it is clicked as a person would.
        import pyatspi
        pill = app.find("Look-alike photos", timeout=20)
        box = pill.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        app.desktop.run(["xdotool", "mousemove", "--sync",
                         str(int((box.x + box.width / 2) * self.scale)),
                         str(int((box.y + box.height / 2) * self.scale)), "click", "1"])
        app.press(app.find("Scan", role="push button", timeout=20))
        wait_until(lambda: any(n.startswith("3 photos") for n in app.names()), 120,
                   "the set of three photos")
        wait_until(lambda: any("800 × 600" in n for n in app.names()), 30,
                   "the tiles")
        # Each tile tells which photo it is and where it lies.
        wait_until(lambda: any(n.startswith("beach-small.png, ") and n.endswith("~/Pictures/Trip")
                               for n in app.names()), 20, "a tile's name and folder")
        wait_until(lambda: any("Photos smaller than 50 KB are not compared." in n
                               for n in app.names()), 20, "the note on the smallest photos")
        self.shot(app, "photos")

    def test_scan_change_the_kept_copy_and_trash_exactly_the_ticked_copies(self):
        with Home(settings={**FINISHED_ONBOARDING, "appearance": self.appearance}) as home:
            plant(home)
            app = App.start(shared_desktop(), home, args=["tovra://screen/duplicates"],
                            scale=self.scale)
            try:
                self.flow(app, home)
            except Exception:
                print("--- the app's output ---\n" + app.output())
                raise
            self.assertEqual(app.terminate(), 0, app.output())


class DuplicatesKeyboard(unittest.TestCase):
    """By keyboard alone: Return opens the folders popover and Escape closes it, Return scans,
    Tab reaches the groups, Right opens one and a screen reader reads which copies are ticked;
    Space unticks a copy and ticks it again; Return asks and the confirmation's button, reached by
    Tab, moves the ticked copies to the Trash."""

    def test_folders_scan_and_ticks_by_keys(self):
        with Home(settings=FINISHED_ONBOARDING) as home:
            plant(home)
            app = App.start(shared_desktop(), home, args=["tovra://screen/duplicates"])
            app.find("Scan", role="push button", timeout=90)
            app.tab_to("Folders: 1", role="push button")
            app.keys("Return")
            app.find("Add Folder…", role="push button", timeout=20)
            app.keys("Escape", activate=False)  # the popover has the keyboard
            app.gone("Add Folder…", role="push button", timeout=20)

            app.tab_to("Scan", role="push button")
            app.keys("Return")
            app.find("Move to Trash", role="push button", timeout=90)
            stops = app.tab_stops()
            self.assertFalse([s for s in stops if not s[1]], stops)
            app.tab_into("list item")
            app.arrow_to("report.pdf", "list item")
            shown = set(app.names("list item", empty=True))
            app.keys("Right")
            copies = wait_until(lambda: (lambda rows: rows if len(rows) >= 3 else None)(
                app.all(lambda name: name not in shown, "list item")), 30,
                "the three copies of the report")
            # Names read now: the rows' accessible objects go with the rows the removal takes.
            names = [n.name for n in copies]
            ticked = [n.name for n in copies if app.is_checked(n)]
            self.assertEqual(len(ticked), len(copies) - 1, names)
            # Down to a ticked copy (the kept one has no box to tick); Space unticks it and
            # ticks it again.
            first = app.arrow_to(lambda name: name in ticked, "list item", limit=4).name
            self.assertIn(first, ticked, app.describe_focus())
            app.keys("space")
            wait_until(lambda: not app.is_checked(app.find(first, role="list item")), 10,
                       f"{first!r} unticked")
            app.keys("space")
            wait_until(lambda: app.is_checked(app.find(first, role="list item")), 10,
                       f"{first!r} ticked again")

            # Return, which the list has no use for, is the bar's Move to Trash: it asks, and the
            # sheet's own button, reached by Tab, moves exactly the ticked copies.
            before = snapshot(home.path)
            app.keys("Return")
            confirm = wait_until(lambda: app.all("Move to Trash", role="push button")[1:], 30,
                                 "the confirmation")[-1]
            title = wait_until(lambda: [n for n in app.names()
                                        if n.startswith("Move ") and n.endswith("to the Trash?")],
                               20, "the confirmation's title")[0]
            count = int(title.split()[1])
            app.tab_to(confirm.name, role="push button", activate=False)
            app.keys("Return", activate=False)
            trash_files = home.file(".local/share/Trash/files")
            wait_until(lambda: os.path.isdir(trash_files) and len(os.listdir(trash_files)) == count,
                       60, f"{count} copies in the Trash")
            after = snapshot(home.path)
            for name in names:
                # "report.pdf · ~/Backup": the file, then its folder.
                rel = name.split(" \u00b7 ", 1)[1][2:] + "/report.pdf"
                self.assertEqual(rel in after, name not in ticked, rel)
            for _, paths in GROUPS.values():
                self.assertTrue([p for p in paths if p in after], paths)
            self.assertEqual(len([p for p in before if p not in after and not p.startswith(OWN)]),
                             count)

            # History holds the run, as it holds every removal: its row counts the copies moved.
            app.press("History", role="push button")
            row = wait_until(lambda: [n for n in app.all(role="push button")
                                      if re.match(r"^Duplicates \d{1,2}:\d{2}", n.name or "")],
                             30, "the duplicates run's row")
            self.assertTrue([n for n in app.names("label")
                             if f"{count} items" in n and "in the Trash" in n],
                            app.names("label"))
            app.screenshot("duplicates-history-light-1x")
            self.assertEqual(len(row), 1)
            self.assertEqual(app.terminate(), 0, app.output())


class DuplicatesNames(Row, unittest.TestCase):
    """A name is bytes: copies of one file named with a byte that is not UTF-8 and with the real
    U+FFFD it reads as (two rows titled alike, told apart by their dates), a newline and a
    trailing space, beside the oldest copy, which is kept. The bad byte's copy is unticked, the
    others stay ticked; exactly the ticked copies go to the Trash, under their own names."""
    first = "light"
    # Each copy's modification year: the kept one the oldest, the bad byte's one apart.
    YEARS = {"keep": 2023, "bad": 2024, "literal": 2025, "newline": 2025, "space": 2025}

    def test_exactly_the_ticked_copies_go_whatever_their_names_hold(self):
        folder = b"Names"
        names = {**NAMES, "keep": b"a keep.txt"}
        body = os.urandom(16) + b"n" * (1_100_000 - 16)
        with self.home() as home:
            os.makedirs(home_bytes(home, folder))
            for key, year in self.YEARS.items():
                path = home_bytes(home, folder, names[key])
                with open(path, "wb") as f:
                    f.write(body)
                stamp = (year - 1970) * 365 * 86400 + 200 * 86400
                os.utime(path, (stamp, stamp))
            app = App.start(shared_desktop(), home, args=["tovra://screen/duplicates"])
            try:
                app.press(app.find("Scan", role="push button", timeout=90))
                app.find("Move to Trash", role="push button", timeout=90)
                group = wait_until(lambda: app.all("a keep.txt", role="list item"), 30,
                                   "the group")[0]
                before = user_files(home)
                row_click(app, group, 1, 0, "chevron")
                title = shown("bad") + " \u00b7 ~/Names"

                def alike():
                    rows = app.all(title, role="list item")
                    return rows if len(rows) == 2 else None
                wait_until(alike, 30, "both copies titled alike")
                # The copy with a line break is shown, not offered, and says why.
                wait_until(lambda: [r for r in app.all(role="list item")
                                    if "Line break in name" in description(r)], 10,
                           "the line break's note")
                # The copy's date is the first part of its description: the bad byte's is 2024's.
                def year_of(node):
                    return re.search(r"(\d+)$", description(node).split(", ")[0]).group(1)[-2:]
                bad = wait_until(lambda: [r for r in alike() if year_of(r) == "24"], 10,
                                 "the bad byte's copy")[0]
                self.assertTrue(app.is_checked(bad))
                row_click(app, bad, 1, 1, "box")
                wait_until(lambda: sorted(app.is_checked(r) for r in alike()) == [False, True]
                           and not [r for r in alike() if year_of(r) == "24" and app.is_checked(r)],
                           10, "the bad byte's copy unticked")
                wait_until(lambda: "2 copies selected" in app.names(), 20, "two copies selected")
                self.shot(app, "duplicates")
                self.other_look(app, alike)
                self.shot(app, "duplicates")
                move_two_to_trash(app, lambda: self.shot(app, "duplicates-confirmation"))
                trash = home_bytes(home, b".local/share/Trash/files")
                wait_until(lambda: os.path.isdir(trash) and len(os.listdir(trash)) == 2, 60,
                           "two copies in the Trash")
            except Exception:
                print(app.output())
                app.screenshot("names-failed")
                raise
            moved = ("literal", "space")
            self.removed(before, user_files(home),
                         {os.path.join(folder, NAMES[k]) for k in moved},
                         self.in_trash(home, folder, moved))
            self.assertEqual(app.terminate(), 0, app.output())


class DuplicatesFlowLight(DuplicatesFlow, unittest.TestCase):
    appearance, scale = "light", 1


class DuplicatesFlowDark(DuplicatesFlow, unittest.TestCase):
    appearance, scale = "dark", 1


class DuplicatesFlowLight2x(DuplicatesFlow, unittest.TestCase):
    appearance, scale = "light", 2


class DuplicatesFlowDark2x(DuplicatesFlow, unittest.TestCase):
    appearance, scale = "dark", 2


if __name__ == "__main__":
    unittest.main()
