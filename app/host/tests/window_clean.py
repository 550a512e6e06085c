"""The Clean screen in a real window, as a person uses it.

With the real engine on a fake home: scan, open a category, expand a group, switch one of its
files off, clean, read the summary; a snapshot of the whole home before and after shows that
exactly the chosen files went. With the real engine and a stand-in sudo: the unlock asks for
the administrator password in the app's sheet, the typed password reaches sudo, and the system
items appear. Screenshots of every step, light and dark, 1x and 2x."""

import os
import unittest
import urllib.parse

from tovra_harness import AskpassBundle, FINISHED_ONBOARDING, App, Home, shared_desktop, wait_until

# The fake home: what the scan finds (user caches, the Trash), what it must leave alone (a
# document, another app's settings, a developer cache, which a scan leaves off unless asked).
PLANTED = {
    ".cache/appa/one.bin": 40_000,
    ".cache/appa/two.bin": 30_000,
    ".cache/appa/keep.bin": 20_000,
    ".cache/appb/other.bin": 50_000,
    ".local/share/Trash/files/old-notes.txt": 12_000,
    ".local/share/Trash/info/old-notes.txt.trashinfo": 60,
    "Documents/report.txt": 5_000,
    ".config/someapp/settings.conf": 300,
    ".cache/pip/wheels/pkg.whl": 8_000,
}
EXCLUDED = ".cache/appa/keep.bin"
# The app's own caches and records: not the user's files, and written while it runs.
OWN = (".cache/tovra", ".local/share/tovra", ".local/state/tovra", ".config/app.corvane",
       "app-", "run/")


def plant(home, files):
    for rel, size in files.items():
        path = home.file(rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(os.urandom(16) + b"x" * (size - 16) if size > 16 else b"x" * size)


def snapshot(root):
    """Every file and folder under the home (relative path → size, or None for a folder)."""
    seen = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs:
            rel = os.path.relpath(os.path.join(folder, name), root)
            seen[rel + "/"] = None
        for name in files:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root)
            try:
                seen[rel] = os.lstat(path).st_size
            except FileNotFoundError:
                continue
    return seen


def buttons_starting(app, prefix):
    return app.all(lambda name: name.startswith(prefix), "push button")


def row_click(app, node, scale, depth, what):
    """Clicks the chevron or the check box of a painted list row, where a person would: the
    row starts 12 points in, a level indents 22; the chevron is 14 wide, the box 16, 8 apart."""
    import pyatspi

    # A list that has just opened may still be sliding into place: click where it came to rest.
    seen = []

    def resting():
        e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        seen.append((e.x, e.y, e.width, e.height))
        return e if len(seen) > 1 and seen[-1] == seen[-2] else None

    box = wait_until(resting, 10, "the row to come to rest", interval=0.1)
    left = 12 + 22 * depth
    x = left + 7 if what == "chevron" else left + 14 + 8 + 8
    # The accessibility tree gives points; the pointer moves in pixels.
    app.desktop.run(["xdotool", "mousemove", "--sync", str(int((box.x + x) * scale)),
                     str(int((box.y + box.height / 2) * scale)), "click", "1"])


UNITS = {"bytes": 1, "KB": 1e3, "MB": 1e6, "GB": 1e9, "TB": 1e12}


def free_figure(app):
    """The free space a screen shows ("70.86 GB free"), in bytes."""
    text = wait_until(lambda: [n for n in app.names("label") if n.endswith(" free")], 10,
                      "a free-space figure")[0]
    number, unit = text[:-len(" free")].replace(",", "").split()
    return float(number) * UNITS[unit]


def disk_free(path):
    """The space the user can fill on the volume of `path`, in bytes, as the screens count it."""
    st = os.statvfs(path)
    return st.f_bavail * st.f_frsize


