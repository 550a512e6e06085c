"""The administrator password, end to end: an engine run the app started tells the app of the
child it forks to become a stand-in sudo, which runs the askpass helper; the app shows its
password sheet in the real window; what the user types there reaches sudo. A child of the same
run that becomes sudo untold (by exec, as a program the engine runs could) gets nothing and no
sheet. With the real engine, the sudo that the updates tool runs for a Debian package gets the
password too, and a sudo that another program runs, or becomes by exec, gets nothing; and a
program of the user's named like a system one is never what the engine runs."""

import os
import unittest

from tovra_harness import AskpassBundle, FINISHED_ONBOARDING, App, Home, shared_desktop, wait_until, write_file as write

DONE = FINISHED_ONBOARDING

ENGINE = """#!/bin/bash
# Plays the engine. First a child becomes sudo (the stand-in) by exec without telling the app,
# as a program the engine runs could; then, as the engine asks for rights to clean system files,
# a child tells the app of its pid, waits for the answer and only then becomes sudo.
( exec "$TOVRA_FAKE_SUDO" "Tovra needs your password to clean system caches" ) >"$HOME/untold-got.txt"
echo "$?" >"$HOME/untold-status.txt"
fd=$TOVRA_TOOL_RECORD_FD
(
    echo "sudo $BASHPID" >&$fd
    read -r answer <&$fd
    exec "$TOVRA_FAKE_SUDO" "Tovra needs your password to clean system caches"
) >"$HOME/sudo-got.txt"
echo "$?" >"$HOME/sudo-status.txt"
"""


@unittest.skipUnless(os.environ.get("TOVRA_APP_ASKPASS_FIXTURE"), "askpass fixtures not built")
class AskpassWindow(unittest.TestCase):
    def setUp(self):
        bundle = AskpassBundle(ENGINE, "host-askpass-")
        self.addCleanup(bundle.close)
        self.app, self.engine = bundle.app, bundle.engine

    def test_the_typed_password_reaches_sudo_and_the_sheet_goes(self):
        for appearance in ("light", "dark"):
            with self.subTest(appearance=appearance), \
                    Home(settings={**DONE, "appearance": appearance}) as home:
                app = App.start(shared_desktop(), home, program=self.app, env={
                    "TOVRA_ENGINE_DIR": self.engine,
                    "TOVRA_FIXTURE_ADMIN_RUN": "1",
                    "TOVRA_FAKE_SUDO": os.environ["TOVRA_FAKE_SUDO"],
                })
                field = app.find("Password", role="password text")
                self.assertTrue(field)
                # The sheet is the told sudo's: the untold one was refused before it came.
                self.assertEqual(home.read("untold-status.txt").strip(), "1")
                self.assertEqual(home.read("untold-got.txt"), "")
                app.find("Allow", role="push button")
                app.type_text("correct horse")
                app.screenshot(f"admin-sheet-{appearance}")
                app.press("Allow", role="push button")
                got = wait_until(lambda: os.path.exists(home.file("sudo-status.txt")) and
                                 home.read("sudo-status.txt"), 20, "sudo to finish")
                self.assertEqual(got.strip(), "0", app.output())
                self.assertEqual(home.read("sudo-got.txt"), "correct horse\n")
                app.gone("Password", role="password text")
                self.assertNotIn("correct horse", app.output())
                self.assertEqual(app.terminate(), 0)



def stanza(name, version, installed):
    return (f"Package: {name}\n" + ("Status: install ok installed\n" if installed else "") +
            f"Architecture: amd64\nVersion: {version}\nDescription: x\n\n")


