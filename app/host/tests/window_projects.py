"""The Projects screen in a real window with the real engine on a fake home.

An old project's node_modules is chosen for the user and deleted; a project worked on today
keeps its own, and no source file of either is touched; a project outside the scan folders is
not looked at; the build folder the `tovra` command runs from is marked, unticked, and kept. A folder added in the scan folders panel is the one the next scan looks in: its
old project is listed and its build folder deleted, and removing the folder brings the default
folders back. Screenshots of every phase, light and dark, 1x and 2x."""

import os
import time
import unittest

from tovra_harness import (FINISHED_ONBOARDING, App, HarnessError, Home, shared_desktop,
                           tree_paths, wait_until)

OLD_PROJECT = "dev/oldshop"
NEW_PROJECT = "dev/newsite"
OTHER = "work/thirdapp"
LINKED_PROJECT = "dev/toolchain"
OWN = (".cache/tovra", ".local/share/tovra", ".local/state/tovra", ".config/app.corvane",
       "run/")
LIST_FILE = ".local/share/tovra/purge-paths.list"
LIST_HEADER = ("# Tovra scan folders for Projects (one per line, ~ allowed).\n"
               "# Delete all folders to use the defaults.\n")


def make_project(home, rel, age_days):
    root = home.file(rel)
    files = {
        "package.json": '{"name": "x", "version": "1.0.0"}\n',
        "src/index.js": "console.log('hi')\n",
        "node_modules/left-pad/index.js": "module.exports = 1;\n" * 200,
        "node_modules/left-pad/package.json": '{"name": "left-pad"}\n',
    }
    for name, text in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
    if age_days:
        then = time.time() - age_days * 86400
        for folder, dirs, names in os.walk(root, topdown=False):
            for name in names + dirs:
                os.utime(os.path.join(folder, name), (then, then))
        os.utime(root, (then, then))


def make_linked_build(home, rel, age_days):
    """A project whose build folder holds the engine that ~/.local/bin/tovra links to."""
    root = home.file(rel)
    engine = os.path.join(root, "build/release/share/tovra/engine")
    files = {
        os.path.join(root, "CMakeLists.txt"): "project(tool)\n",
        os.path.join(engine, "tovra"): '#!/bin/bash\nself=${BASH_SOURCE[0]}\n'
                                       'exec "${self%/*}/bin/tovra-engine" "$@"\n',
        os.path.join(engine, "bin/tovra-engine"): "x" * 4000,
    }
    for path, text in files.items():
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
    then = time.time() - age_days * 86400
    for folder, dirs, names in os.walk(root, topdown=False):
        for name in names + dirs:
            os.utime(os.path.join(folder, name), (then, then))
    os.utime(root, (then, then))
    os.makedirs(home.file(".local/bin"), exist_ok=True)
    os.symlink(os.path.join(engine, "tovra"), home.file(".local/bin/tovra"))


class ProjectsFlow:
    appearance, scale = "light", 1

    def shot(self, app, name):
        app.screenshot(f"projects-{name}-{self.appearance}-{self.scale}x")

    def test_an_old_build_folder_goes_and_a_recent_one_stays(self):
        with Home(settings={**FINISHED_ONBOARDING, "appearance": self.appearance}) as home:
            make_project(home, OLD_PROJECT, 60)
            make_project(home, NEW_PROJECT, 0)
            make_project(home, OTHER, 60)
            make_linked_build(home, LINKED_PROJECT, 60)
            app = App.start(shared_desktop(), home, args=["tovra://screen/projects"],
                            env={"TOVRA_SIM_FDA": "granted"}, scale=self.scale)
            app.find("Build folders grow quietly", role="label", timeout=60)
            # The one usual scan folder the home has is counted; the others are told apart.
            app.find("Looks in 1 scan folder \u00b7 16 others do not exist", role="label")
            self.shot(app, "intro")
            app.press("Scan", role="push button")
            app.find("oldshop", role="list item", timeout=120)
            app.find("newsite", role="list item", timeout=30)
            self.assertEqual(app.all("thirdapp", role="list item"), [])
            import pyatspi
            app.find("toolchain", role="list item", timeout=30)
            marked = [n for n in app.all("build", role="list item")
                      if "The tovra command runs from here" in n.description]
            self.assertEqual(len(marked), 1, [n.description for n in app.all("build")])
            self.assertFalse(marked[0].getState().contains(pyatspi.STATE_CHECKED))
            self.shot(app, "results")
            before = tree_paths(home.path, OWN)

            app.press(wait_until(lambda: app.buttons_starting("Delete "), 30,
                                 "the delete button")[-1])
            confirm = wait_until(lambda: (lambda b: b if len(b) >= 2 else None)(
                app.buttons_starting("Delete ")), 10, "the confirmation")
            self.shot(app, "confirm")
            app.press(confirm[-1])
            gone = os.path.join(OLD_PROJECT, "node_modules")
            wait_until(lambda: not os.path.lexists(home.file(gone)), 120,
                       f"{gone} deleted ({app.output()[-2000:]})")
            wait_until(lambda: not app.all("oldshop", role="list item"), 60,
                       "the deleted project leaving the list")
            after = tree_paths(home.path, OWN)
            self.assertEqual({p for p in before - after if not p.startswith(gone + "/")}, {gone})
            self.assertEqual(after - before, set())
            self.assertTrue(os.path.exists(home.file(NEW_PROJECT, "node_modules/left-pad")))
            self.assertTrue(os.path.exists(home.file(OLD_PROJECT, "src/index.js")))
            self.assertTrue(os.path.exists(home.file(LINKED_PROJECT, "build/release")))
            self.shot(app, "after")

            self.assertEqual(app.terminate(), 0, app.output())


