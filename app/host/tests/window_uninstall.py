"""The Uninstall screen in a real window with the real engine on a fake home.

A launcher the user installed (its desktop entry, its program in a folder of its own in
~/Applications, its folders in ~/.config and ~/.local/share, its autostart entry) is ticked, its
data added, confirmed and moved to the Trash: every one of those files ends up in the freedesktop Trash and the app leaves the list. A
Flatpak app is removed through a stand-in `flatpak` that records how it was called. Screenshots
of every phase, light and dark, 1x and 2x."""

import os
import unittest

from tovra_harness import FINISHED_ONBOARDING, App, Home, shared_desktop, wait_until

NOTES = "Acme Notes"
PAINT = "Example Paint"
PAINT_ID = "org.example.Paint"

# The user's own app and everything it left in the home.
NOTES_FILES = {
    ".local/share/applications/acme-notes.desktop": None,  # written by plant()
    "Applications/acme-notes/acme-notes": "#!/bin/sh\nexit 0\n",
    ".config/acme-notes/settings.ini": "[ui]\ntheme=dark\n",
    ".local/share/acme-notes/notes.db": "n" * 4000,
    ".config/autostart/acme-notes.desktop":
        "[Desktop Entry]\nType=Application\nName=Acme Notes\nExec=acme-notes --tray\n",
}


def stand_ins(home):
    """The environment that has a test run of the engine take the system's programs from
    `fakebin` first and the system's folders from an empty `system`, so that the list holds the
    home's apps alone, whatever the machine has installed."""
    os.makedirs(home.file("system"), exist_ok=True)
    return {"TOVRA_TEST_MODE": "1", "TOVRA_SYSTEM_PROGRAMS": home.file("fakebin"),
            "TOVRA_SYSTEM_ROOT": home.file("system")}


FLATPAK = """#!/bin/sh
# Stand-in for flatpak: records every call; nothing runs, and a removal takes the app away.
printf '%s\\n' "$*" >> "$FLATPAK_LOG"
if [ "$1" = uninstall ]; then
    for id; do :; done
    rm -rf "$XDG_DATA_HOME/flatpak/app/$id" \\
        "$XDG_DATA_HOME/flatpak/exports/share/applications/$id.desktop"
fi
exit 0
"""


