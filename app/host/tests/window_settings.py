"""Settings in a real window with the real engine on a fake home.

Ctrl+, opens Settings; one setting is changed in every pane through the accessibility tree (the
menu-bar reading, a protected folder and a never-run task, a scan folder, the activity log and a
time limit, the command link and completion), with folders chosen in Qt's file chooser by keys
alone; then the app's settings files and the engine's own `settings --json` show each change.
The app's removal is previewed and cancelled (nothing goes), then run on an install inside the
fake home: Tovra's files go and nothing else. Screenshots of every pane, light and dark, 1x and
2x."""

import json
import os
import shutil
import subprocess
import unittest

from tovra_harness import (FINISHED_ONBOARDING, App, Home, shared_desktop, tree_paths,
                           wait_until)

PANES = ["General", "Permissions", "Command line", "Protection", "Scan folders", "Advanced",
         "About"]
KEEP_TRASH = "Keep the Trash"
NEVER_RUN = "Check file systems for errors"


def engine_settings(home):
    """What the engine itself reads from its files."""
    env = dict(os.environ)
    env.update(home.env())
    out = subprocess.run(["bash", os.path.join(App.engine_dir(), "tovra"), "settings", "--json"],
                         env=env, capture_output=True, text=True, check=True).stdout
    return json.loads(out)


def program_without_helper(home):
    """The app alone in a folder: without the password helper beside it, the command link goes
    into the home's own bin folder and nothing asks for administrator rights."""
    folder = home.file("app-copy")
    os.makedirs(folder)
    target = os.path.join(folder, "tovra-app")
    shutil.copy2(os.environ["TOVRA_APP"], target)
    return target


def open_settings(app):
    app.keys("ctrl+comma")
    app.find("Settings", role="push button", timeout=60)
    return app.find("General", timeout=60)


def show_pane(app, name):
    press(app, name)
    return app.find(name, role="label", timeout=60)


def choose_in_file_dialog(app, path):
    """Qt's chooser: the file name field has the focus; a full path and Return choose it."""
    import pyatspi
    wait_until(lambda: app.all(role="dialog") or app.all(role="file chooser"), 60,
               "the file chooser")
    # Keys go to the name field only once it has the focus; a busy machine may take a while.
    field = wait_until(lambda: next(
        (n for n in app.all(role="text") if n.getState().contains(pyatspi.STATE_FOCUSED)), None),
        60, "the chooser's name field to take the focus")
    app.keys("ctrl+a")
    app.type_text(path)

    def typed():
        # The completer may stand the field's node in anew while it works: read whichever
        # text field holds the path now.
        for node in [field] + app.all(role="text"):
            try:
                if node.queryText().getText(0, -1) == path:
                    return True
            except Exception:
                continue
        return False
    wait_until(typed, 60, "the typed path")
    app.keys("Return")
    wait_until(lambda: not (app.all(role="dialog") or app.all(role="file chooser")), 60,
               "the file chooser to close")


def press(app, name, role="push button", timeout=60, find=None):
    """Presses a control of a pane that may be built again under the finger (each saved edit
    rebuilds the pane): a node gone between finding and pressing is looked up again, by `find`
    where one is given."""
    def attempt():
        try:
            if find is not None:
                return app.press(find(), timeout=timeout)
            return app.press(name, role=role, timeout=timeout)
        except (NotImplementedError, RuntimeError):
            return None
    return wait_until(attempt, timeout, f"{name!r} pressed")


def anywhere(app, name, role, timeout=60):
    """A control of the pane also when it is scrolled out of view."""
    return wait_until(lambda: (app.all(name, role, showing=False) or [None])[0], timeout,
                      f"a {role} named {name!r}")


def switch(app, name, timeout=60):
    """The switch once it takes a press: a pane rebuilt after a saved edit, or a control waiting
    for its own edit to be saved, has none for a moment."""
    import pyatspi

    def takes_press(node):
        try:
            return (node.getRoleName() in ("check box", "toggle button")
                    and node.getState().contains(pyatspi.STATE_ENABLED))
        except Exception:  # gone with a pane rebuilt while it was read
            return False

    def pressable():
        hits = [n for n in app.all(name, showing=False) if takes_press(n)]
        return hits[0] if hits else None
    return wait_until(pressable, timeout, f"a switch named {name!r} to take a press")


def press_switch(app, name, timeout=60):
    """Presses a switch once it takes a press (see press)."""
    return press(app, name, timeout=timeout, find=lambda: switch(app, name, timeout))