def choose_folder(app, path):
    """Picks `path` in the folder chooser as a person would who types it: the name field takes
    the path and the chooser's Add button confirms."""
    import pyatspi
    field = wait_until(lambda: next(
        (n for n in app.all(role="text") if n.getState().contains(pyatspi.STATE_FOCUSED)), None),
        30, "the chooser's name field")
    field.queryEditableText().setTextContents(path)
    wait_until(lambda: field.queryText().getText(0, -1) == path, 10, "the typed path")
    app.press("Add", role="push button")
    app.gone("Add", role="push button", timeout=30)


class ScanFolderFlow:
    appearance, scale = "light", 1

    def shot(self, app, name):
        app.screenshot(f"projects-{name}-{self.appearance}-{self.scale}x")

    def test_a_folder_added_in_the_panel_is_scanned_and_its_project_cleaned(self):
        with Home(settings={**FINISHED_ONBOARDING, "appearance": self.appearance}) as home:
            make_project(home, OLD_PROJECT, 60)
            make_project(home, OTHER, 60)
            app = App.start(shared_desktop(), home, args=["tovra://screen/projects"],
                            env={"TOVRA_SIM_FDA": "granted"}, scale=self.scale)
            try:
                self.run_flow(app, home)
            except (AssertionError, HarnessError):
                print(app.output())
                raise
            self.assertEqual(app.terminate(), 0, app.output())

    def run_flow(self, app, home):
        app.press("Scan", role="push button", timeout=60)
        app.find("oldshop", role="list item", timeout=120)
        self.assertEqual(app.all("thirdapp", role="list item"), [])

        # The panel lists no folder of the user's: the defaults are scanned, and the header counts
        # those that are there (~/dev alone here).
        app.press("Scan Folders (1)", role="push button")
        app.find("Add Folder…", role="push button")
        self.shot(app, "folders-defaults")
        app.press("Add Folder…", role="push button")
        choose_folder(app, home.file("work"))

        # Back in the panel, which lists the folder; the list file the engine reads holds it.
        app.find("Remove ~/work", role="push button", timeout=30)
        app.find("Scan Folders (1)", role="push button")
        self.assertEqual(home.read(LIST_FILE), LIST_HEADER + "~/work\n")
        self.shot(app, "folders-added")

        # A click on Scan again closes the panel and scans the one folder now listed.
        app.click("Scan again", role="push button")
        app.gone("Add Folder…", role="push button")
        app.find("thirdapp", role="list item", timeout=120)
        wait_until(lambda: not app.all("oldshop", role="list item"), 30,
                   "the default folders left out of the scan")
        self.shot(app, "folders-results")

        before = tree_paths(home.path, OWN)
        app.press(wait_until(lambda: app.buttons_starting("Delete "), 30,
                             "the delete button")[-1])
        confirm = wait_until(lambda: (lambda b: b if len(b) >= 2 else None)(
            app.buttons_starting("Delete ")), 10, "the confirmation")
        app.press(confirm[-1])
        gone = os.path.join(OTHER, "node_modules")
        wait_until(lambda: not os.path.lexists(home.file(gone)), 120, f"{gone} deleted")
        wait_until(lambda: not app.all("thirdapp", role="list item"), 60,
                   "the cleaned project leaving the list")
        after = tree_paths(home.path, OWN)
        self.assertEqual({p for p in before - after if not p.startswith(gone + "/")}, {gone})
        self.assertEqual(after - before, set())
        self.assertTrue(os.path.exists(home.file(OLD_PROJECT, "node_modules/left-pad")))

        # Removing the one folder brings the defaults back.
        app.press("Scan Folders (1)", role="push button")
        app.press("Remove ~/work", role="push button")
        app.gone("Remove ~/work", role="push button", timeout=30)
        app.find("Scan Folders (1)", role="push button")
        self.assertEqual(home.read(LIST_FILE), LIST_HEADER)
        self.shot(app, "folders-removed")


