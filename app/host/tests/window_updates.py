"""The Updates screen in a real window with the real engine on a fake home.

Three apps have updates from three sources: a feed on a loopback HTTPS server, a stand-in store
tool and a stand-in Homebrew; in the flows of the looks, a fake Debian system adds two desktop
apps with upgradable packages (and two packages no app comes from) and a stand-in flatpak one
Flatpak app. Check, see the pending count on Smart Scan's updates card, see the rows by source
and what the check looked at, filter, ignore the store's app, update the feed's, Homebrew's and
Flatpak's: the ignore list then names only the ignored app, the updated apps carry their new
versions on disk and the ignored one its old version. Screenshots of every phase, light and
dark, 1x and 2x."""

import base64
import http.server
import io
import os
import signal
import ssl
import subprocess
import tarfile
import tempfile
import threading
import unittest

from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
from cryptography.hazmat.primitives import serialization

from tovra_harness import FINISHED_ONBOARDING, App, Home, shared_desktop, wait_until, write_file as write


def plist(bundle_id, name, version, extra=""):
    return ('<?xml version="1.0"?>\n<plist version="1.0"><dict>'
            f"<key>CFBundleIdentifier</key><string>{bundle_id}</string>"
            f"<key>CFBundleName</key><string>{name}</string>"
            f"<key>CFBundleShortVersionString</key><string>{version}</string>"
            f"<key>CFBundleVersion</key><string>{version}</string>{extra}</dict></plist>\n")


def tar_gz(files):
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:gz", format=tarfile.PAX_FORMAT) as tar:
        for name, text in files.items():
            data = text.encode()
            info = tarfile.TarInfo(name)
            info.size, info.mode = len(data), 0o644
            tar.addfile(info, io.BytesIO(data))
    return out.getvalue()