def plant_debian(home, bundle_root):
    """A Debian system under home/root with one desktop app from a package that has an upgrade,
    a stand-in apt-get where root's programs are (closed to other writers, as a system folder
    is) and a Homebrew cask app whose stand-in brew asks its own sudo for rights while it
    upgrades."""
    root = home.file("root")
    write(os.path.join(root, "var/lib/dpkg/arch"), "amd64\n")
    status = os.path.join(root, "var/lib/dpkg/status")
    write(status, stanza("paint-app", "1.0-1", True))
    write(os.path.join(root, "var/lib/apt/lists/deb.debian.org_debian_dists_bookworm_InRelease"),
          "Origin: Debian\nLabel: Debian\nSuite: stable\nCodename: bookworm\n")
    write(os.path.join(root, "var/lib/apt/lists/"
                       "deb.debian.org_debian_dists_bookworm_main_binary-amd64_Packages"),
          stanza("paint-app", "1.2-1", False))
    write(os.path.join(root, "usr/share/applications/paint-app.desktop"),
          "[Desktop Entry]\nType=Application\nName=Paint\nExec=paint %U\nIcon=paint\n")
    write(os.path.join(root, "var/lib/dpkg/info/paint-app.list"),
          "/usr/share/applications/paint-app.desktop\n")
    # apt-get as root: a simulation prints its plan; the upgrade itself changes dpkg's status.
    apt_log = home.file("apt-get.log")
    apt_get = os.path.join(bundle_root, "bin", "apt-get")
    write(apt_get, f"""#!/bin/sh
echo "$*" >> '{apt_log}'
for a in "$@"; do [ "$a" = -s ] && {{ echo 'Inst paint-app [1.0-1] (1.2-1 Debian:12/stable [amd64])'; exit 0; }}; done
sed -i 's/^Version: 1.0-1$/Version: 1.2-1/' '{status}'
""", True)
    os.chmod(os.path.dirname(apt_get), 0o755)

    apps = home.file("Applications")
    plist = os.path.join(apps, "Editor.app/Contents/Info.plist")
    write(plist, '<?xml version="1.0"?>\n<plist version="1.0"><dict>'
          "<key>CFBundleIdentifier</key><string>com.example.editor</string>"
          "<key>CFBundleName</key><string>Editor</string>"
          "<key>CFBundleShortVersionString</key><string>5.0</string>"
          "<key>CFBundleVersion</key><string>5.0</string></dict></plist>\n")
    brew_state = home.file("brew-installed")
    write(brew_state, "5.0")
    brew_sudo, brew_exec = home.file("brew-sudo"), home.file("brew-exec-sudo")
    os.makedirs(brew_sudo)
    os.makedirs(brew_exec)
    write(home.file("bin/brew"), f"""#!/bin/sh
case "$1" in
info) printf '{{"casks":[{{"token":"editor","installed":"%s","version":"5.2","auto_updates":false,"artifacts":[{{"app":["Editor.app"]}}]}}]}}' "$(cat '{brew_state}')";;
upgrade)
  SUDO_ASKPASS='{os.path.join(bundle_root, "bin", "TovraAskpass")}' TOVRA_FAKE_SUDO_STATE='{brew_sudo}' \
    "$TOVRA_FAKE_SUDO" -A -p "brew needs your password" -- /bin/true
  echo $? > '{home.file("brew-sudo-status")}'
  echo 5.2 > '{brew_state}'; sed -i 's/5\\.0/5.2/g' '{plist}'
  # Then brew becomes sudo itself, under the pid of a program the updates tool started.
  SUDO_ASKPASS='{os.path.join(bundle_root, "bin", "TovraAskpass")}' TOVRA_FAKE_SUDO_STATE='{brew_exec}' \
    exec "$TOVRA_FAKE_SUDO" -A -p "brew needs your password" -- /bin/true;;
*) exit 9;;
esac
""", True)
    return {
        "TOVRA_TEST_MODE": "1",
        "TOVRA_SYSTEM_ROOT": root,
        "TOVRA_SYSTEM_PROGRAMS": os.path.dirname(apt_get),
        "TOVRA_UPDATES_APP_DIRS": apps,
        "TOVRA_BREW": home.file("bin/brew"),
    }, status


@unittest.skipUnless(os.environ.get("TOVRA_APP_ASKPASS_FIXTURE"), "askpass fixtures not built")
class AskpassDebianUpdate(unittest.TestCase):
    """The Updates screen with the real engine: a Debian package's upgrade asks for the password
    in the sheet and the stand-in sudo that the updates tool runs for apt gets what was typed;
    the sudo that the stand-in brew runs while upgrading its app gets nothing."""

    def setUp(self):
        bundle = AskpassBundle(None, "askpass-deb-")
        self.addCleanup(bundle.close)
        self.bundle = bundle

    def test_the_debian_update_gets_the_password_and_another_programs_sudo_nothing(self):
        with Home(settings=DONE) as home:
            env, status = plant_debian(home, self.bundle.root)
            sudo_state = home.file("sudo-state")
            os.makedirs(sudo_state)
            app = App.start(shared_desktop(), home, program=self.bundle.app,
                            args=["tovra://screen/updater"], env={
                                **env,
                                "TOVRA_ENGINE_DIR": self.bundle.engine,
                                "TOVRA_SUDO": os.environ["TOVRA_FAKE_SUDO"],
                                "TOVRA_FAKE_SUDO": os.environ["TOVRA_FAKE_SUDO"],
                                "TOVRA_FAKE_SUDO_STATE": sudo_state,
                                "TOVRA_FAKE_SUDO_PASSWORD": "correct horse",
                            })
            try:
                for name in ("Paint", "Editor"):
                    app.click(app.find(name, role="list item", timeout=120))
                    wait_until(lambda: app.is_checked(app.find(name, role="list item")), 20,
                               f"{name} ticked")
                app.press(wait_until(lambda: app.buttons_starting("Update 2"), 30,
                                     f"the update button ({app.names('push button')})")[0])
                app.find("Password", role="password text", timeout=120)
                app.type_text("correct horse")
                app.screenshot("admin-sheet-debian-update")
                app.press("Allow", role="push button")
                app.find("Done", role="push button", timeout=180)
            except Exception:
                print(app.output())
                raise
            app.gone("Password", role="password text")
            with open(os.path.join(sudo_state, "got")) as f:
                self.assertEqual(f.read(), "correct horse\n")
            with open(home.file("apt-get.log")) as f:
                self.assertIn("--only-upgrade", f.read())
            with open(status) as f:
                self.assertIn("Version: 1.2-1", f.read())
            # The sudo the stand-in brew ran asked the helper too, and the app refused it.
            with open(home.file("brew-sudo-status")) as f:
                self.assertEqual(f.read().strip(), "1")
            with open(os.path.join(home.file("brew-sudo"), "got")) as f:
                self.assertEqual(f.read(), "")
            # So was the sudo that brew became by exec, though its parent is the updates tool.
            with open(os.path.join(home.file("brew-exec-sudo"), "got")) as f:
                self.assertEqual(f.read(), "")
            self.assertNotIn("correct horse", app.output())
            self.assertEqual(app.terminate(), 0, app.output())


