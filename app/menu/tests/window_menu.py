"""The menu-bar agent in a real session: it registers its item with the panel (a stand-in
StatusNotifierWatcher on the session bus), its label, picture and tooltip follow the reading
chosen in the app's settings, a click on the item opens the popover, the popover's controls (by
mouse and by keyboard) and the item's menu open the app on their screens or bring it forward,
and Quit ends the agent with 0.
Screenshots of the popover, light and dark, at 1x and 2x. Every wait is for a state or an
event, so that a busy machine only makes it slower."""

import os
import subprocess
import sys
import unittest

import dbus

from tovra_harness import (DEFAULT_TIMEOUT, FINISHED_ONBOARDING, App, HarnessError, Home,
                           _atspi, shared_desktop, shown_screen, wait_screen, wait_until)

HERE = os.path.dirname(os.path.abspath(__file__))
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
# Each step of a link, in both programs' output: a link that never shows its screen tells where
# it was lost.
LINKS = "app.corvane.tovra.link.info=true"


# Root keeps nothing from root: run without capabilities, root's programs meet each other as a
# user's do.
AS_A_USER = ["/usr/bin/setpriv", "--bounding-set=-all", "--inh-caps=-all"] \
    if os.geteuid() == 0 else []


def start_as_a_user(desktop, home, program, args=(), **kw):
    if not AS_A_USER:
        return App.start(desktop, home, program=program, args=list(args), **kw)
    return App.start(desktop, home, program=AS_A_USER[0],
                     args=[*AS_A_USER[1:], program, *args], **kw)


def readable_by_another_program(pid):
    probe = ["/usr/bin/python3", "-c", f"open('/proc/{pid}/environ', 'rb').read()"]
    return subprocess.run([*AS_A_USER, *probe], capture_output=True).returncode == 0


def start_stub(desktop, script, log, what):
    """One of the stand-in bus services, logging to `log` (made empty), once it owns its name."""
    open(log, "w").close()
    proc = subprocess.Popen([sys.executable, os.path.join(HERE, script), log],
                            env=desktop._environ(), stdout=subprocess.PIPE, text=True)
    if proc.stdout.readline().strip() != "ready":
        raise HarnessError(f"the stand-in {what} did not start")
    return proc


class Panel:
    """The stand-in watcher, and the test's own handle on the session bus."""

    def __init__(self, desktop, folder):
        self.log = os.path.join(folder, "items")
        self.proc = start_stub(desktop, "fake_watcher.py", self.log, "watcher")
        self.bus = dbus.bus.BusConnection(desktop.env["DBUS_SESSION_BUS_ADDRESS"])

    def close(self):
        self.bus.close()
        self.proc.terminate()
        self.proc.wait(10)

    def item(self, agent, timeout=DEFAULT_TIMEOUT):
        """The bus name of the item registered last."""
        def registered():
            agent._check_running()
            with open(self.log) as f:
                names = f.read().split()
            return names[-1] if names else None
        try:
            return wait_until(registered, timeout, "the agent's item to register")
        except HarnessError as e:
            raise HarnessError(f"{e}\n--- agent:\n{agent.output()[-3000:]}") from None

    def prop(self, item, name):
        obj = self.bus.get_object(item, "/StatusNotifierItem")
        return obj.Get(ITEM, name, dbus_interface=dbus.PROPERTIES_IFACE)

    def tooltip(self, item):
        _, _, title, text = self.prop(item, "ToolTip")
        return f"{title} {text}".strip()

    def activate(self, item, at=(400, 300)):
        """A click on the item, which the panel says it drew at `at` (the screen's pixels)."""
        obj = self.bus.get_object(item, "/StatusNotifierItem")
        obj.Activate(dbus.Int32(at[0]), dbus.Int32(at[1]), dbus_interface=ITEM)

    def click_menu(self, item, label):
        """Clicks the item's menu entry with that label, as the panel does."""
        obj = self.bus.get_object(item, self.prop(item, "Menu"))

        def entries(node):
            node_id, props, children = node
            yield node_id, str(props.get("label", ""))
            for child in children:
                yield from entries(child)

        def find():
            _, layout = obj.GetLayout(dbus.Int32(0), dbus.Int32(-1), dbus.Array([], "s"),
                                      dbus_interface=MENU)
            for node_id, text in entries(layout):
                if text.replace("_", "") == label:
                    return node_id
                if node_id:
                    obj.AboutToShow(dbus.Int32(node_id), dbus_interface=MENU)
            return None
        node_id = wait_until(find, DEFAULT_TIMEOUT, f"the menu entry {label!r}")
        obj.Event(dbus.Int32(node_id), "clicked", dbus.Int32(0, variant_level=1),
                  dbus.UInt32(0), dbus_interface=MENU)