class Feed:
    """A loopback HTTPS server with a certificate made for the test."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="tovra-feed-")
        self.cert = os.path.join(self.dir, "cert.pem")
        key = os.path.join(self.dir, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                        key, "-out", self.cert, "-days", "2", "-subj", "/CN=127.0.0.1",
                        "-addext", "subjectAltName=IP:127.0.0.1"], check=True,
                       capture_output=True)
        self.routes = {}
        routes = self.routes

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):  # noqa: N802
                body = routes.get(self.path)
                if callable(body):
                    body = body()
                if body is None:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(self.cert, key)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def url(self, path):
        return f"https://127.0.0.1:{self.server.server_address[1]}{path}"

    def close(self):
        self.server.shutdown()


def stanza(name, version, installed):
    return (f"Package: {name}\n" + ("Status: install ok installed\n" if installed else "")
            + f"Architecture: amd64\nVersion: {version}\nDescription: x\n\n")


def plant_debian(home):
    """A Debian system under `system`: GIMP and VLC from upgradable packages, with their desktop
    entries, and two upgradable packages no app comes from; and a Flatpak app in the home with
    a stand-in flatpak (in `fakebin`) that offers it 1.2 and updates it."""
    root = home.file("system")
    installed = [("gimp", "2.10.22-1"), ("vlc", "3.0.20-1"), ("libfoo1", "1.0"),
                 ("foo-tools", "1.0")]
    write(os.path.join(root, "var/lib/dpkg/arch"), "amd64\n")
    write(os.path.join(root, "var/lib/dpkg/status"),
          "".join(stanza(n, v, True) for n, v in installed))
    lists = os.path.join(root, "var/lib/apt/lists")
    write(os.path.join(lists, "deb.debian.org_debian_dists_bookworm_InRelease"),
          "Origin: Debian\nLabel: Debian\nSuite: stable\nCodename: bookworm\n")
    write(os.path.join(lists, "deb.debian.org_debian_dists_bookworm_main_binary-amd64_Packages"),
          stanza("gimp", "2.10.34-1", False) + stanza("vlc", "3.0.21-1", False)
          + stanza("libfoo1", "1.1", False) + stanza("foo-tools", "1.1", False))
    for package, name in (("gimp", "GNU Image Manipulation Program"),
                          ("vlc", "VLC media player")):
        write(os.path.join(root, f"usr/share/applications/{package}.desktop"),
              f"[Desktop Entry]\nType=Application\nName={name}\nExec={package} %U\n"
              f"Icon={package}\n")
        write(os.path.join(root, f"var/lib/dpkg/info/{package}.list"),
              f"/usr/share/applications/{package}.desktop\n")
    flatpak = home.file(".local/share/flatpak")
    os.makedirs(os.path.join(flatpak, "app/org.example.Paint/current/active"), exist_ok=True)
    write(os.path.join(flatpak, "exports/share/applications/org.example.Paint.desktop"),
          "[Desktop Entry]\nType=Application\nName=Paint\nExec=org.example.Paint\n"
          "Icon=org.example.Paint\n")
    state = home.file("flatpak-installed")
    write(state, "1.0")
    write(home.file("fakebin/flatpak"),
          f"#!/bin/sh\nv=$(cat '{state}')\ncase \"$1\" in\n"
          "list) printf 'org.example.Paint\\t%s\\n' \"$v\";;\n"
          "remote-ls) [ \"$v\" = 1.0 ] &&"
          " printf 'org.example.Paint\\t1.2\\tstable\\tflathub\\n';;\n"
          f"update) echo \"Updating $6\"; echo 1.2 > '{state}';;\n*) exit 9;;\nesac\nexit 0\n",
          True)
    return root


def plant(home, feed, notes_link=False, debian=False):
    """The three apps, their sources and the environment that points the engine at them.

    With `notes_link` the feed gives Viewer's release notes as a link to a page it serves,
    and a stand-in browser (`xdg-open` first on the PATH) writes each address it is asked
    to open to `opened-urls`. With `debian`, the system and Flatpak apps of plant_debian;
    else an empty system, so that none of this machine's packages joins the fixture."""
    apps = home.file("Applications")
    secret = Ed25519PrivateKey.generate()
    public = base64.b64encode(secret.public_key().public_bytes(
        serialization.Encoding.Raw, serialization.PublicFormat.Raw)).decode()
    keys = (f"<key>SUFeedURL</key><string>{feed.url('/appcast.xml')}</string>"
            f"<key>SUPublicEDKey</key><string>{public}</string>")
    write(os.path.join(apps, "Viewer.app/Contents/Info.plist"),
          plist("com.example.viewer", "Viewer", "1.0", keys))
    archive = tar_gz({"Viewer.app/Contents/Info.plist":
                      plist("com.example.viewer", "Viewer", "2.0", keys)})
    signature = base64.b64encode(secret.sign(archive)).decode()
    feed.routes["/Viewer-2.0.tar.gz"] = archive
    notes_xml = "<description>&lt;p&gt;Faster&lt;/p&gt;</description>"
    if notes_link:
        feed.routes["/Viewer-2.0.html"] = b"<html><body><p>Faster</p></body></html>"
        link = feed.url("/Viewer-2.0.html")
        notes_xml = f"<sparkle:releaseNotesLink>{link}</sparkle:releaseNotesLink>"
    feed.routes["/appcast.xml"] = (
        '<?xml version="1.0"?>\n<rss version="2.0" '
        'xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel>'
        f"<item><title>Version 2.0</title>{notes_xml}"
        "<pubDate>Tue, 10 Jun 2025 14:30:00 +0000</pubDate>"
        f'<enclosure url="{feed.url("/Viewer-2.0.tar.gz")}" sparkle:version="2.0" '
        f'sparkle:shortVersionString="2.0" length="{len(archive)}" '
        f'sparkle:edSignature="{signature}" type="application/octet-stream"/></item>'
        "</channel></rss>").encode()

    notes = os.path.join(apps, "Utilities/Notes.app")
    write(os.path.join(notes, "Contents/Info.plist"), plist("com.example.notes", "Notes", "3.1"))
    write(os.path.join(notes, "Contents/_MASReceipt/receipt"), "receipt")
    store_log = home.file("store-updates")
    write(home.file("bin/tovra-store"),
          "#!/bin/sh\ncase \"$1\" in\n"
          "outdated) echo '{\"newVersion\":\"3.2\",\"path\":\"" + notes +
          "\",\"bundleID\":\"com.example.notes\",\"adamID\":4242,\"name\":\"Notes\"}';;\n"
          f"update) echo \"$2\" >> '{store_log}';;\n*) exit 9;;\nesac\n", True)

    editor_plist = os.path.join(apps, "Editor.app/Contents/Info.plist")
    write(editor_plist, plist("com.example.editor", "Editor", "5.0"))
    state = home.file("brew-installed")
    write(state, "5.0")
    write(home.file("bin/brew"),
          f"#!/bin/sh\nstate='{state}'\nplist='{editor_plist}'\ncase \"$1\" in\n"
          "info) printf '{\"casks\":[{\"token\":\"editor\",\"installed\":\"%s\","
          "\"version\":\"5.2\",\"auto_updates\":false,\"artifacts\":[{\"app\":"
          "[\"Editor.app\"]}]}]}' \"$(cat \"$state\")\";;\n"
          "upgrade) echo \"==> Upgrading $3\"; echo 5.2 > \"$state\";"
          " sed -i 's/5\\.0/5.2/g' \"$plist\";;\n*) exit 9;;\nesac\n", True)
    # The engine takes its stand-in flatpak where a test run looks for the system's programs;
    # the app's opener, the stand-in browser, it finds on the PATH.
    env = {"PATH": home.file("fakebin") + ":" + os.environ.get("PATH", "/usr/bin:/bin"),
           "TOVRA_SYSTEM_PROGRAMS": home.file("fakebin")}
    os.makedirs(home.file("fakebin"), exist_ok=True)
    if notes_link:
        write(home.file("fakebin/xdg-open"),
              f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{home.file('opened-urls')}'\n", True)
    return {
        **env,
        "TOVRA_SYSTEM_ROOT": plant_debian(home) if debian else home.file("no-system"),
        "TOVRA_TEST_MODE": "1",
        "TOVRA_UPDATES_APP_DIRS": apps,
        "TOVRA_STORE_BIN": home.file("bin/tovra-store"),
        "TOVRA_BREW": home.file("bin/brew"),
        "TOVRA_UPDATES_CA_FILE": feed.cert,
    }


def visible_windows(app):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.proc.pid)],
                       env=app.desktop._environ(), capture_output=True, text=True)
    return r.stdout.split()