def write(path, text, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


def plant(home):
    for rel, text in NOTES_FILES.items():
        if text is not None:
            write(home.file(rel), text, 0o755 if rel.startswith("Applications/") else 0o644)
    write(home.file(".local/share/applications/acme-notes.desktop"),
          "[Desktop Entry]\nType=Application\nName=Acme Notes\nIcon=accessories-text-editor\n"
          f"Exec={home.file('Applications/acme-notes/acme-notes')} %f\n")
    flat = home.file(".local/share/flatpak")
    os.makedirs(os.path.join(flat, "app", PAINT_ID, "current", "active"), exist_ok=True)
    write(os.path.join(flat, "exports/share/applications", PAINT_ID + ".desktop"),
          f"[Desktop Entry]\nType=Application\nName={PAINT}\nExec=flatpak run {PAINT_ID}\n")
    write(home.file(".var/app", PAINT_ID, "config/paint.conf"), "brush=3\n")
    write(home.file("fakebin/flatpak"), FLATPAK, 0o755)


def rows(app):
    """Names of the app rows the list shows."""
    return app.names("list item")


def row(app, name):
    return wait_until(lambda: next(iter(app.all(name, "list item")), None),
                      60, f"the row {name!r} (rows: {rows(app)})")


def click_row(app, node, scale, dx):
    import pyatspi

    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    app.desktop.run(["xdotool", "mousemove", "--sync", str(int((box.x + dx) * scale)),
                     str(int((box.y + box.height / 2) * scale)), "click", "1"])


def click_box(app, node, scale):
    """Clicks the row's check box, the first thing in the row."""
    click_row(app, node, scale, 20)


def move_button(app, word="Move to Trash"):
    return wait_until(lambda: [n for n in app.all(role="push button")
                               if n.name.startswith(word)], 30, f"the {word!r} button")[-1]


class UninstallFlow:
    appearance, scale = "light", 1

    def shot(self, app, name):
        app.screenshot(f"uninstall-{name}-{self.appearance}-{self.scale}x")

    def remove(self, app, name, with_data, word="Move to Trash", said=None):
        """Ticks the app, adds its data when asked, confirms the removal (its button and the
        sheet's named `word`: a package goes through its manager, not to the Trash)."""
        click_box(app, row(app, name), self.scale)
        wait_until(lambda: app.find("Will be removed", role="label"), 60, "the preview")
        if with_data:
            switch = app.find("Also remove my data in this app", role="push button")
            if not app.is_checked(switch):
                app.press(switch)
            wait_until(lambda: app.find("Your data, removed", role="label", timeout=5), 10,
                       "the data switched on")
        self.shot(app, f"{name.split()[1].lower()}-ticked")
        app.press(move_button(app, word))
        # The bar's button and, once the sheet is up, the sheet's own.
        def both():
            found = app.all(lambda name: name.startswith(word), "push button")
            return found if len(found) >= 2 else None
        confirm = wait_until(both, 10, "the confirmation")
        if said:
            app.find(said, timeout=10)
        self.shot(app, f"{name.split()[1].lower()}-confirm")
        app.press(confirm[-1])

    def test_a_launcher_goes_to_the_trash_and_a_flatpak_through_flatpak(self):
        with Home(settings={**FINISHED_ONBOARDING, "appearance": self.appearance}) as home:
            plant(home)
            log = home.file("flatpak.log")
            env = {**stand_ins(home),
                   "FLATPAK_LOG": log, "TOVRA_SIM_FDA": "granted"}
            app = App.start(shared_desktop(), home, args=["tovra://screen/uninstall"], env=env,
                            scale=self.scale)
            row(app, NOTES)
            row(app, PAINT)
            self.shot(app, "list")

            # A click on the row, not its box, shows what its removal takes, ticking nothing;
            # the file tree opens below the summaries.
            click_row(app, row(app, PAINT), self.scale, 120)
            wait_until(lambda: app.find("Will be removed", role="label", timeout=5), 60,
                       "the preview of the clicked app")
            self.assertFalse(app.is_checked(row(app, PAINT)))
            app.press("Show files", role="push button")
            app.find("Files of the app", role="list", timeout=30)
            self.shot(app, "files")
            app.press("Hide files", role="push button")
            # The search narrows the list; its clear button brings every app back.
            app.click("Search apps", role="text")
            app.type_text("paint")
            wait_until(lambda: NOTES not in rows(app) and PAINT in rows(app), 30,
                       f"the list narrowed (rows: {rows(app)})")
            app.press("Clear", role="push button")
            wait_until(lambda: NOTES in rows(app), 30, f"every app back (rows: {rows(app)})")

            self.remove(app, NOTES, with_data=True)
            trash = home.file(".local/share/Trash")
            for rel in NOTES_FILES:
                wait_until(lambda: not os.path.lexists(home.file(rel)), 60,
                           f"{rel} moved away ({app.output()[-2000:]})")
            names = os.listdir(os.path.join(trash, "files"))
            for gone in ("acme-notes.desktop", "acme-notes", "notes.db"):
                self.assertTrue(any(n == gone or n.startswith(gone) for n in names) or
                                any(os.path.exists(os.path.join(trash, "files", n, gone))
                                    for n in names), (gone, names))
            infos = os.listdir(os.path.join(trash, "info"))
            self.assertEqual(len(infos), len(names))
            recorded = "".join(open(os.path.join(trash, "info", i)).read() for i in infos)
            for rel in (".config/acme-notes", ".local/share/acme-notes",
                        ".config/autostart/acme-notes.desktop"):
                self.assertIn("Path=" + home.file(rel), recorded)
            wait_until(lambda: NOTES not in rows(app) and PAINT in rows(app), 60,
                       f"the list without {NOTES} (rows: {rows(app)})")
            self.shot(app, "notes-removed")

            self.remove(app, PAINT, with_data=True, word="Uninstall ·",
                        said=f"{PAINT} · removed with flatpak")
            wait_until(lambda: os.path.exists(log) and "uninstall" in open(log).read(), 60,
                       f"flatpak called ({app.output()[-2000:]})")
            calls = [line.split() for line in open(log).read().splitlines()]
            self.assertIn(["uninstall", "--noninteractive", "--user", PAINT_ID], calls)
            wait_until(lambda: not os.path.exists(home.file(".var/app", PAINT_ID)), 60,
                       "the app's data moved away")
            wait_until(lambda: PAINT not in rows(app), 60, f"the list without {PAINT}")
            painted = [line for line in app.output().splitlines() if line.startswith("QPainter")]
            self.assertEqual(painted, [])
            self.assertEqual(app.terminate(), 0, app.output())


class UninstallLight(UninstallFlow, unittest.TestCase):
    appearance, scale = "light", 1


class UninstallDark2x(UninstallFlow, unittest.TestCase):
    appearance, scale = "dark", 2


class UninstallKeyboard(unittest.TestCase):
    """The list by keyboard alone: Tab reaches the search field (named) and the list; the
    arrows move the highlight (its preview follows), Ctrl+Space ticks and unticks the row while
    Space stays the preview key, a screen reader reads each row's checked state, and Return
    moves the ticked app to the Trash through the confirmation."""

    def test_tick_untick_and_remove_by_keyboard(self):
        with Home(settings=FINISHED_ONBOARDING) as home:
            plant(home)
            env = {**stand_ins(home),
                   "FLATPAK_LOG": home.file("flatpak.log"), "TOVRA_SIM_FDA": "granted"}
            app = App.start(shared_desktop(), home, args=["tovra://screen/uninstall"], env=env)
            row(app, NOTES)
            row(app, PAINT)
            self.assertEqual(sorted(rows(app)), [NOTES, PAINT])
            stops = app.tab_stops()
            self.assertFalse([s for s in stops if not s[1]], stops)
            self.assertIn(("text", "Search apps"), stops)

            app.tab_into("list item", "list")
            app.arrow_to(NOTES, limit=6)
            wait_until(lambda: app.all("Will be removed", role="label"), 60,
                       "the preview of the highlighted app")
            self.assertFalse(app.is_checked(row(app, NOTES)))
            app.keys("ctrl+space")
            wait_until(lambda: app.is_checked(row(app, NOTES)), 10, "the app ticked")
            app.keys("ctrl+space")
            wait_until(lambda: not app.is_checked(row(app, NOTES)), 10, "the app unticked")
            # The arrows move on after a tick: Down then Up comes back to the same row.
            app.keys("ctrl+space", "Down", "Up")
            app.wait_focus(NOTES)
            self.assertTrue(app.is_checked(row(app, NOTES)))
            self.assertFalse(app.is_checked(row(app, PAINT)))

            app.keys("Return")
            wait_until(lambda: len([n for n in app.all(role="push button")
                                    if n.name.startswith("Move to Trash")]) >= 2, 30,
                       "the confirmation")
            sheet = app.all(lambda name: name.startswith("Move to Trash"), "push button")
            app.tab_to(sheet[-1].name, role="push button", activate=False)
            app.keys("Return", activate=False)
            wait_until(lambda: NOTES not in rows(app), 60, f"the list without {NOTES}")
            # The row goes as the run reports the app; the run's end follows.
            wait_until(lambda: not os.path.lexists(home.file("Applications/acme-notes/acme-notes")),
                       60, "the app's program gone")
            self.assertTrue(os.path.exists(home.file(".var/app", PAINT_ID, "config/paint.conf")))
            self.assertEqual(app.terminate(), 0, app.output())


class UninstallSmallestWindow(unittest.TestCase):
    """In the smallest window the app accepts, light at 1x and dark at 2x, the list with a ticked
    app is laid out within the window below its menu bar: the bar's Move to Trash button is whole
    and the picture passes the look checks (nothing cut by the window, nothing overlapping)."""

    SMALLEST = (900, 600)  # the least size the main window accepts, in points

    def test_the_ticked_list_fits_the_smallest_window(self):
        import pyatspi

        for appearance, scale in (("light", 1), ("dark", 2)):
            with self.subTest(appearance=appearance, scale=scale), \
                    Home(settings={**FINISHED_ONBOARDING, "appearance": appearance}) as home:
                plant(home)
                env = {**stand_ins(home),
                       "FLATPAK_LOG": home.file("flatpak.log"), "TOVRA_SIM_FDA": "granted"}
                desktop = shared_desktop()
                app = App.start(desktop, home, args=["tovra://screen/uninstall"], env=env,
                                scale=scale)
                row(app, NOTES)
                size = [str(side * scale) for side in self.SMALLEST]
                desktop.run(["xdotool", "windowsize", "--sync", app.window_id(), *size])
                wait_until(lambda: list(app.geometry()[2:]) == [int(s) for s in size], 10,
                           f"the window at {size} (it is {app.geometry()})")
                click_box(app, row(app, NOTES), scale)
                wait_until(lambda: app.find("Will be removed", role="label"), 60, "the preview")
                frame = app.find("Tovra", role="frame").queryComponent().getExtents(
                    pyatspi.DESKTOP_COORDS)
                button = move_button(app).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                self.assertLessEqual(button.y + button.height, frame.y + frame.height,
                                     f"Move to Trash ends at {button.y + button.height}, the "
                                     f"window at {frame.y + frame.height}")
                app.screenshot(f"uninstall-smallest-{appearance}-{scale}x")
                self.assertEqual(app.terminate(), 0, app.output())


if __name__ == "__main__":
    unittest.main()