class SettingsEveryPane(unittest.TestCase):
    def test_one_change_in_every_pane_reaches_the_files(self):
        with Home(settings=FINISHED_ONBOARDING) as home:
            keep = home.file("Documents", "keep")
            code = home.file("code")
            os.makedirs(keep)
            os.makedirs(code)
            program = program_without_helper(home)
            monitor = subprocess.Popen(
                ["dbus-monitor", "--session", "type='signal',interface='app.corvane.tovra'"],
                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                env={**os.environ, **shared_desktop()._environ()})
            try:
                app = App.start(shared_desktop(), home, program=program)
                open_settings(app)

                # General: appearance and the menu-bar reading.
                press(app, "Dark")
                wait_until(lambda: home.settings().get("appearance") == "dark", 30,
                           "the appearance stored")
                # A combo box reads out its current choice as its name; the row's label names it.
                box = anywhere(app, "Off", "combo box")
                app.press(box)  # opens its list, which takes the keys
                app.find("Processor", role="list item", timeout=30)
                app.keys("P", "Return")
                menu_ini = home.file(".config", "app.corvane.tovra.menu.ini")
                wait_until(lambda: os.path.exists(menu_ini) and
                           "menuBarText=cpu" in open(menu_ini).read(), 30,
                           "the menu-bar text stored for the agent")

                # Protection: the Trash, a folder by the chooser, a never-run task.
                show_pane(app, "Protection")
                press_switch(app, KEEP_TRASH)
                wait_until(lambda: any(p.rstrip("/").endswith(".Trash") for p in
                                       engine_settings(home)["cleanList"]["patterns"]), 60,
                           "the Trash protected")
                press(app, "Add files or folders…")
                choose_in_file_dialog(app, keep)
                wait_until(lambda: keep in engine_settings(home)["cleanList"]["patterns"], 60,
                           "the chosen folder protected")
                press_switch(app, NEVER_RUN)
                wait_until(lambda: "disk_verify" in engine_settings(home)["optimizeList"]["ids"],
                           60, "the task never run")

                # Scan folders: a folder by the chooser, kept in the home's "~" form.
                show_pane(app, "Scan folders")
                press(app, "Add folder…")
                choose_in_file_dialog(app, code)
                wait_until(lambda: "~/code" in engine_settings(home)["purgePaths"]["paths"], 60,
                           "the scan folder added")

                # Advanced: the activity log off, then a time limit.
                show_pane(app, "Advanced")
                press_switch(app, "Activity log")
                wait_until(lambda: engine_settings(home)["activityLog"] is False, 60,
                           "the activity log off")
                press_switch(app, "Show time limits")
                spin = anywhere(app, "Quick checks", "spin button")
                spin.queryValue().currentValue = 5000  # clamped to the engine's limit
                wait_until(lambda: engine_settings(home)["engineConf"]["values"].get(
                    "TOVRA_TIMEOUT_QUICK_DETECT_SEC") == 3600, 60, "the time limit saved")
                conf = engine_settings(home)["engineConf"]["file"]
                self.assertEqual(open(conf).read().split(),
                                 ["TOVRA_NO_OPLOG=1", "TOVRA_TIMEOUT_QUICK_DETECT_SEC=3600"])

                # Permissions: Linux's facts; the fingerprint row says what is missing.
                show_pane(app, "Permissions")
                app.find("Fingerprint for sudo", timeout=60)
                wait_until(lambda: [n for n in app.names() if n.startswith("Not available")
                                    or n.startswith("sudo ")], 120, "the fingerprint state")
                press(app, "Check access")

                # Command line: the link into ~/.local/bin, then the completion.
                show_pane(app, "Command line")
                press(app, "Install tovra command")
                link = home.file(".local", "bin", "tovra")
                wait_until(lambda: os.path.islink(link), 60, "the command link")
                press(app, "Preview…")
                press(app, "Set up", timeout=120)
                done = home.file(".local", "share", "bash-completion", "completions", "tovra")
                wait_until(lambda: os.path.exists(done), 120, "the completion installed")

                # About: the notices, closed with Return.
                show_pane(app, "About")
                press(app, "Open the open-source licences")
                notices = app.find("Open-source notices", timeout=30)
                self.assertIn("qt6-base-dev", notices.queryText().getText(0, -1))
                app.keys("Return")
                app.gone("Open-source notices", timeout=30)

                # Every control on every pane has a name.
                for pane in PANES:
                    show_pane(app, pane)
                    unnamed = [n.getRoleName() for n in app.all()
                               if n.getRoleName() in ("push button", "check box", "toggle button",
                                                      "combo box", "spin button")
                               and not n.name]
                    self.assertEqual(unnamed, [], pane)

                settings = engine_settings(home)
                self.assertIn(keep, settings["cleanList"]["patterns"])
                self.assertIn("disk_verify", settings["optimizeList"]["ids"])
                self.assertIn("~/code", settings["purgePaths"]["paths"])
                self.assertFalse(settings["activityLog"])
                self.assertEqual(home.settings().get("appearance"), "dark")
                self.assertEqual(app.terminate(), 0)
            finally:
                monitor.terminate()
            signals = monitor.communicate(timeout=30)[0]
            self.assertIn("menuBarTextChanged", signals)


