"""The disk explorer in a real window with the real engine on a fake home: from the overview
into a folder, sorted by size, two files ticked and moved to the Trash; the files end up in the
freedesktop Trash with their .trashinfo records and the list and the result line follow.
Screenshots of every step, light and dark."""

import os
import subprocess
import unittest

from tovra_harness import FINISHED_ONBOARDING, App, Home, shared_desktop, wait_until


def fixture(home):
    sizes = {"big.bin": 300_000, "mid.bin": 200_000, "small.bin": 50_000, "a-tiny.bin": 10_000}
    folder = home.file("Projects")
    os.makedirs(folder, exist_ok=True)
    for name, size in sizes.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(b"d" * size)
    return folder


def row(app, prefix):
    """The list row whose accessible text starts with `prefix` (its name, then its size)."""
    def found():
        rows = app.all(lambda name: name.startswith(prefix + ","), "list item")
        return rows[0] if rows else None
    return wait_until(found, 60, f"the row {prefix!r}")


def measured_overview(app):
    """Waits for the overview with every place measured. Its cards are drawn anew as the figures
    come in, and a press on a card that is about to go is lost."""
    app.find("Home", role="push button", timeout=90)
    # The ring names its parts; the rest of the used space ("Other") joins them only once every
    # place is measured. A label that is missing for one walk of the tree proves nothing.
    wait_until(lambda: app.all(lambda name: name.endswith(", Other"), "chart"),
               120, "the measured overview")


def open_home(app):
    """From the overview into the home folder."""
    measured_overview(app)
    app.press(app.find("Home", role="push button"))