def right_click(app, node, scale):
    """A right click on a row's name (80 points in from its left edge)."""
    import pyatspi

    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    app.desktop.run(["xdotool", "mousemove", "--sync", str(int((box.x + 120) * scale)),
                     str(int((box.y + box.height / 2) * scale)), "click", "3"])


def version_of(path):
    with open(path) as f:
        text = f.read()
    return text.split("<key>CFBundleShortVersionString</key><string>")[1].split("<")[0]


def ignore_list(home):
    found = [os.path.join(d, "updates-ignore.list") for d, _, files in os.walk(home.path)
             if "updates-ignore.list" in files]
    if not found:
        return None
    with open(found[0]) as f:
        return [line for line in f.read().splitlines() if line and not line.startswith("#")]


class UpdatesFlow:
    appearance, scale = "light", 1

    def shot(self, app, name):
        app.screenshot(f"updates-{name}-{self.appearance}-{self.scale}x")

    def test_check_filter_ignore_and_update(self):
        feed = Feed()
        self.addCleanup(feed.close)
        with Home(settings={**FINISHED_ONBOARDING, "appearance": self.appearance}) as home:
            env = plant(home, feed, debian=True)
            app = App.start(shared_desktop(), home, args=["tovra://screen/updater"], env=env,
                            scale=self.scale)
            # Being shown checks: one row per app, each under its source, Debian's and Flatpak's
            # among them, and the words that say what was looked at.
            for name in ("Editor", "Notes", "Viewer", "GNU Image Manipulation Program",
                         "VLC media player", "Paint"):
                app.find(name, role="list item", timeout=120)
            checked = wait_until(
                lambda: [n for n in app.names() if n.startswith("Checked 6 apps at ")], 30,
                f"what the check looked at ({app.names()})")[0]
            self.assertIn(": 1 with its own update feed, 1 from the App Store, 1 from Homebrew, "
                          "2 from Debian packages, 1 from Flatpak. 2 system packages have updates "
                          "that no app comes from.", checked)
            self.shot(app, "results")
            # The check left its pending count for Smart Scan: its updates card shows it.
            wait_until(lambda: home.settings().get("updates.lastCount") == "6", 20,
                       f"the pending count ({home.settings()})")
            app.press("Smart Scan", role="push button")
            app.press(app.find("Start Smart Scan", role="push button", timeout=60))
            wait_until(lambda: "6 app updates available" in app.names(), 240,
                       f"Smart Scan's updates card ({app.names()})")
            self.shot(app, "smartscan-card")
            app.press("Updates", role="push button")
            app.find("Viewer", role="list item", timeout=60)
            # Homebrew's chip leaves only its app; All brings the rest back.
            app.press(wait_until(lambda: [n for n in app.all(role="push button")
                                          if n.name.startswith("Homebrew")], 30,
                                 f"the chip ({app.names('push button')})")[0])
            app.gone("Viewer", role="list item", timeout=30)
            app.find("Editor", role="list item")
            self.shot(app, "filtered")
            # Debian's chip: its two apps alone.
            app.press(wait_until(lambda: [n for n in app.all(role="push button")
                                          if n.name.startswith("Debian packages")], 30,
                                 f"the Debian chip ({app.names('push button')})")[0])
            app.gone("Editor", role="list item", timeout=30)
            app.find("GNU Image Manipulation Program", role="list item")
            app.find("VLC media player", role="list item")
            self.shot(app, "filtered-deb")
            app.press(wait_until(lambda: [n for n in app.all(role="push button")
                                          if n.name.startswith("All")], 30, "the All chip")[0])
            app.find("Viewer", role="list item", timeout=30)

            # Never update the store's app: the second entry of its row's menu.
            windows = len(visible_windows(app))
            right_click(app, app.find("Notes", role="list item"), self.scale)
            wait_until(lambda: len(visible_windows(app)) > windows, 20, "the row's menu")
            app.desktop.run(["xdotool", "key", "--delay", "60", "Down", "Down", "Return"])
            app.gone("Notes", role="list item", timeout=30)
            wait_until(lambda: ignore_list(home) == ["com.example.notes"], 60,
                       f"the ignore list ({ignore_list(home)})")

            # Tick three: a click on a row ticks it; from there Down moves on and Space ticks:
            # the Flatpak app two rows on, the feed's app the row after; Return updates.
            app.click(app.find("Editor", role="list item"))
            wait_until(lambda: app.is_checked(app.find("Editor", role="list item")), 20,
                       "Editor ticked by a click")
            app.keys("Down", "Down", "space")
            wait_until(lambda: app.is_checked(app.find("Paint", role="list item")), 20,
                       "Paint ticked by the keyboard")
            app.keys("Down", "space")
            wait_until(lambda: app.is_checked(app.find("Viewer", role="list item")), 20,
                       "Viewer ticked by the keyboard")
            # Right opens the highlighted row's release notes under it, as plain text.
            app.keys("Right")
            wait_until(lambda: "Faster" in app.find("Viewer", role="list item").description, 20,
                       "Viewer's release notes")
            button = wait_until(lambda: app.buttons_starting("Update 3"), 30,
                                f"the update button ({app.names('push button')})")
            self.shot(app, "ticked")
            app.keys("Return")
            app.find("Done", role="push button", timeout=180)
            self.shot(app, "done")
            self.assertEqual(version_of(home.file("Applications/Editor.app/Contents/Info.plist")),
                             "5.2")
            self.assertEqual(version_of(home.file("Applications/Viewer.app/Contents/Info.plist")),
                             "2.0")
            self.assertEqual(version_of(home.file(
                "Applications/Utilities/Notes.app/Contents/Info.plist")), "3.1")
            self.assertFalse(os.path.exists(home.file("store-updates")))
            self.assertEqual(home.read("flatpak-installed"), "1.2\n")
            self.assertEqual(ignore_list(home), ["com.example.notes"])
            # Smart Scan and the menu bar read what is still pending: the Debian apps, which
            # were not ticked.
            wait_until(lambda: home.settings().get("updates.lastCount") == "2", 20,
                       f"the pending count ({home.settings()})")
            del button
            app.keys("Return")
            app.gone("Done", role="push button", timeout=30)
            self.assertEqual(app.terminate(), 0, app.output())