def df_in_use(path):
    """df's Use% of the volume of `path`: used ÷ (used + available), rounded up; the blocks kept
    for root are neither."""
    st = os.statvfs(path)
    used = (st.f_blocks - st.f_bfree) * st.f_frsize
    available = st.f_bavail * st.f_frsize
    return -(-used * 100 // (used + available))


def in_use_after(app):
    """The share of the disk the results say will be in use after the clean, in percent."""
    suffix = "% of the disk in use after cleaning"
    text = wait_until(lambda: [n for n in app.names("label") if n.endswith(suffix)], 10,
                      "the share in use after cleaning")[0]
    return int(text[:-len(suffix)])


def last_cleaned(app):
    return wait_until(lambda: [n for n in app.names("label") if n.startswith("Last cleaned")],
                      10, "the last clean on the disk card")[0]


def window_states(desktop, window):
    """The window's _NET_WM_STATE atoms and the window it stands over (WM_TRANSIENT_FOR)."""
    out = desktop.run(["xprop", "-id", str(window), "_NET_WM_STATE", "WM_TRANSIENT_FOR"]).stdout
    states = out.split("=", 1)[1].split("\n", 1)[0] if "_NET_WM_STATE(ATOM)" in out else ""
    over = out.rsplit("window id # ", 1)[1].split()[0] if "window id # " in out else None
    return {s.strip() for s in states.split(",") if s.strip()}, int(over, 16) if over else None


def start(home, scale, **kw):
    env = kw.pop("env", {})
    env.setdefault("TOVRA_SYSFS_ROOT", home.file("sys"))
    env.setdefault("TOVRA_SIM_FDA", "granted")
    os.makedirs(home.file("sys"), exist_ok=True)
    return App.start(shared_desktop(), home, env=env, scale=scale, **kw)


class CleanFlow:
    appearance, scale = "light", 1

    def shot(self, app, name):
        app.screenshot(f"clean-{name}-{self.appearance}-{self.scale}x")

    def test_scan_exclude_one_path_clean_and_exactly_the_chosen_files_go(self):
        with Home(settings={**FINISHED_ONBOARDING, "appearance": self.appearance}) as home:
            plant(home, PLANTED)
            app = start(home, self.scale)
            app.press("Clean", role="push button")
            scan = app.find("Scan", role="push button")
            self.shot(app, "idle")

            app.press(scan)
            delete = wait_until(lambda: buttons_starting(app, "Delete "), 60,
                                "the results and their Delete button")[0]
            self.shot(app, "results")
            # The share in use is df's: what is found is a few hundred KB, far below a point of
            # the disk, and the shared disk may cross one point while it is read.
            self.assertLessEqual(abs(in_use_after(app) - df_in_use(home.path)), 1)
            # What the app wrote into the home by now (its caches, settings, the dry run's
            # plan) is part of the picture the clean is judged against.
            before = snapshot(home.path)

            app.press("Review App caches", role="push button")
            appa = app.find("appa", role="list item")
            row_click(app, appa, self.scale, 0, "chevron")
            keep = app.find("keep.bin", role="list item", timeout=30)
            self.assertTrue(app.is_checked(keep))
            row_click(app, keep, self.scale, 1, "box")
            wait_until(lambda: not app.is_checked(app.find("keep.bin", role="list item")), 10,
                       "keep.bin to be switched off")
            self.shot(app, "details")

            delete = wait_until(lambda: buttons_starting(app, "Delete "), 10, "Delete")[0]
            app.press(delete)
            confirm = app.find("Delete now", role="push button")
            self.shot(app, "confirmation")
            app.press(confirm)
            done = app.find("Done", role="push button", timeout=60)
            wait_until(lambda: [n for n in app.names() if "freed" in n], 10, "the freed size")
            self.shot(app, "done")

            after = snapshot(home.path)
            removed = {p for p in before if p not in after}
            expected = {".cache/appa/one.bin", ".cache/appa/two.bin", ".cache/appb/other.bin",
                        ".local/share/Trash/files/old-notes.txt",
                        ".local/share/Trash/info/old-notes.txt.trashinfo"}
            self.assertEqual(removed, expected, app.output())
            for rel, size in PLANTED.items():
                if rel not in expected:
                    self.assertEqual(after.get(rel), size, rel)
            changed = {p for p in before if p in after and before[p] != after[p]
                       and not p.startswith(OWN)}
            self.assertEqual(changed, set())

            app.press(done)
            app.find("Scan", role="push button")
            # The disk card tells this clean, and Smart Scan tells the same clean and the same
            # free space: one record and one figure, both from the engine.
            line = last_cleaned(app)
            self.assertEqual(app.all("Never cleaned", role="label"), [])
            self.shot(app, "idle-after-clean")
            app.press("Smart Scan", role="push button")
            app.find("Start Smart Scan", role="push button")
            self.assertEqual(last_cleaned(app), line)
            # The disk is shared with other work, which can fill or free more of it between two
            # readings than their allowance: the two screens are compared over readings while
            # the disk itself stood nearly still, each screen shown anew (it reads the figure
            # when shown) between two looks at the disk.
            def both_read_while_still():
                disk = disk_free(home.path)
                app.press("Clean", role="push button")
                app.find("Scan", role="push button")
                both_read_while_still.free = free_figure(app)
                app.press("Smart Scan", role="push button")
                app.find("Start Smart Scan", role="push button")
                return abs(disk_free(home.path) - disk) < 0.002 * both_read_while_still.free
            wait_until(both_read_while_still, 120, "a moment the shared disk stood still",
                       interval=0)
            free = both_read_while_still.free
            # Smart Scan redraws its card a moment after it is shown.
            wait_until(lambda: abs(free_figure(app) - free) < 0.01 * free, 10,
                       "the Clean screen's free space on Smart Scan")
            self.shot(app, "smartscan-idle-after-clean")
            self.assertEqual(app.terminate(), 0, app.output())


    def test_the_trash_by_its_items_and_no_category_the_start_page_left_out(self):
        """The Trash as a file manager shows it: three items (one a folder of several files),
        each named with the place it came from. One switched off: the confirmation does not say
        the Trash is emptied, and that item keeps its .trashinfo. The developer caches, which
        the start page leaves out, are neither shown nor counted."""
        trash = ".local/share/Trash"
        files = {f"{trash}/files/report.pdf": 30_000, f"{trash}/files/notes.txt": 2_000,
                 ".cache/pip/wheels/pkg.whl": 800_000}
        files.update({f"{trash}/files/old photos/p{i}.jpg": 5_000 for i in range(6)})
        with Home(settings={**FINISHED_ONBOARDING, "appearance": self.appearance}) as home:
            plant(home, files)
            os.makedirs(home.file(f"{trash}/info"))
            for name, origin in (("report.pdf", "Documents/report.pdf"),
                                 ("old photos", "Pictures/old%20photos"),
                                 ("notes.txt", "notes.txt")):
                with open(home.file(f"{trash}/info/{name}.trashinfo"), "w") as f:
                    f.write(f"[Trash Info]\nPath={home.path}/{origin}\n"
                            "DeletionDate=2026-12-01T10:00:00\n")
            app = start(home, self.scale)
            app.press("Clean", role="push button")
            app.press(app.find("Scan", role="push button"))
            wait_until(lambda: buttons_starting(app, "Delete "), 60, "the results")
            self.assertEqual(app.all("Review Developer", role="push button"), [])
            self.assertEqual([n for n in app.names() if "Developer" in n], [])
            self.assertIn("Files waiting in the Trash \u00b7 3 items", app.names())
            app.press("Review Trash", role="push button")
            row_click(app, app.find("Trash", role="list item"), self.scale, 0, "chevron")
            photos = app.find("old photos (from ~/Pictures)", role="list item", timeout=30)
            for item in ("report.pdf (from ~/Documents)", "notes.txt (from ~)"):
                app.find(item, role="list item")
            self.shot(app, "trash-items")
            row_click(app, photos, self.scale, 1, "box")
            wait_until(lambda: not app.is_checked(
                app.find("old photos (from ~/Pictures)", role="list item")), 10,
                "the folder of photos to be switched off")
            app.press(wait_until(lambda: buttons_starting(app, "Delete "), 10, "Delete")[0])
            confirm = app.find("Delete now", role="push button")
            self.assertEqual([n for n in app.names() if "The Trash is emptied" in n], [])
            wait_until(lambda: [n for n in app.names() if "2 of the 3 items in the Trash" in n],
                       10, "the confirmation's words on the Trash")
            self.shot(app, "trash-confirmation")
            app.press(confirm)
            app.find("Done", role="push button", timeout=60)
            for gone in ("files/report.pdf", "info/report.pdf.trashinfo", "files/notes.txt",
                         "info/notes.txt.trashinfo"):
                self.assertFalse(os.path.lexists(home.file(f"{trash}/{gone}")), gone)
            for kept in ("files/old photos/p5.jpg", "info/old photos.trashinfo"):
                self.assertTrue(os.path.exists(home.file(f"{trash}/{kept}")), kept)
            self.assertTrue(os.path.exists(home.file(".cache/pip/wheels/pkg.whl")))
            self.assertEqual(app.terminate(), 0, app.output())


class CleanKeyboard(unittest.TestCase):
    """The same clean with the keyboard alone: Return scans, Tab reaches every named control
    and the opened list, the arrows, Right and Space switch one file off (read back through the
    accessibility tree). Return on a focused button presses that button; Return in the list,
    which has no use for it, presses the bar's Delete; then the confirmation and the done
    screen by Tab and Return."""

    def test_scan_exclude_and_clean_by_keys(self):
        with Home(settings=FINISHED_ONBOARDING) as home:
            plant(home, PLANTED)
            app = start(home, 1, args=["tovra://screen/clean"])
            app.find("Scan", role="push button")
            app.keys("Return")
            wait_until(lambda: buttons_starting(app, "Delete "), 60,
                       "the results and their Delete button")
            before = snapshot(home.path)
            stops = app.tab_stops()
            self.assertFalse([s for s in stops if not s[1]], stops)

            # Return on a focused button is that button's: it opens the category, and the
            # screen's default (Delete) stays out of it.
            app.tab_to("Review App caches", role="push button")
            app.keys("Return")
            app.find("appa", role="list item", timeout=30)
            self.assertEqual(app.all("Delete now", role="push button"), [])
            wait_until(app.focus_in_screen, 10, f"the keyboard kept ({app.describe_focus()})")
            app.tab_into("list item")
            app.arrow_to("appa", "list item")
            app.keys("Right")
            app.find("keep.bin", role="list item", timeout=30)
            app.arrow_to("keep.bin", "list item")
            self.assertTrue(app.is_checked(app.find("keep.bin", role="list item")))
            app.keys("space")
            wait_until(lambda: not app.is_checked(app.find("keep.bin", role="list item")), 10,
                       "keep.bin switched off")
            app.wait_focus("keep.bin", role="list item")

            # The list has no use for Return: it goes to the bar's default, Delete, which asks.
            app.keys("Return")
            app.find("Delete now", role="push button")
            app.tab_to("Delete now", role="push button", activate=False)
            app.keys("Return", activate=False)
            app.find("Done", role="push button", timeout=60)
            after = snapshot(home.path)
            removed = {p for p in before if p not in after}
            self.assertIn(".cache/appa/one.bin", removed)
            self.assertNotIn(EXCLUDED, removed)
            self.assertEqual(after.get(EXCLUDED), PLANTED[EXCLUDED])
            app.tab_to("Done", role="push button")
            app.keys("Return")
            app.find("Scan", role="push button")
            line = last_cleaned(app)
            self.assertEqual(app.terminate(), 0, app.output())

            # After a restart the clean is still the last one.
            app = start(home, 1, args=["tovra://screen/clean"])
            app.find("Scan", role="push button")
            self.assertEqual(last_cleaned(app), line)
            self.assertEqual(app.all("Never cleaned", role="label"), [])
            self.assertEqual(app.terminate(), 0, app.output())


class CleanFlowLight(CleanFlow, unittest.TestCase):
    appearance, scale = "light", 1


class CleanFlowDark(CleanFlow, unittest.TestCase):
    appearance, scale = "dark", 1


class CleanFlowLight2x(CleanFlow, unittest.TestCase):
    appearance, scale = "light", 2


class CleanFlowDark2x(CleanFlow, unittest.TestCase):
    appearance, scale = "dark", 2


class CleanNamesAndRefusals(unittest.TestCase):
    """A name is bytes: in the Trash, "raw\\xe9 name.txt" and "raw\ufffd name.txt" read the same
    ("raw\ufffd name.txt"); the one switched off stays and the other goes. Then a clean the engine
    refuses (the record of its scan is gone) says the engine's reason, not that the results are
    old. And results shown while the Trash is emptied outside the app say they are out of date.
    Light and dark."""

    def test_an_unticked_bad_name_stays_and_a_refusal_says_why(self):
        trash = ".local/share/Trash"
        bad, literal = "raw\udce9 name.txt", "raw\ufffd name.txt"
        for appearance in ("light", "dark"):
            with Home(settings={**FINISHED_ONBOARDING, "appearance": appearance}) as home:
                # The bad name is the larger, so it is the first of the two rows.
                plant(home, {f"{trash}/files/{bad}": 30_000, f"{trash}/files/{literal}": 10_000,
                             ".cache/appa/one.bin": 40_000})
                os.makedirs(home.file(f"{trash}/info"))
                for name in (bad, literal):
                    # As trash-put writes it: the original path's bytes, percent-encoded.
                    origin = urllib.parse.quote(os.fsencode(f"{home.path}/{name}"))
                    with open(home.file(f"{trash}/info/{name}.trashinfo"), "w") as f:
                        f.write(f"[Trash Info]\nPath={origin}\nDeletionDate=2026-12-01T10:00:00\n")
                app = start(home, 1)
                try:
                    app.press("Clean", role="push button")
                    app.press(app.find("Scan", role="push button"))
                    wait_until(lambda: buttons_starting(app, "Delete "), 60, "the results")
                    app.press("Review Trash", role="push button")
                    row_click(app, app.find("Trash", role="list item"), 1, 0, "chevron")
                    label = f"{literal} (from ~)"
                    rows = wait_until(lambda: app.all(label, role="list item")
                                      if len(app.all(label, role="list item")) == 2 else None,
                                      30, "both rows, read alike")
                    import pyatspi

                    def top(node):
                        return node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).y

                    # The rows are shown largest first: the upper one is the bad name's.
                    row_click(app, min(rows, key=top), 1, 1, "box")
                    wait_until(lambda: [app.is_checked(r) for r in sorted(
                        app.all(label, role="list item"), key=top)] == [False, True],
                               10, "the bad name to be switched off")
                    app.screenshot(f"clean-names-unticked-{appearance}")
                    app.press(wait_until(lambda: buttons_starting(app, "Delete "), 10,
                                         "Delete")[0])
                    app.press(app.find("Delete now", role="push button"))
                    app.press(app.find("Done", role="push button", timeout=60))
                    self.assertTrue(os.path.exists(home.file(f"{trash}/files/{bad}")))
                    self.assertTrue(os.path.exists(home.file(f"{trash}/info/{bad}.trashinfo")))
                    self.assertFalse(os.path.lexists(home.file(f"{trash}/files/{literal}")))

                    plant(home, {".cache/appa/one.bin": 40_000})
                    app.press(app.find("Scan", role="push button", timeout=30))
                    delete = wait_until(lambda: buttons_starting(app, "Delete "), 60,
                                        "the results")[0]
                    runs = home.file(".local/state/tovra/runs")
                    for run in os.listdir(runs):
                        for name in os.listdir(os.path.join(runs, run)):
                            os.remove(os.path.join(runs, run, name))
                    app.press(delete)
                    app.press(app.find("Delete now", role="push button"))
                    app.find("Nothing was removed", role="label", timeout=60)
                    app.find("No scan for this run.", role="label")
                    self.assertEqual([n for n in app.names() if "15 minutes" in n], [])
                    self.assertTrue(os.path.exists(home.file(".cache/appa/one.bin")))
                    app.screenshot(f"clean-refused-{appearance}")

                    # The Trash emptied outside the app while results are shown: they say so.
                    app.press("Scan again", role="push button")
                    wait_until(lambda: buttons_starting(app, "Delete "), 60, "the results")
                    os.remove(home.file(f"{trash}/files/{bad}"))
                    os.remove(home.file(f"{trash}/info/{bad}.trashinfo"))
                    app.find("Results out of date", role="label", timeout=30)
                    self.assertEqual(buttons_starting(app, "Delete "), [])
                    app.screenshot(f"clean-outdated-{appearance}")
                except Exception:
                    print(app.output())
                    raise
                self.assertEqual(app.terminate(), 0, app.output())