class SelfUninstall(unittest.TestCase):
    def test_preview_and_cancel_remove_nothing_then_the_run_removes_only_tovra(self):
        with Home(settings=FINISHED_ONBOARDING) as home:
            prefix = home.file("opt", "tovra")
            subprocess.run([os.environ["TOVRA_CMAKE"], "--install", os.environ["TOVRA_BUILD_DIR"],
                            "--prefix", prefix], check=True, capture_output=True)
            # Things of other programs in the same prefix and home.
            for rel in ("bin/other-tool", "share/applications/other.desktop", "notes.txt"):
                path = os.path.join(prefix, rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w") as f:
                    f.write("not Tovra's\n")
            with open(home.file("letter.txt"), "w") as f:
                f.write("mine\n")
            program = os.path.join(prefix, "bin", "tovra-app")
            before = tree_paths(home.path)

            app = App.start(shared_desktop(), home, program=program, env={"TOVRA_ENGINE_DIR": ""})
            open_settings(app)
            show_pane(app, "About")
            app.press("Uninstall Tovra…", role="push button")
            app.find("Will be removed", timeout=120)
            app.find("~/opt/tovra/bin/tovra-app", timeout=30)
            app.screenshot("settings-uninstall-preview")
            app.press("Cancel", role="push button")
            app.gone("Will be removed", timeout=30)
            after = tree_paths(home.path)
            self.assertEqual(sorted(set(before) - set(after)), [])

            app.press("Uninstall Tovra…", role="push button")
            app.find("Will be removed", timeout=120)
            start = wait_until(lambda: [b for b in app.buttons_starting("Uninstall…")
                                        if b.getState().contains(__import__("pyatspi").STATE_ENABLED)],
                               120, "the uninstall button enabled")[0]
            app.press(start)
            app.find("Uninstall Tovra?", timeout=30)
            app.screenshot("settings-uninstall-confirm")
            confirm = app.buttons_starting("Uninstall…")[-1]
            app.press(confirm)
            self.assertEqual(app.wait_exit(120), 0)

            self.assertFalse(os.path.exists(program))
            self.assertFalse(os.path.exists(os.path.join(prefix, "share", "tovra", "engine")))
            for rel in ("bin/other-tool", "share/applications/other.desktop", "notes.txt"):
                self.assertTrue(os.path.exists(os.path.join(prefix, rel)), rel)
            self.assertTrue(os.path.exists(home.file("letter.txt")))


class PaneShots:
    """Every pane reached by the keyboard alone (Tab to its button, Return), shot with the ring
    round that button; then a setting changed by keys: Space on a switch, which a screen reader
    reads as checked, reaches the engine's files, and Space again takes it back."""
    appearance, scale = "light", 1

    def test_every_pane(self):
        with Home(settings={**FINISHED_ONBOARDING, "appearance": self.appearance}) as home:
            app = App.start(shared_desktop(), home, scale=self.scale)
            open_settings(app)
            for pane in PANES:
                app.tab_to(pane, role="push button")
                app.keys("Return")
                app.find(pane, role="label", timeout=60)
                if pane in ("Protection", "Scan folders", "Advanced"):
                    app.gone("Reading the settings…", timeout=120)
                app.wait_focus(pane, role="push button")
                slug = pane.lower().replace(" ", "-")
                app.screenshot(f"settings-{slug}-{self.appearance}-{self.scale}x")

            app.tab_to("Protection", role="push button", key="shift+Tab")
            app.keys("Return")
            app.gone("Reading the settings…", timeout=120)

            def trash_kept():
                return any(p.rstrip("/").endswith(".Trash") for p in
                           engine_settings(home)["cleanList"]["patterns"])
            self.assertFalse(trash_kept())
            app.tab_to(KEEP_TRASH, role="check box")
            self.assertFalse(app.is_checked(switch(app, KEEP_TRASH)))
            app.keys("space")
            wait_until(lambda: app.is_checked(switch(app, KEEP_TRASH)), 30, "the switch on")
            wait_until(trash_kept, 60, "the Trash protected")
            # The pane is built again after the save: the keyboard is still on the switch.
            app.wait_focus(KEEP_TRASH, role="check box")
            app.keys("space")
            wait_until(lambda: not trash_kept(), 60, "the Trash no longer protected")
            self.assertFalse(app.is_checked(switch(app, KEEP_TRASH)))
            self.assertEqual(app.terminate(), 0)


class PaneShotsLight1x(PaneShots, unittest.TestCase):
    pass


class PaneShotsDark1x(PaneShots, unittest.TestCase):
    appearance = "dark"


class PaneShotsLight2x(PaneShots, unittest.TestCase):
    scale = 2


class PaneShotsDark2x(PaneShots, unittest.TestCase):
    appearance, scale = "dark", 2


if __name__ == "__main__":
    unittest.main()