class UpdatesKeyboard(unittest.TestCase):
    """By keyboard alone: every Tab stop is named; a filter chip is picked by Tab and Space and
    All brings every row back; Tab reaches the table, the arrows move its highlight and
    Ctrl+Space ticks two rows (read back through the accessibility tree); Viewer's notes are a
    link, which its row names the key of and Right opens in the browser; Return, which the
    table has no use for even there, updates them, and Return dismisses the done state."""

    def test_filter_tick_and_update_by_keys(self):
        feed = Feed()
        self.addCleanup(feed.close)
        with Home(settings=FINISHED_ONBOARDING) as home:
            env = plant(home, feed, notes_link=True)
            app = App.start(shared_desktop(), home, args=["tovra://screen/updater"], env=env)
            try:
                self.run_keys(app, home, feed)
            except Exception:
                print(app.output())
                raise
            self.assertEqual(app.terminate(), 0, app.output())

    def run_keys(self, app, home, feed):
        names = ("Editor", "Notes", "Viewer")
        for name in names:
            app.find(name, role="list item", timeout=120)
        stops = app.tab_stops()
        self.assertFalse([s for s in stops if not s[1]], stops)

        def shown():
            return tuple(n for n in names if app.all(n, role="list item"))

        # The chips are one Tab stop; the arrows pick the next one.
        app.tab_to("Show updates from", role="panel")
        for _ in range(len(names) + 1):
            if shown() == ("Editor",):
                break
            before = shown()
            app.keys("Right")
            wait_until(lambda: shown() != before, 20, f"the next chip's rows (after {before})")
        self.assertEqual(shown(), ("Editor",))
        for _ in range(len(names) + 1):
            if shown() == names:
                break
            before = shown()
            app.keys("Left")
            wait_until(lambda: shown() != before, 20, f"the chip before's rows (after {before})")
        self.assertEqual(shown(), names)

        def ticked():
            return {n for n in names if app.is_checked(app.find(n, role="list item"))}
        self.assertEqual(ticked(), set())
        # The table: one Tab stop named after the screen; Down moves its highlight row by row
        # and Ctrl+Space ticks the highlighted row.
        app.tab_to_view("Updates")
        for _ in range(len(names)):
            before = ticked()
            app.keys("Down", "ctrl+space")
            wait_until(lambda: ticked() != before, 20, f"a tick ({before})")
            if ticked() - before == {"Notes"}:
                app.keys("ctrl+space")
                wait_until(lambda: ticked() == before, 20, "Notes unticked")
        self.assertEqual(ticked(), {"Editor", "Viewer"})
        wait_until(lambda: app.buttons_starting("Update 2"), 30,
                   f"the update button ({app.names('push button')})")
        app.screenshot("updates-keyboard-ticked")

        # The highlight is on Viewer, whose notes are a link: its row says which key opens
        # them, Right opens the page (once), and Return still belongs to the update button.
        opened = home.file("opened-urls")
        viewer = app.find("Viewer", role="list item")
        self.assertIn("Right opens them in the browser", viewer.description)
        self.assertFalse(os.path.exists(opened))
        app.keys("Right")
        wait_until(lambda: os.path.exists(opened), 30, "the notes page opened")
        with open(opened) as f:
            self.assertEqual(f.read().splitlines(), [feed.url("/Viewer-2.0.html")])
        app.keys("Return")
        app.find("Done", role="push button", timeout=180)
        self.assertEqual(version_of(home.file("Applications/Editor.app/Contents/Info.plist")),
                         "5.2")
        self.assertEqual(version_of(home.file("Applications/Viewer.app/Contents/Info.plist")),
                         "2.0")
        self.assertEqual(version_of(home.file(
            "Applications/Utilities/Notes.app/Contents/Info.plist")), "3.1")
        self.assertFalse(os.path.exists(home.file("store-updates")))
        app.keys("Return")
        app.gone("Done", role="push button", timeout=30)