class CleanSkippedPopover(unittest.TestCase):
    """A folder on the keep list is reported as skipped by the scan; the list of what was
    skipped opens in a popover that a screen reader reaches, path by path."""

    def test_the_skipped_list_is_in_the_accessibility_tree(self):
        with Home(settings={**FINISHED_ONBOARDING, "appearance": "light"}) as home:
            plant(home, PLANTED)
            keep = home.file(".local/share/tovra/protect/clean.list")
            os.makedirs(os.path.dirname(keep), exist_ok=True)
            with open(keep, "w") as f:
                f.write("~/.cache/appb\n")
            app = start(home, 1)
            try:
                app.press("Clean", role="push button")
                app.press("Scan", role="push button")
                app.press("1 skipped", role="push button", timeout=60)
                app.find("1 skipped", role="list", timeout=20)
                wait_until(lambda: [n for n in app.names("list item")
                                    if n.startswith("~/.cache/appb") and "keep list" in n],
                           20, "the skipped folder and its reason inside the popover")
                app.screenshot("clean-skipped-popover-light")
                # Escape to the popover, which has the keys (`App.keys` would raise the window).
                app.desktop.run(["xdotool", "key", "--clearmodifiers", "Escape"])
                app.gone("1 skipped", role="list")
            except Exception:
                print(app.output())
                raise
            self.assertEqual(app.terminate(), 0, app.output())


