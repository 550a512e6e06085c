"""An installed Tovra runs as the build tree's does: `cmake --install --prefix ~/.local`, as an
ordinary user into a fresh home, lays out the program, its password helper with their recorded
digests, the engine, a valid desktop entry for tovra:// links that the desktop's menu lists and
the icon, and writes nothing outside the prefix; the installed program finds its own engine and
helper. The battery helper, a system service, is installed apart by its own command."""

import contextlib
import hashlib
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from tovra_harness import (FINISHED_ONBOARDING, App, Home, fixture_root, shared_desktop,
                           wait_screen, wait_until)

# The user an install as root stands in for: nobody, with no group of root's.
NOBODY = 65534

# What the desktop's menu finds in a home, as GLib (GNOME's and most panels' menus) finds it.
MENU = r"""
import json, gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio
entry = Gio.DesktopAppInfo.new("tovra.desktop")
shown = sorted(a.get_id() for a in Gio.AppInfo.get_all() if a.should_show())
link = Gio.AppInfo.get_default_for_uri_scheme("tovra")
print(json.dumps({"shown": shown, "name": entry and entry.get_name(),
                  "command": entry and entry.get_commandline(),
                  "icon": entry and entry.get_icon() and entry.get_icon().to_string(),
                  "link": link and link.get_id()}))
"""


# The entry launched as GLib launches it for a menu or a file manager.
LAUNCH = r"""
import sys, gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio
if not Gio.DesktopAppInfo.new_from_filename(sys.argv[1]).launch_uris([sys.argv[2]], None):
    sys.exit(1)
"""

# What makes xdg-open take a desktop's own opener rather than its generic path.
DESKTOP_VARIABLES = ("XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION",
                     "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID",
                     "BROWSER")


def link_env(home):
    """The environment a link from another program of the session comes with: the display and
    the home, no engine named from outside."""
    env = shared_desktop()._environ()
    env.update(home.env())
    env.update({"QT_QPA_PLATFORM": "xcb", "TOVRA_ENGINE_DIR": "", "LANG": "C.UTF-8",
                "PATH": "/usr/bin:/bin", "XDG_DATA_DIRS": home.file("no-system-entries")})
    for name in DESKTOP_VARIABLES:
        env.pop(name, None)
    return env


def generic_xdg_open(home, entry, link):
    """xdg-open's exit status for `link` with `entry` as the home's only handler of its scheme,
    on a desktop xdg-open does not know."""
    applications = home.file(".local/share/applications")
    os.makedirs(applications, exist_ok=True)
    shutil.copy(entry, applications)
    subprocess.run(["update-desktop-database", applications], check=True)
    return subprocess.run(["xdg-open", link], env=link_env(home),
                          stdin=subprocess.DEVNULL).returncode


def as_user(user, command):
    """`command` run as the user `user` (a uid, with no group of root's), or as is for None."""
    if user is None:
        return command
    return ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups", *command]


def install(prefix, *options, user=None):
    """`cmake --install` of the build into `prefix`, as `user` (a uid) or as the one running;
    the files it wrote, by its own account."""
    command = [os.environ["TOVRA_CMAKE"], "--install", os.environ["TOVRA_BUILD_DIR"],
               "--prefix", prefix, *options]
    manifest = os.path.join(os.environ["TOVRA_BUILD_DIR"], "install_manifest.txt")
    with contextlib.ExitStack() as stack:
        if user is not None:
            # The install writes its manifest into the build folder: the one who built the tree
            # owns it, so for this run it is handed to the user who stands in.
            with open(manifest, "a"):
                pass
            owner = os.stat(manifest)
            os.chown(manifest, user, user)
            stack.callback(os.chown, manifest, owner.st_uid, owner.st_gid)
        run = subprocess.run(as_user(user, command), capture_output=True, text=True,
                             env={**os.environ, "HOME": os.path.dirname(prefix)})
    if run.returncode != 0:
        raise AssertionError(f"{command} ended with {run.returncode}:\n{run.stdout}{run.stderr}")
    return [m.group(1) for m in re.finditer(r"^-- (?:Installing|Up-to-date): (.*)$", run.stdout,
                                            re.M)]