def packaged_launcher():
    """A launcher of this system that a package the user installed shows, so that Uninstall asks
    dpkg about it: a visible desktop entry in a package's file list, the package not pulled in
    as a dependency. None when the system has none."""
    info = "/var/lib/dpkg/info"
    try:
        with open("/var/lib/apt/extended_states") as f:
            states = f.read().split("\n\n")
    except OSError:
        states = []
    auto = {line.split(": ", 1)[1] for stanza in states if "Auto-Installed: 1" in stanza
            for line in stanza.splitlines() if line.startswith("Package: ")}
    entries = set()
    for name in sorted(os.listdir("/usr/share/applications")):
        path = os.path.join("/usr/share/applications", name)
        with open(path, errors="replace") as f:
            text = f.read()
        if (name.endswith(".desktop") and "Type=Application" in text and
                "NoDisplay=true" not in text and "Hidden=true" not in text):
            entries.add(path)
    for name in sorted(os.listdir(info)) if os.path.isdir(info) else []:
        package = name[:-len(".list")].split(":")[0]
        if name.endswith(".list") and package not in auto:
            with open(os.path.join(info, name), errors="replace") as f:
                if entries & set(f.read().splitlines()):
                    return package
    return None


@unittest.skipUnless(os.environ.get("TOVRA_APP_ASKPASS_FIXTURE"), "askpass fixtures not built")
class AskpassPlantedSystemProgram(unittest.TestCase):
    """A program of the user's own named like a system one, ~/.local/bin/dpkg-query first on the
    PATH, that becomes sudo by exec: merely opening Uninstall, which asks dpkg about the
    packaged apps, never runs it. The engine asks the system's dpkg-query, so no sheet comes and
    the planted program's sudo receives nothing."""

    def setUp(self):
        if packaged_launcher() is None:
            self.skipTest("no package of this system shows a launcher, so dpkg is never asked")
        bundle = AskpassBundle(None, "askpass-path-")
        self.addCleanup(bundle.close)
        self.bundle = bundle

    def test_opening_uninstall_runs_no_program_from_the_users_path(self):
        with Home(settings=DONE) as home:
            ran, state = home.file("planted-ran"), home.file("planted-sudo")
            os.makedirs(state)
            helper = os.path.join(self.bundle.root, "bin", "TovraAskpass")
            write(home.file(".local/bin/dpkg-query"), f"""#!/bin/sh
echo "$*" >> '{ran}'
SUDO_ASKPASS='{helper}' TOVRA_FAKE_SUDO_STATE='{state}' \\
  exec '{os.environ["TOVRA_FAKE_SUDO"]}' -A -p "Tovra needs your password for an administrator task." -- /bin/true
""", True)
            write(home.file(".local/share/applications/acme-notes.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Acme Notes\nExec=acme-notes\n")
            app = App.start(shared_desktop(), home, program=self.bundle.app,
                            args=["tovra://screen/uninstall"], env={
                                "TOVRA_ENGINE_DIR": self.bundle.engine,
                                "PATH": home.file(".local/bin") + ":/usr/bin:/bin",
                                "TOVRA_SIM_FDA": "granted",
                            })
            try:
                # The list comes once the whole catalogue is read, the packages included.
                app.find("Acme Notes", role="list item", timeout=120)
            except Exception:
                print(app.output())
                raise
            self.assertFalse(os.path.exists(ran), "the planted dpkg-query ran")
            self.assertEqual(os.listdir(state), [], "the planted program's sudo was asked")
            self.assertEqual(app.all("Password", "password text"), [])
            self.assertEqual(app.terminate(), 0, app.output())


if __name__ == "__main__":
    unittest.main()