class CleanReviewItem(unittest.TestCase):
    """The data of a Flatpak app that is no longer installed may be the user's own (a game's
    saves): the engine holds it back for review, the screen shows it unticked, and Delete leaves
    it on disk."""

    def test_data_held_for_review_survives_a_clean(self):
        save = ".var/app/org.gone.Game/data/saves/slot1.sav"
        with Home(settings={**FINISHED_ONBOARDING, "appearance": "light"}) as home:
            plant(home, {save: 30_000, ".cache/appa/one.bin": 40_000})
            app = start(home, 1)
            try:
                app.press("Clean", role="push button")
                app.press("Scan", role="push button")
                wait_until(lambda: buttons_starting(app, "Delete "), 60,
                           "the results and their Delete button")
                app.press("Review Leftovers", role="push button")
                game = app.find("org.gone.Game", role="list item", timeout=30)
                self.assertFalse(app.is_checked(game))
                self.assertIn("Check first", game.description)
                app.screenshot("clean-review-item-light")
                app.press(wait_until(lambda: buttons_starting(app, "Delete "), 10, "Delete")[0])
                app.press("Delete now", role="push button")
                app.find("Done", role="push button", timeout=60)
            except Exception:
                print(app.output())
                raise
            self.assertFalse(os.path.exists(home.file(".cache/appa/one.bin")), app.output())
            self.assertEqual(os.path.getsize(home.file(save)), 30_000, app.output())
            self.assertEqual(app.terminate(), 0, app.output())


