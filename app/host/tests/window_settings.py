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
import select
import shutil
import subprocess
import unittest

from tovra_harness import (DEFAULT_TIMEOUT, FINISHED_ONBOARDING, App, HarnessError, Home,
                           linkable_engine, shared_desktop, shown_screen, tree_paths,
                           wait_screen, wait_until)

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
    """Ctrl+, : Settings take the window, their panes in the sidebar."""
    app.keys("ctrl+comma")
    wait_screen(app, "Settings")
    return app.find("General", role="push button", timeout=60)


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
            sites = home.file("sites")
            os.makedirs(keep)
            os.makedirs(code)
            os.makedirs(sites)
            program = program_without_helper(home)
            monitor = subprocess.Popen(
                ["dbus-monitor", "--session", "type='signal',interface='app.corvane.tovra'"],
                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                env={**os.environ, **shared_desktop()._environ()})
            # Root links the command only to an engine nobody else can change.
            engine = self.enterContext(linkable_engine())
            try:
                app = App.start(shared_desktop(), home, program=program,
                                env={"TOVRA_ENGINE_DIR": engine})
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

                # Scan folders: two folders at once by the chooser (named in its field, in the
                # home it opens in), kept in the home's "~" form.
                show_pane(app, "Scan folders")
                press(app, "Add folder…")
                choose_in_file_dialog(app, '"code" "sites"')
                wait_until(lambda: {"~/code", "~/sites"} <= set(
                    engine_settings(home)["purgePaths"]["paths"]), 60, "the scan folders added")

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

                # Permissions: the fingerprint section stays only where sudo can take one.
                show_pane(app, "Permissions")
                wait_until(lambda: not app.all("Fingerprint for sudo") or [
                    n for n in app.names() if n.startswith("sudo ")], 120,
                           "the fingerprint state")
                # No folder of the user's is behind a permission here: no Full Disk Access row.
                self.assertFalse(app.all("Check access", "push button"))
                # The pane says what Tovra reaches here instead of standing blank.
                for reach in ("Home folder", "Trash", "System folders"):
                    app.find(reach, role="label")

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
                # The text holds the keyboard, and the reading keys move it.
                app.wait_focus("Open-source notices")
                import pyatspi
                top = notices.queryComponent().getExtents(pyatspi.WINDOW_COORDS).y
                app.keys("Page_Down", "Down")
                wait_until(lambda: notices.queryComponent().getExtents(
                    pyatspi.WINDOW_COORDS).y < top, 10, "the notices scrolled by keys")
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


class Frozen:
    """A folder nothing may be written into for the test: by its mode for a user, by the
    immutable flag for root, whom modes do not stop. `frozen` is False where neither can be
    had (no chattr, a file system without the flag); the test then says so and skips."""

    def __init__(self, path):
        self.path, self.how = path, None
        if os.geteuid() != 0:
            os.chmod(path, 0o555)
            self.how = "mode"
        elif subprocess.run(["chattr", "+i", path], capture_output=True).returncode == 0:
            self.how = "flag"
        probe = os.path.join(path, ".probe")
        try:
            open(probe, "w").close()
            os.remove(probe)
            self.thaw()  # still writable: no use
        except OSError:
            pass

    @property
    def frozen(self):
        return self.how is not None

    def thaw(self):
        if self.how == "mode":
            os.chmod(self.path, 0o700)
        elif self.how == "flag":
            subprocess.run(["chattr", "-i", self.path], check=True)
        self.how = None


