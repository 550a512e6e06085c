"""A name is bytes, on every screen that removes files: a table of screens, each in a real window
with the real engine on a fake home holding four names that a text form can lose: a byte that
is not UTF-8 ("raw\\xe9 name.txt", shown "raw\ufffd name.txt"), a literal U+FFFD that reads the
same ("raw\ufffd name.txt", another file), a newline and a trailing space. Some are ticked by
mouse and some not (the bad byte ticked and the literal U+FFFD unticked in one row, the reverse in
another); after the apply, the files on disk and the freedesktop Trash show that exactly the ticked
ones went. Each screen is shown with the names in both looks, each row starting in one and
switching to the other in Settings."""

import os
import unittest
import urllib.parse

from tovra_harness import FINISHED_ONBOARDING, App, Home, shared_desktop, wait_screen, wait_until
from window_clean import buttons_starting, row_click, start
from window_disk import click_at, open_home, row as disk_row

# The names, largest file first: every list below shows them in this order, and the two that
# read alike are told apart by where they stand.
ORDER = ("bad", "literal", "newline", "space")
NAMES = {"bad": b"raw\xe9 name.txt", "literal": b"raw\xef\xbf\xbd name.txt",
         "newline": b"two\nlines", "space": b"space "}
# The app's own caches, settings and records, written while it runs.
OWN = (b".cache/tovra", b".local/share/tovra", b".local/state/tovra", b".config/app.corvane",
       b"app-", b"run/", b"sys")
TRASH = b".local/share/Trash"


def shown(key):
    """The name as a person reads it: the byte that is not text as U+FFFD."""
    return NAMES[key].decode("utf-8", "replace")


def home_bytes(home, *parts):
    return os.path.join(os.fsencode(home.path), *parts)


def plant(home, folder, unit):
    """The four names in `folder` (bytes, below the home), the first `unit` × 4 bytes long, the
    last `unit`; each file's content its own."""
    path = home_bytes(home, folder)
    os.makedirs(path, exist_ok=True)
    for i, key in enumerate(ORDER):
        with open(os.path.join(path, NAMES[key]), "wb") as f:
            f.write(os.urandom(16) + b"n" * (unit * (len(ORDER) - i) - 16))


def user_files(home):
    """Every file below the home but the app's own, as bytes paths relative to it."""
    root = os.fsencode(home.path)
    seen = set()
    for folder, _, files in os.walk(root):
        for name in files:
            rel = os.path.relpath(os.path.join(folder, name), root)
            if not rel.startswith(OWN):
                seen.add(rel)
    return seen


def under(folder, keys):
    return {os.path.join(folder, NAMES[k]) for k in keys}


def top(node):
    import pyatspi

    return node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).y


def rows_by_name(app, label, then=None):
    """The list rows of the four names, by key: `label(key)` is a row's accessible name, or its
    start when the row goes on after `then` (", 320 KB"); the two that read alike stand in the
    order of their sizes."""
    def named(name, key):
        return name == label(key) or bool(then and name.startswith(label(key) + then))

    def found():
        rows = sorted(app.all(lambda n: any(named(n, k) for k in ORDER), "list item"), key=top)
        return rows if len(rows) == len(ORDER) and all(
            named(r.name, k) for r, k in zip(rows, ORDER)) else None
    return dict(zip(ORDER, wait_until(found, 30, f"the rows of {[label(k) for k in ORDER]}")))


def tall(app):
    """A window tall enough for a category's detail below another's."""
    app.desktop.run(["xdotool", "windowsize", "--sync", app.window_id(), "1080", "1000"])
    wait_until(lambda: app.geometry()[3] == 1000, 10, "the taller window")


def switch_look(app, appearance):
    """Settings (Ctrl+,) to the other look, and back (Ctrl+[) to the screen as it was."""
    app.keys("ctrl+comma")
    wait_screen(app, "Settings")
    wait_until(lambda: _pressed(app, appearance.capitalize()), 60, f"{appearance} pressed")
    wait_until(lambda: app.home.settings().get("appearance") == appearance, 30,
               "the look stored")
    app.keys("ctrl+bracketleft")


def _pressed(app, name):
    try:
        return app.press(name, role="push button")
    except (NotImplementedError, RuntimeError):  # the pane was built again under the finger
        return None