def menu(home, user=None):
    """What the desktop's menu of the user whose home is `home` shows (system entries left out),
    once the README's update-desktop-database has indexed the entry's link scheme."""
    applications = os.path.join(home, ".local", "share", "applications")
    subprocess.run(as_user(user, ["update-desktop-database", applications]), check=True)
    env = {"HOME": home, "PATH": "/usr/bin:/bin", "XDG_DATA_HOME": os.path.join(home, ".local",
                                                                                 "share"),
           "XDG_CONFIG_HOME": os.path.join(home, ".config"),
           "XDG_DATA_DIRS": os.path.join(home, "no-system-entries")}
    out = subprocess.run(as_user(user, ["/usr/bin/python3", "-c", MENU]), env=env, check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out)


class Installed(unittest.TestCase):
    def setUp(self):
        # A fresh home, in a folder closed to other writers as an installed helper's must be.
        self.home = tempfile.mkdtemp(prefix="host-install-", dir=fixture_root())
        os.chmod(self.home, 0o755)
        self.prefix = os.path.join(self.home, ".local")

    def tearDown(self):
        shutil.rmtree(self.home, ignore_errors=True)

    def check_user_install(self, home, files, user=None):
        at = lambda *parts: os.path.join(home, ".local", *parts)  # noqa: E731
        self.assertIn(at("bin", "tovra-app"), files)
        outside = [f for f in files if not f.startswith(at(""))]
        self.assertEqual(outside, [], "written outside the prefix")
        self.assertEqual([f for f in files if os.path.relpath(f, at("")).startswith("lib")], [],
                         "the system service is installed apart")
        entry = at("share", "applications", "tovra.desktop")
        self.assertIn(entry, files)
        subprocess.run(["desktop-file-validate", entry], check=True)
        self.assertTrue(os.path.exists(at("share", "icons", "hicolor", "scalable", "apps",
                                          "tovra.svg")))
        self.assertEqual(menu(home, user), {"shown": ["tovra.desktop"], "name": "Tovra",
                                            "command": f'{at("bin", "tovra-app")} %u',
                                            "icon": "tovra", "link": "tovra.desktop"})

    def test_the_installed_app_runs_with_its_own_engine_helper_and_desktop_entry(self):
        files = install(self.prefix)
        self.check_user_install(self.home, files)
        at = lambda *parts: os.path.join(self.prefix, *parts)  # noqa: E731
        for program in ("tovra-app", "TovraAskpass"):
            with open(at("bin", program), "rb") as f:
                digest = hashlib.sha256(f.read()).hexdigest()
            with open(at("bin", program + ".sha256")) as f:
                self.assertEqual(f.read().split()[0], digest, program)
        self.assertTrue(os.access(at("share", "tovra", "engine", "tovra"), os.X_OK))
        self.assertTrue(os.access(at("share", "tovra", "engine", "bin", "tovra-engine"), os.X_OK))
        with open(at("share", "applications", "tovra.desktop")) as f:
            text = f.read()
        self.assertIn("MimeType=x-scheme-handler/tovra;", text)
        # Unquoted: xdg-open's generic launcher takes the first word as it stands.
        self.assertIn(f'\nExec={at("bin", "tovra-app")} %u\n', text)

        # The system service's own install, into a prefix of its own: its unit names the helper
        # where that prefix put it.
        system = os.path.join(self.home, "system")
        files = install(system, "--component", "battery-helper")
        helper = os.path.join(system, "libexec", "tovra", "tovra-battery-helper")
        self.assertEqual(sorted(os.path.relpath(f, system) for f in files),
                         ["lib/systemd/system/tovra-battery-helper.service",
                          "lib/sysusers.d/tovra.conf", "lib/tmpfiles.d/tovra.conf",
                          "libexec/tovra/tovra-battery-helper",
                          "share/man/man8/tovra-battery-helper.8"])
        self.assertTrue(os.access(helper, os.X_OK))
        unit = os.path.join(system, "lib", "systemd", "system", "tovra-battery-helper.service")
        with open(unit) as f:
            self.assertIn(f"\nExecStart={helper}\n", f.read())
        # systemd's own checks of the unit: it is sound (the program and the manual page it
        # names are there) and confined to a rating of "OK" or better (an exposure under 5.0).
        check = subprocess.run(["systemd-analyze", "verify", unit], capture_output=True,
                               text=True, env={**os.environ,
                                               "MANPATH": os.path.join(system, "share", "man")})
        self.assertEqual((check.returncode, check.stderr), (0, ""))
        rating = subprocess.run(["systemd-analyze", "security", "--offline=true",
                                 "--threshold=49", unit], capture_output=True, text=True)
        self.assertEqual(rating.returncode, 0, rating.stdout + rating.stderr)
        self.assertRegex(rating.stdout,
                         r"Overall exposure level for .*: [0-4]\.\d (OK|SAFE|PERFECT)")

        with Home(settings=FINISHED_ONBOARDING) as home:
            # No engine named from outside: the installed program finds its own.
            app = App.start(shared_desktop(), home, program=at("bin", "tovra-app"),
                            env={"TOVRA_ENGINE_DIR": ""})
            app.find("Smart Scan", role="push button")
            # The password server runs: the installed helper was found beside the program.
            wait_until(lambda: os.path.exists(home.file("run", "app.corvane.tovra.askpass.sock")),
                       10, "the askpass socket")
            link = App.start(shared_desktop(), home, program=at("bin", "tovra-app"),
                             args=["tovra://screen/disk"], wait=False)
            self.assertEqual(link.wait_exit(60), 0)
            wait_screen(app, "Disk Explorer")
            # xdg-open on a desktop it knows nothing of takes its generic path: the entry's
            # first word, as it stands, is the program it runs with the link.
            self.assertEqual(generic_xdg_open(home, at("share", "applications", "tovra.desktop"),
                                              "tovra://screen/history"), 0)
            wait_screen(app, "History")
            self.assertEqual(app.terminate(), 0)
            self.assertNotIn("TOVRA_ENGINE_DIR", app.output())

    def test_a_prefix_that_needs_quoting_gives_an_entry_that_starts_it(self):
        # A space and a percent sign: quoted, and the sign doubled, which desktop-file-validate
        # asks for (GLib then looks for the doubled name and finds nothing, which no way of
        # writing it mends).
        prefix = os.path.join(self.home, "a 100%u", ".local")
        entry = self.installed_entry(prefix)
        with open(entry) as f:
            self.assertIn(f'\nExec="{os.path.join(prefix.replace("%", "%%"), "bin", "tovra-app")}"'
                          ' %u\n', f.read())
        # A space, a quote and a dollar sign: GLib, the launcher of most desktops' menus, reads
        # the escaped program back whole; the installed one starts and hands the link to the
        # app that runs.
        prefix = os.path.join(self.home, "it's $5", ".local")
        entry = self.installed_entry(prefix)
        with Home(settings=FINISHED_ONBOARDING) as home:
            app = App.start(shared_desktop(), home)
            subprocess.run(["/usr/bin/python3", "-c", LAUNCH, entry, "tovra://screen/history"],
                           env=link_env(home), check=True)
            wait_screen(app, "History")
            self.assertEqual(app.terminate(), 0)

    def installed_entry(self, prefix):
        """The desktop entry of an install into `prefix`, which desktop-file-validate passes."""
        files = install(prefix)
        entry = os.path.join(prefix, "share", "applications", "tovra.desktop")
        self.assertIn(entry, files)
        subprocess.run(["desktop-file-validate", entry], check=True)
        return entry

    @unittest.skipUnless(os.geteuid() == 0, "run by an ordinary user, the test above is theirs")
    def test_an_ordinary_user_installs_into_their_own_home(self):
        home = tempfile.mkdtemp(prefix="host-install-user-")
        self.addCleanup(shutil.rmtree, home, ignore_errors=True)
        os.chown(home, NOBODY, NOBODY)
        self.check_user_install(home, install(os.path.join(home, ".local"), user=NOBODY), NOBODY)
        for folder, _, names in os.walk(home):
            for name in names:
                self.assertEqual(os.lstat(os.path.join(folder, name)).st_uid, NOBODY, name)


if __name__ == "__main__":
    unittest.main()