def end_updates_tool(home):
    """SIGKILL to the updates tool working for `home` (its Homebrew names the home): the engine
    run stops part-way, as a crash or a kill from outside would stop it."""
    brew = f"TOVRA_BREW={home.file('bin/brew')}".encode()
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                program = f.read().split(b"\0")[0]
            with open(f"/proc/{pid}/environ", "rb") as f:
                environ = f.read().split(b"\0")
        except OSError:
            continue
        if os.path.basename(program) == b"tovra-updates" and brew in environ:
            os.kill(int(pid), signal.SIGKILL)


class UpdatesStopped:
    """An update run that stops part-way (the tool killed while it downloads the feed's
    archive, after Homebrew's update): the done state says what was done and why it stopped,
    in the words every screen uses, and the apps carry what was done."""
    appearance, scale = "light", 1

    def test_a_run_stopped_part_way_says_why(self):
        feed = Feed()
        self.addCleanup(feed.close)
        with Home(settings={**FINISHED_ONBOARDING, "appearance": self.appearance}) as home:
            env = plant(home, feed)
            archive = feed.routes["/Viewer-2.0.tar.gz"]

            def killing():
                end_updates_tool(home)
                return archive
            feed.routes["/Viewer-2.0.tar.gz"] = killing
            app = App.start(shared_desktop(), home, args=["tovra://screen/updater"], env=env,
                            scale=self.scale)
            for name in ("Editor", "Viewer"):
                app.click(app.find(name, role="list item", timeout=120))
                wait_until(lambda: app.is_checked(app.find(name, role="list item")), 20,
                           f"{name} ticked")
            app.press(wait_until(lambda: app.buttons_starting("Update 2"), 30,
                                 f"the update button ({app.names('push button')})")[0])
            app.find("Done", role="push button", timeout=180)
            notice = "Stopped after 1 of 2 updates. The engine stopped before it finished."
            wait_until(lambda: notice in app.names(), 30, f"the stopped notice ({app.names()})")
            app.screenshot(f"updates-stopped-{self.appearance}-{self.scale}x")
            self.assertEqual(version_of(home.file("Applications/Editor.app/Contents/Info.plist")),
                             "5.2")
            self.assertEqual(version_of(home.file("Applications/Viewer.app/Contents/Info.plist")),
                             "1.0")
            app.keys("Return")
            app.gone("Done", role="push button", timeout=30)
            self.assertEqual(app.terminate(), 0, app.output())


class UpdatesStoppedLight(UpdatesStopped, unittest.TestCase):
    appearance, scale = "light", 1


class UpdatesStoppedDark2x(UpdatesStopped, unittest.TestCase):
    appearance, scale = "dark", 2


class UpdatesLight(UpdatesFlow, unittest.TestCase):
    appearance, scale = "light", 1


class UpdatesDark2x(UpdatesFlow, unittest.TestCase):
    appearance, scale = "dark", 2


if __name__ == "__main__":
    unittest.main()
