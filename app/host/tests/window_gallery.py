"""The design system's galleries in a real window: `tovra-gallery` opens on the first page, the
arrow keys in its list walk every page, and each page is shot light and dark, at 1x and 2x. A
page counts as shown when one of its own texts is on the accessibility bus and its picture is
more than a blank background. Ctrl+Q quits."""

import os
import subprocess
import unittest

from tovra_harness import App, Home, shared_desktop, wait_until

# Each page's title in the list, and a text only that page shows.
PAGES = [
    ("components", "Components", "Screen title"),
    ("dialogs", "Confirmation dialogs", "Restart now?"),
    ("file-tables", "File tables", "Select all"),
    ("first-run", "First run", "Step title"),
    ("first-run-live", "First run (animated)", "Drag the app into the list"),
    ("foundations", "Foundations", "Glass card"),
    ("lists", "Lists", "User essentials"),
    ("pickers", "Pickers", "Vendor Suite"),
    ("screen-pieces", "Screen pieces", "Find installer files"),
    ("search-kit", "Search kit", "Preview width"),
    ("stage", "Stage", "3 of 6 selected"),
]


def colours(path):
    """How many distinct colours a picture holds: a blank page has a handful."""
    out = subprocess.run(["identify", "-format", "%k", path], capture_output=True, text=True,
                         check=True).stdout
    return int(out.strip() or 0)


class GalleryPages:
    appearance, scale = "light", 1

    def test_every_page_by_keys(self):
        listed = subprocess.run([os.environ["TOVRA_GALLERY"], "--list"], capture_output=True,
                                text=True, check=True).stdout.split("\n")
        self.assertEqual([line.split("\t")[0] for line in listed if line],
                         [p[0] for p in PAGES])
        args = ["--dark"] if self.appearance == "dark" else []
        with Home() as home:
            app = App.start(shared_desktop(), home, args=args, program=os.environ["TOVRA_GALLERY"],
                            scale=self.scale)
            for i, (ident, title, text) in enumerate(PAGES):
                if i > 0:
                    app.keys("Down")
                app.find(title, role="list item")
                app.find(text)
                shot = app.screenshot(f"gallery-{ident}-{self.appearance}-{self.scale}x")
                self.assertGreater(colours(shot), 200, f"{ident} looks blank")
            app.keys("ctrl+q")
            self.assertEqual(app.wait_exit(), 0, app.output())


class GalleryLight(GalleryPages, unittest.TestCase):
    appearance, scale = "light", 1


class GalleryDark(GalleryPages, unittest.TestCase):
    appearance, scale = "dark", 1


class GalleryLight2x(GalleryPages, unittest.TestCase):
    appearance, scale = "light", 2


class GalleryDark2x(GalleryPages, unittest.TestCase):
    appearance, scale = "dark", 2


class SearchKitByKeys(unittest.TestCase):
    """The search kit's page by keyboard alone in a real window: Tab reaches the results on their
    current row, the arrows move through them (the row reached reads as focused), Space shows
    the file at the cursor in the preview window, whose arrows move on through the results, and
    Escape closes it."""

    def test_results_and_quick_look(self):
        import pyatspi

        def selected():
            """The names of the selected rows of the results."""
            names = []
            for node in app._walk(app.find("Results", role="list")):
                try:
                    if node.getRoleName() == "list item" and \
                            node.getState().contains(pyatspi.STATE_SELECTED):
                        names.append(node.name.split(", ")[0])
                except Exception:
                    continue
            return names

        def shows(name):
            window = app.find("Quick Look", role="frame")
            return window.getState().contains(pyatspi.STATE_ACTIVE) and \
                app.within(window, name) is not None

        with Home() as home:
            app = App.start(shared_desktop(), home, args=["search-kit"],
                            program=os.environ["TOVRA_GALLERY"])
            app.find("Preview width")
            # The list takes the keyboard on its current row, which a screen reader reads.
            app.tab_to("Quarterly report final.pdf, PDF, /home/ada/Documents/Reports, 2.1 MB, "
                       "Today", role="list item")
            app.keys("Down")
            # The row the keys reached is the one a screen reader reads as focused.
            app.wait_focus("Report notes.md, /home/ada/Notes, 14 KB, Yesterday", role="list item")
            wait_until(lambda: selected() == ["Report notes.md"], message="the second result")
            app.keys("space")
            wait_until(lambda: shows("Report notes.md"), message="the preview of the cursor's file")
            # The preview has the keyboard: its arrows move through the results.
            app.keys("Down", activate=False)
            resume = "re\u0301sume\u0301 \U0001F4C4 report.txt"
            wait_until(lambda: shows(resume), message="the next file in the preview")
            self.assertEqual(selected(), [resume])
            app.keys("Escape", activate=False)
            app.gone("Quick Look", role="frame")
            app.keys("ctrl+q")
            self.assertEqual(app.wait_exit(), 0, app.output())