class Row:
    """One screen of the table: the look it starts in, its shots in the look it shows."""
    first = "light"

    def home(self):
        self.look = self.first
        return Home(settings={**FINISHED_ONBOARDING, "appearance": self.first})

    def shot(self, app, name):
        app.screenshot(f"names-{name}-{self.look}")

    def other_look(self, app, back_on):
        """The other look, the screen as it was once `back_on()` finds it shown again."""
        self.look = "dark" if self.look == "light" else "light"
        switch_look(app, self.look)
        wait_until(back_on, 60, "the screen back")

    def removed(self, before, after, expected, added=frozenset()):
        self.assertEqual(before - after, expected)
        self.assertEqual(after - before, set(added))

    def trashed(self, home):
        """What the Trash holds: each file's path where it was (from its entry's record, byte for
        byte) and its path in the Trash, both below the home."""
        root = os.fsencode(home.path)
        was, where = set(), set()
        info = home_bytes(home, TRASH, b"info")
        for record in os.listdir(info):
            with open(os.path.join(info, record), "rb") as f:
                path = [urllib.parse.unquote_to_bytes(line[5:])
                        for line in f.read().splitlines() if line.startswith(b"Path=")][0]
            entry = os.path.join(TRASH, b"files", record[:-len(b".trashinfo")])
            where |= {os.path.join(TRASH, b"info", record), entry}
            if os.path.isdir(os.path.join(root, entry)):
                where.discard(entry)
                for folder, _, files in os.walk(os.path.join(root, entry)):
                    for name in files:
                        inside = os.path.relpath(os.path.join(folder, name),
                                                 os.path.join(root, entry))
                        was.add(os.path.relpath(os.path.join(path, inside), root))
                        where.add(os.path.relpath(os.path.join(folder, name), root))
            else:
                was.add(os.path.relpath(path, root))
        # The Trash's own record of the sizes of the folders in it.
        if os.path.exists(home_bytes(home, TRASH, b"directorysizes")):
            where.add(os.path.join(TRASH, b"directorysizes"))
        return was, where

    def in_trash(self, home, folder, keys):
        """The Trash's paths once the files of `keys` in `folder` were moved there, checked: it
        holds those files and no other, each record naming its file byte for byte."""
        was, where = self.trashed(home)
        self.assertEqual(was, under(folder, keys))
        return where


class NamesClean(Row, unittest.TestCase):
    """Clean, in one scan: a cache folder's files, of which the bad byte and the newline are
    unticked in the group's detail, and the Trash, of which the literal U+FFFD and the trailing
    space are; the unticked Trash items keep their .trashinfo records."""
    first = "light"

    def test_exactly_the_ticked_cache_files_and_trash_items_go(self):
        cache = b".cache/someapp"
        with self.home() as home:
            plant(home, cache, 8_000)
            plant(home, TRASH + b"/files", 6_000)
            os.makedirs(home_bytes(home, TRASH, b"info"))
            for key in ORDER:
                # As trash-put writes it: the original path's bytes, percent-encoded.
                origin = urllib.parse.quote(home_bytes(home, NAMES[key]))
                with open(home_bytes(home, TRASH, b"info", NAMES[key] + b".trashinfo"), "w") as f:
                    f.write(f"[Trash Info]\nPath={origin}\nDeletionDate=2026-12-01T10:00:00\n")
            app = start(home, 1)
            try:
                tall(app)
                app.press("Clean", role="push button")
                app.press(app.find("Scan", role="push button"))
                wait_until(lambda: buttons_starting(app, "Delete "), 60, "the results")
                before = user_files(home)

                app.press("Review App caches", role="push button")
                row_click(app, app.find("someapp", role="list item"), 1, 0, "chevron")
                files = rows_by_name(app, shown)
                for key in ("bad", "newline"):
                    row_click(app, files[key], 1, 1, "box")
                wait_until(lambda: [app.is_checked(r) for r in rows_by_name(app, shown).values()]
                           == [False, True, False, True], 10, "two cache files unticked")
                self.shot(app, "clean-cache")
                self.other_look(app, lambda: rows_by_name(app, shown))
                self.shot(app, "clean-cache")

                def trash_label(key):
                    return f"{shown(key)} (from ~)"
                app.press("Review Trash", role="push button")
                row_click(app, app.find("Trash", role="list item"), 1, 0, "chevron")
                items = rows_by_name(app, trash_label)
                for key in ("literal", "space"):
                    row_click(app, items[key], 1, 1, "box")
                wait_until(lambda: [app.is_checked(r) for r in
                                    rows_by_name(app, trash_label).values()]
                           == [True, False, True, False], 10, "two Trash items unticked")
                self.shot(app, "clean-trash")

                app.press(wait_until(lambda: buttons_starting(app, "Delete "), 10, "Delete")[0])
                wait_until(lambda: [n for n in app.names() if "2 of the 4 items in the Trash" in n],
                           10, "the confirmation's words on the Trash")
                app.press(app.find("Delete now", role="push button"))
                app.find("Done", role="push button", timeout=60)
            except Exception:
                print(app.output())
                app.screenshot("names-failed")
                raise
            trash_gone = under(TRASH + b"/files", ("bad", "newline")) | {
                os.path.join(TRASH, b"info", NAMES[k] + b".trashinfo") for k in ("bad", "newline")}
            self.removed(before, user_files(home),
                         under(cache, ("literal", "space")) | trash_gone)
            self.assertEqual(app.terminate(), 0, app.output())