def choose_reading(app, current, key, title):
    """Picks the menu-bar reading in the app's settings, as the user does there: the box reads
    out its current choice as its name, and a key picks the entry that starts with it."""
    if shown_screen(app) != "Settings":
        app.keys("ctrl+comma")
        wait_screen(app, "Settings")
    box = wait_until(lambda: (app.all(current, "combo box", showing=False) or [None])[0],
                     DEFAULT_TIMEOUT, f"the menu bar text box showing {current!r}")
    app.press(box)  # opens its list, which takes the keys
    app.find(title, role="list item", timeout=DEFAULT_TIMEOUT)
    app.keys(key, "Return")


def taken(app, link):
    """How often the app has taken `link` from the agent over the bus."""
    return app.output().count(f'"{link}" received on the bus')


def brought_forward(app, agent, before):
    """Until the app has taken one more tovra://open and its window is the active one."""
    try:
        wait_until(lambda: taken(app, "tovra://open") > before, DEFAULT_TIMEOUT,
                   "the app to take tovra://open")
        wait_until(lambda: active_pid(app.desktop) == app.proc.pid, DEFAULT_TIMEOUT,
                   "the app to come forward")
    except HarnessError as e:
        raise HarnessError(f"{e}\n--- agent:\n{agent.output()[-3000:]}\n--- app:\n"
                           f"{app.output()[-3000:]}") from None


def named_starting(app, prefix):
    return app.all(lambda name: name.startswith(prefix))


def place_starting(app, prefix):
    """Where the first control whose name begins with `prefix` is on the screen, or None."""
    pyatspi = _atspi()
    for node in named_starting(app, prefix):
        try:
            box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            return (box.x, box.y, box.width, box.height)
        except Exception:
            continue
    return None


def chosen(agent):
    return agent.output().count("chosen in the popover")


def click_starting(app, prefix):
    """Clicks the control whose name begins with `prefix` until the popover takes a link from
    it. The popover keeps its rows while readings only change figures, but a reading that
    brings or takes a row (a finding) moves the rows below it: a click made where the control
    was before that gets no link, and is made again where the control is now."""
    for _ in range(5):
        node = wait_until(lambda: (named_starting(app, prefix) or [None])[0], DEFAULT_TIMEOUT,
                          f"a control named {prefix!r}...")
        where = place_starting(app, prefix)
        before = chosen(app)
        app.click(node)
        wait_until(lambda: chosen(app) > before or place_starting(app, prefix) not in
                   (where, None), DEFAULT_TIMEOUT, f"a link from {prefix!r}...")
        if chosen(app) > before:
            return
    raise HarnessError(f"no click met {prefix!r}...: it kept moving\n{app.output()[-3000:]}")


def focused_name(app):
    pyatspi = _atspi()
    for node in app.all():
        try:
            if node.getState().contains(pyatspi.STATE_FOCUSED):
                return node.name or ""
        except Exception:
            continue
    return None


def opened(app, agent, title):
    """Until the app shows the screen a link of the agent named; a failure tells what both
    programs said."""
    try:
        wait_screen(app, title)
    except HarnessError as e:
        raise HarnessError(f"{e}\n--- agent:\n{agent.output()[-3000:]}\n--- app:\n"
                           f"{app.output()[-3000:]}") from None


def type_keys(agent, *keys):
    """Keys to the window that has the focus: the popover, once it has taken it."""
    wait_until(lambda: focused_name(agent) is not None, DEFAULT_TIMEOUT,
               "the popover to take the keyboard")
    agent.desktop.run(["xdotool", "key", "--clearmodifiers", "--delay", "40", *keys])


def written_since(agent, mark):
    """What the agent has written past byte `mark` of its output."""
    with open(agent.log, "rb") as f:
        f.seek(mark)
        return f.read().decode(errors="replace")


def active_pid(desktop):
    r = subprocess.run(["xdotool", "getactivewindow", "getwindowpid"], env=desktop._environ(),
                       capture_output=True, text=True)
    return int(r.stdout) if r.returncode == 0 and r.stdout.strip().isdigit() else None