def click_at(app, node, scale, dx=None, double=False):
    import pyatspi
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    # The accessibility tree gives points; the pointer moves in pixels.
    x = int((box.x + (dx if dx is not None else box.width // 2)) * scale)
    y = int((box.y + box.height // 2) * scale)
    argv = ["xdotool", "mousemove", "--sync", str(x), str(y), "click"]
    if double:
        argv += ["--repeat", "2", "--delay", "80"]
    app.desktop.run(argv + ["1"])


def bar_region(button):
    """The screen's bottom bar region around the bar's `button`: its ancestor just below the
    disk screen, which stays while the bar inside it changes."""
    node = button
    while node.parent is not None and node.parent.name != "Disk Explorer":
        node = node.parent
    return node


def bar_label(app, bar, starts, timeout=60):
    """Waits for a label in the bar region `bar` whose text begins with `starts`, and returns
    its text. The result line stands for 5 seconds once a run has ended, and a walk of the
    whole tree can take longer than that on a loaded machine: only the bar's region is watched."""
    def labels():
        try:
            return [n.name for n in app._walk(bar) if n.getRoleName() == "label"
                    and n.name.startswith(starts)]
        except Exception:  # a node that went while it was asked: the next walk
            return None
    return wait_until(labels, timeout, f"the label {starts!r}")[0]


def windows(app):
    """The app's mapped windows (its main window, and a menu while one is open)."""
    import subprocess
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.proc.pid)],
                       env=app.desktop._environ(), capture_output=True, text=True)
    return r.stdout.split()


def card_columns(width):
    """Columns of the overview cards: as many of at least 230 points, 12 apart, as fit."""
    return max(1, (width + 12) // (230 + 12))


class DiskExplorer:
    appearance, scale = "light", 1

    def shot(self, app, name):
        app.screenshot(f"disk-{name}-{self.appearance}-{self.scale}x")

    def check_card_columns(self, app):
        """At a window size people use, the cards stand in as many columns as their grid's
        width holds (counted from where the cards' titles stand)."""
        import pyatspi
        width, height = 1240, 760  # points: the detail pane then holds two columns
        app.desktop.run(["xdotool", "windowsize", app.window_id(), str(width * self.scale),
                         str(height * self.scale)])

        seen = ["no", "?", "?"]

        def columns():
            # The heading and the grid are both named after the heading's text: the grid is
            # the larger.
            named = [(n, n.queryComponent().getExtents(pyatspi.DESKTOP_COORDS))
                     for n in app.all(name="Where the space goes") if n.getRoleName() != "label"]
            if not named:
                return None
            node, grid = max(named, key=lambda hit: hit[1].width * hit[1].height)
            titles = set()
            for title in app._walk(node):
                if title.getRoleName() == "push button" and title.name != "Clean":
                    titles.add(title.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).x)
            # The grid keeps 2 points free on each side.
            wanted = card_columns(grid.width - 4)
            seen[:] = [len(titles), wanted, grid.width]
            return len(titles) == wanted >= 2
        try:
            wait_until(columns, 30, "the overview cards in the columns their width holds")
        except AssertionError:
            raise AssertionError(f"{seen[0]} columns of cards where a grid {seen[2]} points wide "
                                 f"holds {seen[1]}") from None

    def test_overview_folder_sort_tick_and_move_two_files_to_the_trash(self):
        with Home(settings={**FINISHED_ONBOARDING, "appearance": self.appearance}) as home:
            folder = fixture(home)
            env = {"TOVRA_SIM_FDA": "granted"}
            app = App.start(shared_desktop(), home, args=["tovra://screen/disk"], env=env,
                            scale=self.scale)
            measured_overview(app)
            self.check_card_columns(app)
            self.shot(app, "overview")
            # The cards are drawn anew as the figures come in: the one shown now.
            app.press(app.find("Home", role="push button"))
            projects = row(app, "Projects")
            click_at(app, projects, self.scale, double=True)
            row(app, "big.bin")
            self.shot(app, "browse")
            # The sort menu lists Size, Name, Last opened: by name, then back to size.
            def shown():
                return [name.split(",")[0] for name in app.names("list item", empty=True)]
            for steps, order in ((2, ["a-tiny.bin", "big.bin", "mid.bin", "small.bin"]),
                                 (1, ["big.bin", "mid.bin", "small.bin", "a-tiny.bin"])):
                before = len(windows(app))
                app.click("Sort", role="push button")
                # The menu is a window of its own (it is not in the accessibility tree): the
                # keys go to it once it is mapped, and it has the keyboard.
                wait_until(lambda: len(windows(app)) > before, 20, "the sort menu")
                app.desktop.run(["xdotool", "key", "--delay", "40", *(["Down"] * steps), "Return"])
                wait_until(lambda: shown() == order, 20, f"the order {order}")

            click_at(app, row(app, "big.bin"), self.scale, dx=22)
            click_at(app, row(app, "small.bin"), self.scale, dx=22)
            move = wait_until(lambda: [n for n in app.all(role="push button")
                                       if n.name.startswith("Move ")
                                       and n.name.endswith("to Trash")], 10, "the move button")
            bar = bar_region(move[0])
            self.shot(app, "ticked")
            app.keys("ctrl+BackSpace")
            confirm = wait_until(
                lambda: [n for n in app.all(role="push button")
                         if n.name.startswith("Move ") and n.name.endswith("to Trash")], 10,
                "the confirmation")
            self.shot(app, "confirmation")
            app.press(confirm[-1])

            line = [bar_label(app, bar, "2 moved to the Trash")]
            self.assertNotIn("Stopped", line[0])
            trash = home.file(".local/share/Trash")
            for name in ("big.bin", "small.bin"):
                wait_until(lambda: os.path.exists(os.path.join(trash, "files", name)), 30,
                           f"{name} in the Trash")
                with open(os.path.join(trash, "info", name + ".trashinfo")) as f:
                    self.assertIn("Path=" + os.path.join(folder, name), f.read())
                self.assertFalse(os.path.exists(os.path.join(folder, name)))
            wait_until(lambda: [name.split(",")[0] for name in
                                app.names("list item", empty=True)] == ["mid.bin", "a-tiny.bin"],
                       30, "the list without the moved files")
            self.shot(app, "moved")
            self.assertEqual(app.terminate(), 0, app.output())


def cli(home, *args):
    """The engine's command line, run by the user beside the app."""
    env = dict(os.environ)
    env.update(home.env())
    for key in ("TOVRA_CONFIG_DIR", "TOVRA_CACHE_DIR", "TOVRA_LOG_DIR", "TOVRA_EVENTS"):
        env.pop(key, None)
    return subprocess.run(["/bin/bash", os.path.join(App.engine_dir(), "tovra"), *args],
                          env=env, cwd=home.path, capture_output=True, text=True, timeout=120)


class DiskAfterRemovalsElsewhere(unittest.TestCase):
    """Files the explorer lists go to the Trash by another route (the command line): shown
    again, the explorer no longer offers what went; of two files ticked here, the one that goes
    meanwhile leaves the list, the bar and the confirmation at once. Light and dark."""

    def test_a_file_gone_elsewhere_is_not_offered_and_its_tick_says_so(self):
        for appearance in ("light", "dark"):
            with Home(settings={**FINISHED_ONBOARDING, "appearance": appearance}) as home:
                apps = home.file("Apps")
                os.makedirs(apps)
                for name, size in (("old.AppImage", 3_000_000), ("other.AppImage", 2_500_000),
                                   ("keep.bin", 2_000_000)):
                    with open(os.path.join(apps, name), "wb") as f:
                        f.write(os.urandom(size))
                app = App.start(shared_desktop(), home, args=["tovra://screen/disk"],
                                env={"TOVRA_SIM_FDA": "granted"})
                open_home(app)
                # The folder itself: the Trash, inside the home folder, is not part of it.
                click_at(app, row(app, "Apps"), 1, double=True)
                row(app, "old.AppImage")
                app.press("Largest files", role="push button")
                for name in ("old.AppImage", "other.AppImage", "keep.bin"):
                    row(app, name)

                moved = cli(home, "analyze", "--events", "--trash", os.path.join(apps, "old.AppImage"))
                self.assertEqual(moved.returncode, 0, moved.stderr)
                self.assertFalse(os.path.exists(os.path.join(apps, "old.AppImage")))
                app.press("Clean", role="push button")
                app.find("Scan", role="push button")
                app.press("Disk Explorer", role="push button")
                row(app, "keep.bin")
                wait_until(lambda: not app.all(lambda n: n.startswith("old.AppImage,"),
                                               "list item"), 30, "old.AppImage to go")
                app.screenshot(f"disk-after-removal-elsewhere-{appearance}")

                click_at(app, row(app, "other.AppImage"), 1, dx=22)
                click_at(app, row(app, "keep.bin"), 1, dx=22)
                app.find("Move 4.5 MB to Trash", role="push button")
                gone = cli(home, "analyze", "--events", "--trash",
                           os.path.join(apps, "other.AppImage"))
                self.assertEqual(gone.returncode, 0, gone.stderr)
                # The tick follows the file at once: the bar counts what is left.
                app.find("Move 2 MB to Trash", role="push button", timeout=30)
                wait_until(lambda: not app.all(lambda n: n.startswith("other.AppImage,"),
                                               "list item"), 30, "other.AppImage to go")
                app.screenshot(f"disk-ticked-file-gone-{appearance}")
                app.keys("ctrl+BackSpace")
                wait_until(lambda: "~/Apps/keep.bin" in app.names(), 10,
                           "the confirmation's list")
                self.assertEqual([n for n in app.names() if "other.AppImage" in n], [])
                app.screenshot(f"disk-confirmation-after-removal-{appearance}")
                app.press("Cancel", role="push button")
                self.assertTrue(os.path.exists(os.path.join(apps, "keep.bin")))
                row(app, "keep.bin")
                self.assertEqual(app.terminate(), 0, app.output())


class DiskExplorerLight(DiskExplorer, unittest.TestCase):
    appearance, scale = "light", 1


class DiskExplorerDark(DiskExplorer, unittest.TestCase):
    appearance, scale = "dark", 1


class DiskExplorerLight2x(DiskExplorer, unittest.TestCase):
    appearance, scale = "light", 2


class DiskExplorerDark2x(DiskExplorer, unittest.TestCase):
    appearance, scale = "dark", 2


class DiskKeyboard(unittest.TestCase):
    """The browse list by keyboard alone: Return on the focused place opens it, the folder map
    and the list drill down (Return, Right) and back up (Left, Ctrl+Up), the arrows move
    the highlight, Space opens and closes the preview, Ctrl+Space ticks the row (a screen
    reader reads it checked), and Ctrl+Backspace moves what is ticked to the Trash through the
    confirmation, whose Move is pressed with Return once the keyboard is on it."""

    def test_preview_tick_and_move_by_keyboard(self):
        with Home(settings=FINISHED_ONBOARDING) as home:
            fixture(home)
            folder = home.path
            for name, size in (("big.bin", 300_000), ("mid.bin", 200_000),
                               ("small.bin", 50_000), ("a-tiny.bin", 10_000)):
                with open(home.file(name), "wb") as f:
                    f.write(b"d" * size)
            app = App.start(shared_desktop(), home, args=["tovra://screen/disk"],
                            env={"TOVRA_SIM_FDA": "granted"})
            app.find("Home", role="push button", timeout=90)
            stops = app.tab_stops()
            self.assertFalse([s for s in stops if not s[1]], stops)
            app.tab_to("Home", role="push button")
            app.keys("Return")
            row(app, "big.bin")
            stops = app.tab_stops()
            self.assertIn(("text", "Search"), stops)
            self.assertTrue([s for s in stops if s[0] in ("list item", "list")], stops)

            # The folder map is a Tab stop that drills down and backs up as the list does:
            # Down highlights the largest tile (Projects), Return opens it, Left comes back;
            # in the list Right opens it and Ctrl+Up comes back.
            self.assertIn("Folder map", [name for _, name in stops])
            app.tab_to("Folder map")

            def inside():
                return not app.all(lambda name: name.startswith("Projects,"), "list item")
            app.keys("Down", "Return")
            wait_until(inside, 60, f"Projects opened from the map ({app.describe_focus()})")
            row(app, "big.bin")
            app.wait_focus("Folder map")
            app.keys("Left")
            row(app, "Projects")
            app.tab_into("list item", "list")
            app.arrow_to(lambda name: name.startswith("Projects,"))
            app.keys("Right")
            wait_until(inside, 60, f"Projects opened from the list ({app.describe_focus()})")
            app.keys("ctrl+Up")
            row(app, "Projects")

            def on(prefix):
                node = app.focused()
                return node is not None and node.name.startswith(prefix + ",")
            app.tab_into("list item", "list")
            app.arrow_to(lambda name: name.startswith("big.bin,"))

            before = len(windows(app))
            app.keys("space")
            wait_until(lambda: len(windows(app)) > before, 30, "the preview window")
            # The one preview of every screen: the search kit's window, showing the file.
            preview = app.find("Quick Look", role="frame")
            wait_until(lambda: app.within(preview, "big.bin"), 30, "big.bin in the preview")
            app.keys("space")
            wait_until(lambda: len(windows(app)) == before, 30, "the preview closed")

            self.assertFalse(app.is_checked(row(app, "big.bin")))
            app.keys("ctrl+space")
            wait_until(lambda: app.is_checked(row(app, "big.bin")), 10, "big.bin ticked")
            app.keys("Down", "Down")
            wait_until(lambda: on("small.bin"), 10, f"small.bin focused ({app.describe_focus()})")
            app.keys("ctrl+space", "ctrl+space")
            wait_until(lambda: not app.is_checked(row(app, "small.bin")), 10, "small.bin unticked")
            self.assertTrue(app.is_checked(row(app, "big.bin")))

            app.keys("ctrl+BackSpace")
            confirm = wait_until(lambda: [n for n in app.all(role="push button")
                                          if n.name.startswith("Move ")
                                          and n.name.endswith("to Trash")][1:], 30,
                                 "the confirmation")
            app.tab_to(confirm[-1].name, role="push button", activate=False)
            app.keys("Return", activate=False)
            trash = home.file(".local/share/Trash/files/big.bin")
            wait_until(lambda: os.path.exists(trash), 60, "big.bin in the Trash")
            for name in ("mid.bin", "small.bin", "a-tiny.bin"):
                self.assertTrue(os.path.exists(os.path.join(folder, name)), name)
            # Bars and cards fading in around buttons with shadows drew with painter errors.
            painted = [line for line in app.output().splitlines() if line.startswith("QPainter")]
            self.assertEqual(painted, [])
            self.assertEqual(app.terminate(), 0, app.output())


if __name__ == "__main__":
    unittest.main()