class NamesDisk(Row, unittest.TestCase):
    """The Disk Explorer: a folder holding the four names, the bad byte and the trailing space
    ticked, moved to the Trash."""
    first = "dark"

    def test_exactly_the_ticked_rows_go_to_the_trash(self):
        folder = b"Names"
        with self.home() as home:
            plant(home, folder, 80_000)
            before = user_files(home)
            app = App.start(shared_desktop(), home, args=["tovra://screen/disk"],
                            env={"TOVRA_SIM_FDA": "granted"})
            try:
                open_home(app)
                click_at(app, disk_row(app, "Names"), 1, double=True)

                def rows():
                    return rows_by_name(app, lambda k: shown(k), then=", ")
                for key in ("bad", "space"):
                    click_at(app, rows()[key], 1, dx=22)
                wait_until(lambda: [app.is_checked(r) for r in rows().values()] ==
                           [True, False, False, True], 10, "two rows ticked")
                self.shot(app, "disk")
                self.other_look(app, rows)
                self.shot(app, "disk")
                app.keys("ctrl+BackSpace")
                confirm = wait_until(lambda: [n for n in app.all(role="push button")
                                              if n.name.startswith("Move ")
                                              and n.name.endswith("to Trash")][1:], 10,
                                     "the confirmation")
                self.shot(app, "disk-confirmation")
                app.press(confirm[-1])
                wait_until(lambda: len(app.all(lambda n: n.startswith(
                    (shown("literal") + ", ", shown("newline") + ", ")), "list item")) == 2 and
                    len(app.all(role="list item")) == 2, 60, "the list without the moved files")
            except Exception:
                print(app.output())
                app.screenshot("names-failed")
                raise
            self.removed(before, user_files(home), under(folder, ("bad", "space")),
                         self.in_trash(home, folder, ("bad", "space")))
            self.assertEqual(app.terminate(), 0, app.output())