class ProjectsKeyboard(unittest.TestCase):
    """By keyboard alone: Return scans, every Tab stop is named, Tab reaches the list, the
    arrows move through the projects and Space ticks and unticks one (read back through the
    accessibility tree); Return in the list, which has no use for it, asks, and the
    confirmation's Delete, reached by Tab, deletes what is ticked and nothing else."""

    def test_scan_tick_and_delete_by_keys(self):
        with Home(settings=FINISHED_ONBOARDING) as home:
            make_project(home, OLD_PROJECT, 60)
            make_project(home, NEW_PROJECT, 0)
            app = App.start(shared_desktop(), home, args=["tovra://screen/projects"],
                            env={"TOVRA_SIM_FDA": "granted"})
            try:
                self.run_keys(app, home)
            except (AssertionError, HarnessError):
                print(app.output())
                raise
            self.assertEqual(app.terminate(), 0, app.output())

    def run_keys(self, app, home):
        app.find("Build folders grow quietly", role="label", timeout=60)
        app.keys("Return")
        app.find("oldshop", role="list item", timeout=120)
        app.find("newsite", role="list item", timeout=30)
        stops = app.tab_stops()
        self.assertFalse([s for s in stops if not s[1]], stops)
        self.assertTrue([s for s in stops if s[0] == "list item"], stops)

        def ticked(name):
            return app.is_checked(app.find(name, role="list item"))
        # The old project's build folder is chosen for the user, the fresh one's is not.
        self.assertTrue(ticked("oldshop"))
        self.assertFalse(ticked("newsite"))
        app.tab_into("list item")
        app.arrow_to("newsite", "list item")
        app.keys("space")
        wait_until(lambda: ticked("newsite"), 10, "newsite ticked by Space")
        app.screenshot("projects-keyboard-ticked")
        app.keys("space")
        wait_until(lambda: not ticked("newsite"), 10, "newsite unticked by Space")
        app.arrow_to("oldshop", "list item")
        self.assertTrue(ticked("oldshop"))

        app.keys("Return")
        confirm = wait_until(lambda: (lambda b: b if len(b) >= 2 else None)(
            app.buttons_starting("Delete ")), 30, "the confirmation")
        app.tab_to(confirm[-1].name, role="push button", activate=False)
        app.screenshot("projects-keyboard-confirm")
        app.keys("Return", activate=False)
        gone = os.path.join(OLD_PROJECT, "node_modules")
        wait_until(lambda: not os.path.lexists(home.file(gone)), 120, f"{gone} deleted")
        self.assertTrue(os.path.exists(home.file(NEW_PROJECT, "node_modules/left-pad")))
        self.assertTrue(os.path.exists(home.file(OLD_PROJECT, "src/index.js")))


class ProjectsLight(ProjectsFlow, unittest.TestCase):
    appearance, scale = "light", 1


class ProjectsDark2x(ProjectsFlow, unittest.TestCase):
    appearance, scale = "dark", 2


class ScanFoldersLight(ScanFolderFlow, unittest.TestCase):
    appearance, scale = "light", 1


class ScanFoldersDark(ScanFolderFlow, unittest.TestCase):
    appearance, scale = "dark", 1


class ScanFoldersLight2x(ScanFolderFlow, unittest.TestCase):
    appearance, scale = "light", 2


class ScanFoldersDark2x(ScanFolderFlow, unittest.TestCase):
    appearance, scale = "dark", 2


if __name__ == "__main__":
    unittest.main()
