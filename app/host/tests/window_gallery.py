"""The design system's galleries in a real window: `tovra-gallery` opens on the first page, the
arrow keys in its list walk every page, and each page is shot light and dark, at 1x and 2x. A
page counts as shown when one of its own texts is on the accessibility bus and its picture is
more than a blank background. Ctrl+Q quits."""

import os
import subprocess
import unittest

from tovra_harness import App, Home, shared_desktop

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