def popover_geometry(agent):
    """(x, y, width, height) of the agent's visible window, in the screen's pixels."""
    ids = agent.desktop.run(["xdotool", "search", "--onlyvisible", "--pid",
                             str(agent.proc.pid)]).stdout.split()
    out = agent.desktop.run(["xdotool", "getwindowgeometry", "--shell", ids[-1]]).stdout
    values = dict(line.split("=", 1) for line in out.split())
    return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))


def open_popover(panel, item, agent, app, at=(400, 300)):
    """A click on the item once the app has come forward from the last link (its window taking
    the focus later would close the popover as a click elsewhere does), then the popover's first
    painted frame and its focus: the controls found after this are the ones on screen."""
    for _ in range(5):
        wait_until(lambda: active_pid(app.desktop) == app.proc.pid, DEFAULT_TIMEOUT,
                   "the app to come forward")
        # The agent writes a popover's close as it closes, so what it writes after the click
        # is this popover's alone.
        mark = os.path.getsize(agent.log)
        panel.activate(item, at)
        closed = lambda: "popover closed" in written_since(agent, mark)
        # A window manager that hands the focus back to the app after a popover closed may do
        # it only once the next one is open, which closes that one as a click elsewhere does,
        # at times before its first frame or before a look could see it focused: then it is
        # opened again.
        state = wait_until(
            lambda: "closed" if closed() else
            ("focused" if "popover first frame" in written_since(agent, mark) and
             active_pid(app.desktop) == agent.proc.pid else None),
            DEFAULT_TIMEOUT, "the popover to open and take the focus")
        if state == "focused":
            state = wait_until(
                lambda: "closed" if closed() else
                ("shown" if named_starting(agent, "Open Tovra") else None),
                DEFAULT_TIMEOUT, "the popover's controls")
        if state == "shown":
            return
    raise HarnessError(f"the popover closed each time it opened\n{agent.output()[-3000:]}")


def entered_count(agent):
    return agent.output().count("popover entered")


def wait_entered(agent, before):
    """Until the popover's sections have come in, so that a screenshot shows them at rest."""
    wait_until(lambda: entered_count(agent) > before, DEFAULT_TIMEOUT,
               "the popover's entrance to end")