class NamesUninstall(Row, unittest.TestCase):
    """Uninstall: four AppImages in ~/Applications, each an app named by its file (the four
    names), and a launcher app of the user's whose program folder, settings and data hold the four
    names, as does a folder of the user's own. The bad byte, the trailing space and the launcher
    app ticked, with its data and with its settings unticked in its files: those apps go to the
    Trash, each folder with every name inside, byte for byte; the literal U+FFFD, the newline, the
    settings and the user's own files stay."""
    first = "light"

    def test_the_ticked_apps_and_files_go_whatever_their_names_hold(self):
        import window_uninstall as uninstall

        with self.home() as home:
            uninstall.plant(home)
            for folder in (b"Applications/acme-notes", b".config/acme-notes",
                           b".local/share/acme-notes", b"Documents"):
                plant(home, folder, 1_000)
            for i, key in enumerate(ORDER):
                with open(home_bytes(home, b"Applications", NAMES[key] + b".AppImage"), "wb") as f:
                    f.write(b"\x7fELF" + os.urandom(100_000 * (len(ORDER) - i)))
            before = user_files(home)
            env = {**uninstall.stand_ins(home), "FLATPAK_LOG": home.file("flatpak.log"),
                   "TOVRA_SIM_FDA": "granted"}
            app = App.start(shared_desktop(), home, args=["tovra://screen/uninstall"], env=env)

            def images():
                return rows_by_name(app, shown)
            try:
                for key in ("bad", "space"):
                    uninstall.click_box(app, images()[key], 1)
                wait_until(lambda: [app.is_checked(r) for r in images().values()] ==
                           [True, False, False, True], 10, "two AppImages ticked")
                uninstall.click_box(app, uninstall.row(app, uninstall.NOTES), 1)
                app.find("Will be removed", role="label", timeout=60)
                data = app.find("Also remove my data in this app", role="push button")
                if not app.is_checked(data):
                    app.press(data)
                app.find("Your data, removed", role="label")
                app.press("Show files", role="push button")
                app.find("Files of the app", role="list")
                row_click(app, app.find("Settings", role="list item"), 1, 1, "box")
                wait_until(lambda: not app.is_checked(app.find("Settings", role="list item")),
                           10, "the settings unticked")
                self.assertTrue(app.is_checked(app.find("Data", role="list item")))
                self.shot(app, "uninstall")
                self.other_look(app, lambda: not app.is_checked(
                    app.find("Settings", role="list item")))
                self.shot(app, "uninstall")
                app.press(uninstall.move_button(app))
                confirm = wait_until(lambda: app.all(lambda n: n.startswith("Move to Trash"),
                                                     "push button")[1:], 10, "the confirmation")
                self.shot(app, "uninstall-confirmation")
                app.press(confirm[-1])
                wait_until(lambda: uninstall.NOTES not in uninstall.rows(app) and
                           len(app.all(lambda n: n == shown("literal"), "list item")) == 1, 60,
                           "the list without the removed apps")
            except Exception:
                print(app.output())
                app.screenshot("names-failed")
                raise
            after = user_files(home)
            gone = {p for p in before if p.startswith((b"Applications/acme-notes/",
                                                       b".local/share/acme",
                                                       b".local/share/applications/acme",
                                                       b".config/autostart/acme"))}
            self.assertEqual(len(gone), 2 * len(ORDER) + 4)
            gone |= {os.path.join(b"Applications", NAMES[k] + b".AppImage")
                     for k in ("bad", "space")}
            was, where = self.trashed(home)
            self.assertEqual(was, gone)
            self.removed(before, after, gone, where)
            self.assertEqual(app.terminate(), 0, app.output())


class NamesPrivacy(Row, unittest.TestCase):
    """Privacy ticks kinds of traces, not files: the thumbnails ticked and GIMP's scratch files
    not, each folder holding the four names. Every thumbnail goes, whatever its name; every
    scratch file stays."""
    first = "dark"

    def test_every_file_of_the_ticked_option_goes_and_no_other(self):
        thumbnails, scratch = b".cache/thumbnails/normal", b".config/GIMP/2.10/tmp"
        with self.home() as home:
            plant(home, thumbnails, 1_000)
            plant(home, scratch, 1_000)
            before = user_files(home)
            app = App.start(shared_desktop(), home, args=["tovra://screen/privacy"],
                            env={"TOVRA_SIM_FDA": "granted"})
            try:
                app.press("Scan", role="push button", timeout=60)
                remove = wait_until(lambda: app.all("Remove…", "push button"), 120,
                                    "the results")[0]
                row_click(app, app.find("Thumbnails", role="list item"), 1, 0, "box")
                wait_until(lambda: app.is_checked(app.find("Thumbnails", role="list item")), 10,
                           "the thumbnails ticked")
                self.assertFalse(app.is_checked(app.find("GIMP", role="list item")))
                self.shot(app, "privacy")
                self.other_look(app, lambda: app.is_checked(
                    app.find("Thumbnails", role="list item")))
                self.shot(app, "privacy")
                app.press(app.find("Remove…", role="push button"))
                app.press(app.find("Remove now", role="push button", timeout=30))
                wait_until(lambda: not (user_files(home) & under(thumbnails, ORDER)), 60,
                           "the thumbnails removed")
                app.find("Scan again", role="push button", timeout=60)
            except Exception:
                print(app.output())
                app.screenshot("names-failed")
                raise
            self.removed(before, user_files(home), under(thumbnails, ORDER))
            self.assertEqual(app.terminate(), 0, app.output())


if __name__ == "__main__":
    unittest.main()