@unittest.skipUnless(os.environ.get("TOVRA_APP_ASKPASS_FIXTURE"), "askpass fixtures not built")
class CleanUnlock(unittest.TestCase):
    """The real engine asks a stand-in sudo (which runs the askpass helper as sudo does and
    grants rights for the right password) and reads its system sections under a fixture root."""

    def setUp(self):
        bundle = AskpassBundle(None, "clean-unlock-")
        self.addCleanup(bundle.close)
        self.app, self.engine = bundle.app, bundle.engine

    def locked_clean(self, home):
        """A package download under the fixture root and a cache of the user's, the stand-in
        sudo taking "correct horse": its state folder and the app started on it."""
        plant(home, {"root/var/cache/apt/archives/tool_1.0_amd64.deb": 700_000,
                     ".cache/appa/one.bin": 40_000})
        sudo_state = home.file("sudo-state")
        os.makedirs(sudo_state)
        app = start(home, 1, program=self.app, env={
            "TOVRA_ENGINE_DIR": self.engine,
            "TOVRA_TEST_MODE": "1",
            "TOVRA_SUDO": os.environ["TOVRA_FAKE_SUDO"],
            "TOVRA_SYSTEM_ROOT": home.file("root"),
            "TOVRA_FAKE_SUDO_STATE": sudo_state,
            "TOVRA_FAKE_SUDO_PASSWORD": "correct horse",
        })
        return sudo_state, app

    def test_unlock_asks_for_the_password_and_brings_the_system_items(self):
        for appearance in ("light", "dark"):
            with self.subTest(appearance=appearance), \
                    Home(settings={**FINISHED_ONBOARDING, "appearance": appearance}) as home:
                sudo_state, app = self.locked_clean(home)
                app.press("Clean", role="push button")
                app.press("Scan", role="push button")
                app.find("System items are locked", role="label", timeout=60)
                self.assertEqual(app.all("Review System", role="push button"), [])
                app.screenshot(f"clean-locked-{appearance}")

                app.press("Unlock", role="push button")
                app.find("Password", role="password text", timeout=30)
                app.type_text("correct horse")
                app.screenshot(f"clean-unlock-sheet-{appearance}")
                app.press("Allow", role="push button")

                app.find("Review System", role="push button", timeout=60)
                with open(os.path.join(sudo_state, "got")) as f:
                    self.assertEqual(f.read(), "correct horse\n")
                app.gone("Password", role="password text")
                app.gone("System items are locked", role="label")
                self.assertNotIn("correct horse", app.output())
                # The system group the engine found under the fixture root is listed.
                app.press("Review System", role="push button")
                app.find("Package downloads", role="list item", timeout=30)
                app.screenshot(f"clean-unlocked-{appearance}")

                # One password for the action: the clean is an engine run of its own, whose sudo
                # the app answers with the password it holds, with no second sheet.
                app.press(wait_until(lambda: buttons_starting(app, "Delete "), 10, "Delete")[0])
                app.find("Delete now", role="push button")
                # The confirmation stands over the window and has no taskbar entry of its own.
                main = int(app.window_id())
                dialog = wait_until(lambda: [w for w in app.desktop.run(
                    ["xdotool", "search", "--onlyvisible", "--pid", str(app.proc.pid)]
                ).stdout.split() if int(w) != main], 20, "the confirmation's window")[0]
                states, over = window_states(app.desktop, dialog)
                self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", states)
                self.assertIn("_NET_WM_STATE_SKIP_PAGER", states)
                self.assertEqual(over, main)
                self.assertNotIn("_NET_WM_STATE_SKIP_TASKBAR", window_states(app.desktop, main)[0])
                app.press("Delete now", role="push button")
                app.find("Done", role="push button", timeout=60)
                self.assertEqual(home.read("sudo-state", "answers"), "correct horse\n" * 2)
                self.assertFalse(os.path.exists(
                    home.file("root/var/cache/apt/archives/tool_1.0_amd64.deb")), app.output())
                self.assertEqual(app.terminate(), 0, app.output())

    def test_three_wrong_passwords_are_said_not_to_be_accepted(self):
        with Home(settings={**FINISHED_ONBOARDING, "appearance": "dark"}) as home:
            sudo_state, app = self.locked_clean(home)
            app.press("Clean", role="push button")
            app.press("Scan", role="push button")
            app.find("System items are locked", role="label", timeout=60)
            app.press("Unlock", role="push button")
            for attempt in range(3):
                app.find("Password", role="password text", timeout=30)
                if attempt:
                    app.find("That password was not accepted. Try again.", role="label")
                    if attempt == 2:
                        app.screenshot("clean-unlock-wrong-dark")
                app.type_text(f"wrong {attempt}")
                app.press("Allow", role="push button")
                answers = home.file("sudo-state", "answers")
                wait_until(lambda: os.path.exists(answers) and
                           home.read(answers).count("\n") > attempt, 30, "the answer to reach sudo")
            said = wait_until(lambda: [n.name for n in app.all(role="label")
                                       if "The password was not accepted." in (n.name or "")], 60,
                              "the words that the password was not accepted")[0]
            self.assertIn("The password was not accepted.", said)
            self.assertNotIn("not allowed to use sudo", said)
            app.screenshot("clean-unlock-declined-dark")
            self.assertEqual(app.terminate(), 0, app.output())