class Agent:
    appearance, scale = "light", 1

    def test_item_popover_links_and_quit(self):
        shot = f"{self.appearance}-{self.scale}x"
        desktop = shared_desktop()
        settings = dict(FINISHED_ONBOARDING, appearance=self.appearance)
        with Home(settings=settings) as home:
            panel = Panel(desktop, home.path)
            try:
                self.run_session(desktop, home, panel, shot)
            finally:
                panel.close()

    def run_session(self, desktop, home, panel, shot):
        # Something in the Trash, so that the popover offers to empty it.
        trash = home.file(".local/share/Trash/files")
        os.makedirs(trash, exist_ok=True)
        with open(os.path.join(trash, "old.bin"), "wb") as f:
            f.write(b"\0" * (1 << 20))
        os.makedirs(home.file(".local/share/Trash/info"), exist_ok=True)

        app = App.start(desktop, home, args=["tovra://screen/disk"], scale=self.scale,
                        env={"QT_LOGGING_RULES": LINKS})
        wait_screen(app, "Disk Explorer")
        agent = App.start(desktop, home, program=os.environ["TOVRA_MENU"], scale=self.scale,
                          wait=False,
                          env={"QT_LOGGING_RULES": "app.corvane.tovra.menu.popover.info=true;"
                                               + LINKS})
        item = panel.item(agent)
        self.assertEqual(panel.tooltip(item), "Tovra", agent.output())
        self.assertEqual(panel.prop(item, "XAyatanaLabel"), "")
        plain = panel.prop(item, "IconPixmap")
        # Every property a panel host reads is answered, also those the item has nothing for.
        self.assertEqual(panel.prop(item, "IconThemePath"), "")
        self.assertEqual(list(panel.prop(item, "OverlayIconPixmap")), [])

        # The health score picked in the app's settings: the agent takes a reading and shows it
        # as the item's label, in its tooltip and (this desktop's panel draws no labels) in its
        # picture.
        choose_reading(app, "Off", "H", "Health")
        wait_until(lambda: "Health Score: " in panel.tooltip(item), DEFAULT_TIMEOUT,
                   "the health score in the tooltip")
        score = panel.tooltip(item).rsplit(": ", 1)[1]
        self.assertTrue(score.isdigit(), panel.tooltip(item))
        wait_until(lambda: panel.prop(item, "XAyatanaLabel").isdigit(), DEFAULT_TIMEOUT,
                   "the score as the item's label")
        self.assertNotEqual(panel.prop(item, "IconPixmap"), plain, "the figure is drawn")
        # And back to the mark alone: the label goes.
        choose_reading(app, "Health", "I", "Icon only")
        wait_until(lambda: panel.prop(item, "XAyatanaLabel") == "", DEFAULT_TIMEOUT,
                   "the label to go")
        self.assertEqual(panel.tooltip(item), "Tovra")

        # A click on the item opens the popover; its disk tile opens Clean in the app. The item
        # is in a tray at the screen's foot: the popover hangs above it, its foot at the item,
        # once its sections have come in too.
        entered = entered_count(agent)
        tray = (2400, 1585)
        open_popover(panel, item, agent, app, at=tray)
        wait_until(lambda: named_starting(agent, "Free, "), DEFAULT_TIMEOUT,
                   "the free-space tile with a reading")
        wait_until(lambda: named_starting(agent, "Empty"), DEFAULT_TIMEOUT, "the Trash line")
        wait_entered(agent, entered)
        x, y, width, height = wait_until(
            lambda: (lambda g: g if abs(g[1] + g[3] - tray[1]) <= 2 * self.scale else None)(
                popover_geometry(agent)), DEFAULT_TIMEOUT,
            "the popover's foot at the tray")
        self.assertLessEqual(x + width, 2560)
        self.assertGreaterEqual(x + width, tray[0])
        # The popover has no taskbar entry ("Tovra Menu") of its own.
        popover = agent.desktop.run(["xdotool", "search", "--onlyvisible", "--pid",
                                     str(agent.proc.pid)]).stdout.split()[-1]
        states = agent.desktop.run(["xprop", "-id", popover, "_NET_WM_STATE"]).stdout
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", states)
        self.assertIn("_NET_WM_STATE_SKIP_PAGER", states)
        agent.screenshot(f"menu-popover-{shot}", settle=0)
        click_starting(agent, "Free, ")
        opened(app, agent, "Clean")
        agent.gone("Open Tovra", role="push button")

        panel.click_menu(item, "Smart Scan")
        opened(app, agent, "Smart Scan")
        # Open Tovra brings the app forward on the screen it shows.
        before = taken(app, "tovra://open")
        panel.click_menu(item, "Open Tovra")
        brought_forward(app, agent, before)
        opened(app, agent, "Smart Scan")

        open_popover(panel, item, agent, app)
        click_starting(agent, "Empty")
        opened(app, agent, "Clean")

        open_popover(panel, item, agent, app)
        click_starting(agent, "Smart Scan")
        opened(app, agent, "Smart Scan")

        # By keyboard alone: Tab to the free-space tile, Space opens Clean; Escape closes.
        open_popover(panel, item, agent, app)
        for _ in range(12):
            now = focused_name(agent)
            if (now or "").startswith("Free, "):
                break
            type_keys(agent, "Tab")
            wait_until(lambda: focused_name(agent) != now, DEFAULT_TIMEOUT,
                       f"the focus to move on from {now!r}")
        self.assertTrue((focused_name(agent) or "").startswith("Free, "), agent.dump())
        type_keys(agent, "space")
        opened(app, agent, "Clean")
        agent.gone("Open Tovra", role="push button")
        open_popover(panel, item, agent, app)
        type_keys(agent, "Escape")
        agent.gone("Open Tovra", role="push button")
        # So does the popover's own Open Tovra at its foot.
        open_popover(panel, item, agent, app)
        before = taken(app, "tovra://open")
        click_starting(agent, "Open Tovra")
        brought_forward(app, agent, before)
        opened(app, agent, "Clean")

        panel.click_menu(item, "Settings…")
        opened(app, agent, "Settings")

        panel.click_menu(item, "Quit Tovra Menu")
        self.assertEqual(agent.wait_exit(), 0, agent.output())
        self.assertEqual(app.terminate(), 0, app.output())


class Notifications:
    """The stand-in notification server: what the desktop would have shown, one a line."""

    def __init__(self, desktop, folder):
        self.log = os.path.join(folder, "notifications")
        self.proc = start_stub(desktop, "fake_notifications.py", self.log, "notification server")

    def shown(self):
        with open(self.log) as f:
            return f.read().splitlines()

    def close(self):
        self.proc.terminate()
        self.proc.wait(10)