def drag_onto(app, paths, target):
    """Drags `paths` from another program (the drag source fixture, as a file manager offers
    them) onto the control `target` with the mouse, and lets go once the app says the drag is
    over its list; returns the source's own word on the drag."""
    pyatspi = __import__("pyatspi")
    source = subprocess.Popen([os.environ["TOVRA_DRAG_SOURCE"], *paths],
                              env=app.desktop._environ(), stdout=subprocess.PIPE, text=True)
    try:
        if source.stdout.readline().strip() != "ready":
            raise HarnessError("the drag source did not start")
        window = wait_until(lambda: app.desktop.run(
            ["xdotool", "search", "--sync", "--name", "drag source"]).stdout.split()[:1],
            DEFAULT_TIMEOUT, "the drag source's window")[0]
        geometry = dict(line.strip().split("=") for line in app.desktop.run(
            ["xdotool", "getwindowgeometry", "--shell", window]).stdout.split())
        sx = int(geometry["X"]) + int(geometry["WIDTH"]) // 2
        sy = int(geometry["Y"]) + int(geometry["HEIGHT"]) // 2
        box = target.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        tx = int((box.x + box.width / 2) * app.scale)
        ty = int((box.y + box.height / 2) * app.scale)
        before = app.output().count("drag over the protection list")
        app.desktop.run(["xdotool", "mousemove", "--sync", str(sx), str(sy), "mousedown", "1"])
        # Past the distance that starts a drag; the source says when its drag has begun (on a
        # busy machine that is well after the motion), and only motion after that is the drag's.
        app.desktop.run(["xdotool", "mousemove", "--sync", str(sx + 15), str(sy + 15)])
        wait_until(lambda: select.select([source.stdout], [], [], 0)[0], DEFAULT_TIMEOUT,
                   "the drag source's drag")
        if source.stdout.readline().strip() != "dragging":
            raise HarnessError("the drag source did not start its drag")
        for i in range(1, 9):
            app.desktop.run(["xdotool", "mousemove", "--sync", str(sx + (tx - sx) * i // 8),
                             str(sy + (ty - sy) * i // 8)])
        nudge = [0]

        def over_the_list():
            if app.output().count("drag over the protection list") > before:
                return True
            # A motion the drag handled before the list was ready to hear of it is not sent
            # again: move by a point, so the drag tells the list where it is once more.
            nudge[0] ^= 1
            app.desktop.run(["xdotool", "mousemove", "--sync", str(tx + nudge[0]), str(ty)])
            return False

        wait_until(over_the_list, DEFAULT_TIMEOUT, "the drag over the list")
        return source
    except Exception:
        source.kill()
        raise


class SettingsShellAndFaults:
    """Settings in a shell of their own, left by the mouse (Back), by the keyboard (Ctrl+[) and
    before the welcome is shown again; what a user meets when things go wrong there: a settings
    file that could not be read (kept beside itself, told once), a change the disk does not take
    (told in the bottom bar, wrapped, the control showing what is stored), a protection list that
    cannot be read (no edit, the reason), a folder dropped from another program, and the app's
    removal refused by the engine (its words). Shots of each, light and dark."""
    appearance = "light"

    def test_shell_and_the_faults_met_in_it(self):
        shot = self.appearance
        with Home(settings={**FINISHED_ONBOARDING, "appearance": self.appearance}) as home:
            # A settings file with a line the app cannot parse: kept, and told of once.
            with open(home.settings_file, "a") as f:
                f.write('"a line no settings file has\n')
            broken = open(home.settings_file).read()
            # A protection list with a line that is not UTF-8 text.
            clean_list = home.file(".local", "share", "tovra", "protect", "clean.list")
            os.makedirs(os.path.dirname(clean_list))
            with open(clean_list, "wb") as f:
                f.write(b"~/keep\n/bad\xff\n")
            app = App.start(shared_desktop(), home, args=["tovra://screen/disk"],
                            env={"QT_LOGGING_RULES": "app.corvane.tovra.settings.drop.info=true"})
            wait_screen(app, "Disk Explorer")
            copies = [n for n in os.listdir(home.file(".config"))
                      if n.startswith("app.corvane.tovra.ini.corrupt-")]
            self.assertEqual(len(copies), 1, os.listdir(home.file(".config")))
            self.assertEqual(open(home.file(".config", copies[0])).read(), broken)
            app.find(lambda n: n.startswith("Settings file damaged"), timeout=60)
            app.screenshot(f"settings-rescued-{shot}")
            app.press("OK", role="push button")
            app.gone(lambda n: n.startswith("Settings file damaged"), timeout=60)

            # Settings replace the main shell and give the window back: Back by the mouse...
            open_settings(app)
            self.assertEqual(app.all("Disk Explorer", role="push button"), [])
            app.screenshot(f"settings-shell-{shot}")
            app.click("Back", role="push button")
            wait_screen(app, "Disk Explorer")
            # ... and Ctrl+[ by the keyboard, from Settings opened by the sidebar's row.
            app.press("Settings", role="push button")
            wait_screen(app, "Settings")
            app.keys("ctrl+bracketleft")
            wait_screen(app, "Disk Explorer")

            # A change the disk does not take: said, wrapped, and the control as stored.
            open_settings(app)
            frozen = Frozen(home.file(".config"))
            try:
                if frozen.frozen:
                    press(app, "Dark" if self.appearance == "light" else "Light")
                    message = app.find(lambda n: n.startswith("This change could not be saved"),
                                       timeout=60)
                    self.assertTrue(("Operation not permitted" in message.name or
                                     "Permission denied" in message.name), message.name)
                    app.screenshot(f"settings-unsaved-{shot}")
            finally:
                frozen.thaw()
            self.assertEqual(home.settings().get("appearance"), self.appearance)

            # The unreadable protection list: its line named, no edit offered but the reset.
            show_pane(app, "Protection")
            app.find(lambda n: "line 2 is not UTF-8 text" in n, timeout=60)
            add = anywhere(app, "Add files or folders…", "push button")
            self.assertFalse(add.getState().contains(__import__("pyatspi").STATE_ENABLED))
            app.screenshot(f"settings-protection-unreadable-{shot}")
            self.assertEqual(open(clean_list, "rb").read(), b"~/keep\n/bad\xff\n")
            press(app, "Reset to defaults")
            app.find("Reset the protection list?", timeout=60)
            app.press(app.buttons_starting("Reset to defaults")[-1])
            # The pane builds itself again while the engine resets the list, so a moment
            # without the card says nothing: the file's removal is what is waited for.
            wait_until(lambda: not os.path.exists(clean_list), 60, "the protection list reset")
            app.gone("The protection list cannot be read", timeout=60)

            # A folder dropped from another program goes into the list.
            keep = home.file("Pictures", "keep")
            os.makedirs(keep)
            source = drag_onto(app, [keep], anywhere(app, "Add files or folders…",
                                                      "push button"))
            try:
                app.screenshot(f"settings-protection-drop-{shot}")
                app.desktop.run(["xdotool", "mouseup", "1"])
                wait_until(lambda: keep in engine_settings(home)["cleanList"]["patterns"], 60,
                           "the dropped folder protected")
            finally:
                source.kill()
                source.wait()

            # The welcome again: Settings give the window back to the screen before them first.
            show_pane(app, "General")
            press(app, "Show welcome")
            app.find("Get Started", role="push button", timeout=60)
            app.press("Get Started", role="push button")
            # The welcome again skips the terms already agreed to; the access page shows while
            # the access is not given.
            wait_until(lambda: app.all("Skip for Now", role="push button") or
                       app.all("Two more things", role="label"), 60, "the next welcome page")
            if app.all("Skip for Now", role="push button"):
                app.press("Skip for Now", role="push button")
            app.find("Two more things", role="label", timeout=60)
            app.press("Continue", role="push button")
            wait_screen(app, "Disk Explorer")

            # The app's removal, refused by the engine for a build that is not installed: its
            # words, where the list would be.
            open_settings(app)
            show_pane(app, "About")
            app.press("Uninstall Tovra…", role="push button")
            app.find(lambda n: "installed" in n and "remove it" in n, timeout=120)
            app.screenshot(f"settings-uninstall-refused-{shot}")
            app.keys("Escape")
            app.gone("Will be removed", timeout=30)
            self.assertEqual(app.terminate(), 0, app.output())


class SettingsShellAndFaultsLight(SettingsShellAndFaults, unittest.TestCase):
    appearance = "light"


class SettingsShellAndFaultsDark(SettingsShellAndFaults, unittest.TestCase):
    appearance = "dark"


class PaneShots:
    """Every pane reached by the keyboard alone (the arrows to its entry, Return), shot with the ring
    round that button; then a setting changed by keys: Space on a switch, which a screen reader
    reads as checked, reaches the engine's files, and Space again takes it back; a pane chosen
    with the mouse while the keyboard is in the sidebar takes the keyboard to its entry."""
    appearance, scale = "light", 1

    def test_every_pane(self):
        with Home(settings={**FINISHED_ONBOARDING, "appearance": self.appearance}) as home:
            app = App.start(shared_desktop(), home, scale=self.scale)
            open_settings(app)
            for pane in PANES:
                # The pane list is one Tab stop; the arrows move in it, Return opens.
                if pane == PANES[0]:
                    app.tab_to(pane, role="push button")
                else:
                    app.arrow_to(pane, "push button")
                app.keys("Return")
                app.find(pane, role="label", timeout=60)
                if pane in ("Protection", "Scan folders", "Advanced"):
                    app.gone("Reading the settings…", timeout=120)
                app.wait_focus(pane, role="push button")
                slug = pane.lower().replace(" ", "-")
                app.screenshot(f"settings-{slug}-{self.appearance}-{self.scale}x")

            app.tab_to(PANES[-1], role="push button", key="shift+Tab")
            app.arrow_to("Protection", "push button", key="Up")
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

            # The ring never stays on an entry whose pane is not shown: with the keyboard on
            # General, a click on About takes it to About's entry, and Tab goes on into the pane.
            app.tab_to("Protection", role="push button", key="shift+Tab")
            app.arrow_to("General", "push button", key="Up")
            app.click("About", role="push button")
            app.find("About", role="label", timeout=60)
            app.wait_focus("About", role="push button")
            app.keys("Tab")
            wait_until(lambda: app.focused() is not None and
                       app.focused().name not in [p for p in PANES], 10,
                       f"the keyboard in the About pane ({app.describe_focus()})")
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