@unittest.skipUnless(os.environ.get("TOVRA_APP_ASKPASS_FIXTURE"), "askpass fixtures not built")
class CleanWithoutSudo(unittest.TestCase):
    """A machine without sudo (a Debian installed with a root password): the Clean screen says
    that sudo is not installed and how to get it, and offers no unlock that could not work."""

    def setUp(self):
        bundle = AskpassBundle(None, "clean-nosudo-")
        self.addCleanup(bundle.close)
        self.app, self.engine = bundle.app, bundle.engine

    def test_the_screen_says_sudo_is_missing_and_how_to_get_it(self):
        for appearance in ("light", "dark"):
            with self.subTest(appearance=appearance), \
                    Home(settings={**FINISHED_ONBOARDING, "appearance": appearance}) as home:
                plant(home, {"root/var/cache/apt/archives/tool_1.0_amd64.deb": 700_000,
                             ".cache/appa/one.bin": 40_000})
                app = start(home, 1, program=self.app, env={
                    "TOVRA_ENGINE_DIR": self.engine,
                    "TOVRA_TEST_MODE": "1",
                    # A user without sudo: root would need none.
                    "TOVRA_TEST_AS": "user",
                    "TOVRA_SUDO": home.file("no-sudo-here"),
                    "TOVRA_SYSTEM_ROOT": home.file("root"),
                })
                try:
                    app.press("Clean", role="push button")
                    app.press("Scan", role="push button")
                    app.find("System items are locked", role="label", timeout=60)
                    text = wait_until(lambda: [n for n in app.names("label")
                                               if n.startswith("sudo is not installed")],
                                      20, "the words that sudo is missing")[0]
                    self.assertIn("apt install sudo", text)
                    self.assertIn("usermod -aG sudo", text)
                    self.assertEqual(app.all("Unlock", role="push button"), [])
                    app.screenshot(f"clean-no-sudo-{appearance}")
                except Exception:
                    print(app.output())
                    raise
                self.assertEqual(app.terminate(), 0, app.output())


if __name__ == "__main__":
    unittest.main()