class BeforeAPanel:
    """The agent started before the desktop's panel, as at login: with neither a watcher nor a
    tray it says so once (a desktop notification, and the app's Settings beside the menu-bar
    choice) and waits; a watcher that comes later takes its item, and one restarted takes it
    again; a reading too small for the picture goes into the item's title; switched off in the
    app's Settings it is asked to quit and leaves with 0. Shots of the Settings row, light and
    dark."""
    appearance = "light"

    def test_the_item_finds_the_panel_that_comes_later(self):
        desktop = shared_desktop()
        settings = dict(FINISHED_ONBOARDING, appearance=self.appearance)
        with Home(settings=settings) as home:
            # The agent is switched on, as the first run leaves it.
            os.makedirs(home.file(".config", "autostart"))
            with open(home.file(".config", "autostart", "app.corvane.tovra.menu.desktop"),
                      "w") as f:
                f.write("[Desktop Entry]\nType=Application\nName=Tovra Menu\n"
                        f"Exec={os.environ['TOVRA_MENU']}\n")
            notes = Notifications(desktop, home.path)
            panel = None
            try:
                # Both as a user runs them: the agent keeps its memory, image and environment
                # from the app, which still finds it running in this session.
                agent = start_as_a_user(desktop, home, os.environ["TOVRA_MENU"], wait=False,
                                        env={"QT_LOGGING_RULES": LINKS})
                wait_until(lambda: len(notes.shown()) == 1, DEFAULT_TIMEOUT,
                           "the agent to say it has nowhere to show")
                self.assertFalse(readable_by_another_program(agent.proc.pid))
                self.assertEqual(notes.shown(), ["Tovra Menu has no panel to show in"])
                suite = home.file(".config", "app.corvane.tovra.menu.ini")
                wait_until(lambda: os.path.exists(suite) and
                           "agent.panelMissing=true" in open(suite).read(), DEFAULT_TIMEOUT,
                           "the agent to leave word for the app")

                app = start_as_a_user(desktop, home, os.environ["TOVRA_APP"],
                                      args=["tovra://screen/settings"])
                wait_screen(app, "Settings")
                app.find(lambda n: n.startswith("Running, but this desktop shows no status"),
                         timeout=DEFAULT_TIMEOUT)
                # The keyboard on the row's picker brings the row into view (the icon grid
                # before it is one Tab stop).
                app.tab_to("Icon only", role="combo box")
                app.screenshot(f"settings-menubar-nopanel-{self.appearance}")

                # The panel comes: the item registers with it, and the word goes.
                panel = Panel(desktop, home.path)
                item = panel.item(agent)
                wait_until(lambda: "agent.panelMissing" not in open(suite).read(),
                           DEFAULT_TIMEOUT, "the word to go")
                # The panel restarted: the item registers again.
                panel.close()
                panel = Panel(desktop, home.path)
                item = panel.item(agent)
                self.assertEqual(notes.shown(), ["Tovra Menu has no panel to show in"],
                                 "said once")

                # Free space does not read in a 22 px picture: the title carries it.
                choose_reading(app, "Icon only", "D", "Disk")
                wait_until(lambda: ": " in str(panel.prop(item, "Title")), DEFAULT_TIMEOUT,
                           "the reading in the item's title")

                # Switched off in Settings: asked to quit, the agent leaves as by its own Quit.
                choose_reading(app, "Disk", "O", "Off")
                self.assertEqual(agent.wait_exit(), 0, agent.output())
                self.assertIn("quit asked by the app", agent.output())
                self.assertEqual(app.terminate(), 0, app.output())
            finally:
                notes.close()
                if panel:
                    panel.close()


class BeforeAPanelLight(BeforeAPanel, unittest.TestCase):
    appearance = "light"


class BeforeAPanelDark(BeforeAPanel, unittest.TestCase):
    appearance = "dark"


class AgentLight(Agent, unittest.TestCase):
    appearance, scale = "light", 1


class AgentDark(Agent, unittest.TestCase):
    appearance, scale = "dark", 1


class AgentLight2x(Agent, unittest.TestCase):
    appearance, scale = "light", 2


class AgentDark2x(Agent, unittest.TestCase):
    appearance, scale = "dark", 2
