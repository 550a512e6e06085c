"""Drives the real tovra-app in a real window, as a person would.

A `Desktop` is a private X server (Xvfb on a display number it picks itself), a private session
bus with the accessibility bus on it, and the openbox window manager, so windows map, take focus
and activate as on a desktop. A `Home` is a fresh temporary home folder with its own settings
file. `App.start` runs the program there with the build's engine folder; the app is then driven
through its accessibility tree (controls found by accessible name and role, pressed through their
actions), keys and typing go through xdotool, screenshots of the window are read from the screen the
server keeps in a file, and the files the app wrote are read from the home folder afterwards.

    with Home(settings=FINISHED_ONBOARDING) as home:
        desktop = shared_desktop()
        app = App.start(desktop, home, args=["tovra://screen/disk"])
        app.press("Clean", role="push button")
        app.keys("ctrl+2")
        app.screenshot("clean-light")
        app.terminate()

Every wait has a time limit and fails with a message that says what was awaited. Environment:
TOVRA_APP (the program), TOVRA_BUILD_DIR (for the engine folder
<build>/share/tovra/engine), TOVRA_SCREENSHOTS (where screenshots go).
"""

import configparser
import contextlib
import mmap
import os
import re
import shutil
import signal
import struct
import subprocess
import tempfile
import time

# No wait gives up sooner: on a busy machine only what never comes takes this long.
DEFAULT_TIMEOUT = 60.0

# Settings of a user who finished the first run: the app opens on its main window.
FINISHED_ONBOARDING = {"onboarding.completed": "1", "terms.acceptedVersion": "1",
                       "menuBar.defaultApplied": "true"}


class HarnessError(AssertionError):
    pass


def _load_factor():
    """How many times over the machine is busy: a limit set for a machine with a core to spare
    stretches by this much, so that a loaded CI machine fails only on what never comes."""
    try:
        return max(1.0, os.getloadavg()[0] / (os.cpu_count() or 1))
    except OSError:
        return 1.0


def wait_until(predicate, timeout=DEFAULT_TIMEOUT, message="condition", interval=0.05):
    """Returns the first true value of predicate(); fails after `timeout` seconds (never fewer
    than DEFAULT_TIMEOUT), stretched by the machine's load. The looks come further apart as a
    wait goes on, up to a quarter of a second: most looks walk the app's accessibility tree, and
    a long wait (a scan, an apply) would otherwise keep the app busy answering them."""
    timeout = max(timeout, DEFAULT_TIMEOUT) * _load_factor()
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise HarnessError(f"timed out after {timeout:.0f} s waiting for {message}")
        time.sleep(interval)
        interval = min(interval * 1.5, 0.25)


def write_file(path, text, executable=False):
    """Writes a fixture file, making its folders; `executable` makes it a program."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    if executable:
        os.chmod(path, 0o755)


def tree_paths(root, leave_out=()):
    """Every file and folder below `root`, as paths relative to it, but those that begin with
    one of the prefixes `leave_out`."""
    seen = set()
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            rel = os.path.relpath(os.path.join(folder, name), root)
            if not rel.startswith(tuple(leave_out)):
                seen.add(rel)
    return seen


def _tool(name):
    path = shutil.which(name) or os.path.join("/usr/libexec", name)
    if not os.path.exists(path):
        raise HarnessError(f"{name} is missing: run scripts/install-deps")
    return path


class Desktop:
    """Xvfb + a session bus + the accessibility bus + openbox, all private to this object.

    The accessibility client (pyatspi) talks to the bus of the first Desktop of the process, so a
    test process uses one Desktop at a time."""

    def __init__(self, width=2560, height=1600):
        self.width, self.height = width, height
        self._procs = []
        self.env = {}

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def _spawn(self, argv, **kw):
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, env=self._environ(), **kw)
        self._procs.append(proc)
        return proc

    def _environ(self):
        env = dict(os.environ)
        env.update(self.env)
        return env

    def _start(self):
        read_fd, write_fd = os.pipe()
        # The screen is kept in a file (an XWD image the server draws into): a grab reads it
        # rather than starting an X client for each picture. The pointer is not drawn into it,
        # as an X client's grab leaves it out.
        self._fbdir = tempfile.mkdtemp(prefix="tovra-screen-")
        xvfb = subprocess.Popen(
            [_tool("Xvfb"), "-displayfd", str(write_fd), "-screen", "0",
             f"{self.width}x{self.height}x24", "-nolisten", "tcp", "-noreset",
             "-fbdir", self._fbdir, "-nocursor"],
            pass_fds=(write_fd,), stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._procs.append(xvfb)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        if not number:
            raise HarnessError("Xvfb did not start")
        self.env["DISPLAY"] = f":{number}"

        bus = self._spawn([_tool("dbus-daemon"), "--session", "--nofork", "--print-address=1"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        address = bus.stdout.readline().strip()
        if not address:
            raise HarnessError("the session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        # The accessibility client reads these when first imported.
        os.environ.update(self.env)
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)

        self._spawn([_tool("at-spi-bus-launcher"), "--launch-immediately"],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._spawn([_tool("openbox"), "--sm-disable"], stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL)
        wait_until(lambda: subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                          env=self._environ(), capture_output=True,
                                          text=True).stdout.count("window id") > 0,
                   10, "the window manager")

    def grab(self, x, y, width, height):
        """The screen's pixels in the box (cut to the screen) as a binary PPM."""
        with open(os.path.join(self._fbdir, "Xvfb_screen0"), "rb") as f:
            screen = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
        try:
            order = ">" if struct.unpack(">I", screen[:4])[0] < 1 << 20 else "<"
            head = struct.unpack(order + "25I", screen[:100])
            size, screen_width, screen_height = head[0], head[4], head[5]
            bits, stride, ncolors = head[11], head[12], head[19]
            masks = head[14:17]
            if bits != 32 or masks != (0xff0000, 0xff00, 0xff) or head[7] != 0:
                raise HarnessError(f"a screen of {bits} bits, masks {masks}, order {head[7]}")
            start = size + 12 * ncolors
            x0, y0 = max(0, x), max(0, y)
            x1, y1 = min(screen_width, x + width), min(screen_height, y + height)
            rows = b"".join(screen[start + row * stride + 4 * x0:start + row * stride + 4 * x1]
                            for row in range(y0, y1))
        finally:
            screen.close()
        rgb = bytearray(len(rows) // 4 * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = rows[2::4], rows[1::4], rows[0::4]  # B G R x
        return b"P6\n%d %d\n255\n" % (x1 - x0, y1 - y0) + bytes(rgb)

    def close(self):
        if getattr(self, "_a11y", None) is not None:
            self._a11y.close()
            self._a11y = None
        for proc in reversed(self._procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        self._procs.clear()
        if getattr(self, "_fbdir", None):
            shutil.rmtree(self._fbdir, ignore_errors=True)
            self._fbdir = None

    def a11y_bus(self):
        """This process's own connection to the desktop's accessibility bus, for reads of the
        tree (see read_tree)."""
        if getattr(self, "_a11y", None) is None:
            import dbus.bus

            session = dbus.bus.BusConnection(self.env["DBUS_SESSION_BUS_ADDRESS"])
            try:
                address = session.get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(
                    dbus_interface="org.a11y.Bus")
            finally:
                session.close()
            self._a11y = dbus.bus.BusConnection(str(address))
        return self._a11y

    def run(self, argv, **kw):
        """A command on this desktop (xdotool, import...), checked."""
        return subprocess.run(argv, env=self._environ(), check=True, capture_output=True,
                              text=True, **kw)


class Home:
    """A temporary home folder with the XDG folders inside it and a fresh settings file.

    `settings` are the app's own preferences (~/.config/app.corvane.tovra.ini)."""

    def __init__(self, settings=None, keep=False):
        self.path = tempfile.mkdtemp(prefix="tovra-home-")
        self.keep = keep
        self.apps = []  # started here; whatever still runs is ended when the home goes
        for sub in (".config", ".local/share", ".cache", ".local/state", "run"):
            os.makedirs(os.path.join(self.path, sub), exist_ok=True)
        os.chmod(os.path.join(self.path, "run"), 0o700)
        self.write_settings(settings or {})

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        for app in self.apps:
            if app.proc.poll() is None:
                app.proc.kill()
                app.proc.wait()
        if not self.keep:
            shutil.rmtree(self.path, ignore_errors=True)

    @property
    def settings_file(self):
        return os.path.join(self.path, ".config", "app.corvane.tovra.ini")

    def write_settings(self, values):
        config = configparser.RawConfigParser()
        config.optionxform = str
        config["General"] = {k: str(v) for k, v in values.items()}
        with open(self.settings_file, "w") as f:
            config.write(f)

    def settings(self):
        """The settings file as the app left it (keys of its [General] section)."""
        config = configparser.RawConfigParser()
        config.optionxform = str
        config.read(self.settings_file)
        return dict(config["General"]) if config.has_section("General") else {}

    def file(self, *parts):
        return os.path.join(self.path, *parts)

    def read(self, *parts):
        with open(self.file(*parts)) as f:
            return f.read()

    def env(self):
        return {
            "HOME": self.path,
            "XDG_CONFIG_HOME": self.file(".config"),
            "XDG_DATA_HOME": self.file(".local/share"),
            "XDG_CACHE_HOME": self.file(".cache"),
            "XDG_STATE_HOME": self.file(".local/state"),
            "XDG_RUNTIME_DIR": self.file("run"),
            # A user's run, whoever runs the tests: an engine that is root would clean this
            # machine's own system folders itself.
            "TOVRA_TEST_MODE": "1",
            "TOVRA_TEST_AS": "user",
        }


def children(node):
    """The children of an accessible node; one that went away between the count and the read
    is passed over, as a node of a live tree can at any moment."""
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        if child is not None:
            yield child


ACCESSIBLE = "org.a11y.atspi.Accessible"


class Seen:
    """A node as one read of the tree found it: its object path on the accessibility bus, name,
    role name, states (a bit per AT-SPI state), box on the screen when asked for, and where it
    hangs (its parent's record and its index among the parent's children)."""

    __slots__ = ("bus", "path", "parent", "index", "depth", "name", "role", "states", "box",
                 "kids")

    def __init__(self, bus, path, parent, index, depth):
        self.bus, self.path, self.parent, self.index, self.depth = bus, path, parent, index, depth
        self.name, self.role, self.states, self.box, self.kids = "", "", 0, None, []

    def has(self, state):
        return bool(self.states >> int(state) & 1)


_role_names = {}


def _role_name(role):
    """The name of an AT-SPI role number as the accessibility library gives it (the app's own
    name for a role can differ: a menu button is a "push button" to the library)."""
    if role not in _role_names:
        from gi.repository import Atspi  # noqa: loaded with pyatspi

        try:
            _role_names[role] = Atspi.role_get_name(Atspi.Role(role))
        except ValueError:
            _role_names[role] = "unknown"
    return _role_names[role]


def read_tree(connection, bus, root_path, showing=True, extents=False, max_depth=40,
              names=True):
    """The tree below `root_path` as Seen records in tree order, the root first; with `showing`,
    hidden subtrees are left out whole. It is read a level at a time: every question of a level
    goes out before the first answer is read, so the bus, the app and this process each wake
    once a level rather than once a question (a question at a time cost twice the processor
    time and four times as long). A node that goes away during the read is passed over.
    Without `names`, roles and names are not asked for (a look for the focus needs states
    alone)."""
    import dbus.lowlevel

    pending = []

    def ask(seen, interface, method, *args, signature=None):
        message = dbus.lowlevel.MethodCallMessage(seen.bus, seen.path, interface, method)
        if args:
            message.append(*args, signature=signature)
        answer = []
        pending.append(connection.send_message_with_reply(message, answer.append, 30,
                                                          require_main_loop=False))
        return answer

    def answers():
        for call in pending:
            call.block()
        pending.clear()

    def value(answer):
        if not answer or answer[0].get_type() == dbus.lowlevel.MESSAGE_TYPE_ERROR:
            return None
        args = answer[0].get_args_list()
        return args[0] if len(args) == 1 else tuple(args)

    pyatspi = _atspi()
    root = Seen(bus, root_path, None, 0, 0)
    level, gone = [root], set()
    while level:
        if showing:
            states = [ask(seen, ACCESSIBLE, "GetState") for seen in level]
            answers()
            kept = []
            for seen, answer in zip(level, states):
                state = value(answer)
                if state is None:
                    gone.add(seen)
                    continue
                seen.states = int(state[0]) | int(state[1]) << 32
                if seen.depth == 0 or seen.has(pyatspi.STATE_SHOWING):
                    kept.append(seen)
                else:
                    gone.add(seen)
            level = kept
        asked = [(ask(seen, ACCESSIBLE, "GetChildren"),
                  ask(seen, ACCESSIBLE, "GetRole") if names else None,
                  ask(seen, "org.freedesktop.DBus.Properties", "Get", ACCESSIBLE, "Name",
                      signature="ss") if names else None,
                  ask(seen, "org.a11y.atspi.Component", "GetExtents",
                      int(pyatspi.DESKTOP_COORDS), signature="u") if extents else None)
                 for seen in level]
        answers()
        below = []
        for seen, (kids, role, name, box) in zip(level, asked):
            kids = value(kids)
            if names:
                role, name = value(role), value(name)
                if role is None or name is None:
                    kids = None
                else:
                    seen.role, seen.name = _role_name(int(role)), str(name)
            if kids is None:
                gone.add(seen)
                continue
            if extents:
                box = value(box)
                seen.box = tuple(int(v) for v in box) if box is not None else None
            if seen.depth < max_depth:
                seen.kids = [Seen(str(b), str(p), seen, i, seen.depth + 1)
                             for i, (b, p) in enumerate(kids)]
                below.extend(seen.kids)
        level = below

    order = []

    def visit(seen):
        if seen not in gone:
            order.append(seen)
            for kid in seen.kids:
                visit(kid)
    visit(root)
    return order


def _atspi():
    import pyatspi  # noqa: late: it binds to the bus of the running Desktop

    return pyatspi


class App:
    """One running tovra-app process on a Desktop."""

    def __init__(self, desktop, home, proc, log, scale=1):
        self.desktop, self.home, self.proc, self.log = desktop, home, proc, log
        self.scale = scale
        self._window_id = None
        self._root = None
        self._nodes = {}  # object path -> live node, see node()
        # Whether the keyboard moved the focus last (a Tab), so a picture owes its ring.
        self._keyboard_focus = False

    @staticmethod
    def engine_dir():
        return os.path.join(os.environ["TOVRA_BUILD_DIR"], "share", "tovra", "engine")

    @classmethod
    def start(cls, desktop, home, args=(), env=None, program=None, scale=1, wait=True):
        """Starts the program on the desktop with the home's environment and the build's engine.

        `wait` waits until its window is mapped and its accessibility tree is there."""
        program = program or os.environ["TOVRA_APP"]
        full = desktop._environ()
        full.update(home.env())
        full.update({
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "QT_SCALE_FACTOR": str(scale),
            "TOVRA_ENGINE_DIR": cls.engine_dir(),
            "LANG": "C.UTF-8",
        })
        full.pop("QT_SCREEN_SCALE_FACTORS", None)
        full.update(env or {})
        log = home.file(f"app-{time.monotonic_ns()}.log")
        with open(log, "w") as out:
            proc = subprocess.Popen([program, *args], env=full, stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=subprocess.STDOUT)
        app = cls(desktop, home, proc, log, scale)
        home.apps.append(app)
        if wait:
            app.window_id()
            app.root()
        return app

    # --- process ---

    def output(self):
        """What the app wrote on its standard output and error so far."""
        with open(self.log, errors="replace") as f:
            return f.read()

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        timeout = max(timeout, DEFAULT_TIMEOUT) * _load_factor()
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError(f"the app did not exit within {timeout:.0f} s:\n{self.output()}")

    def signal(self, number=signal.SIGTERM):
        self.proc.send_signal(number)

    def terminate(self):
        """SIGTERM, then the exit status (0 for a clean quit). The app gives engine runs it
        stops on the way out their grace period to end, hence the long wait."""
        if self.proc.poll() is None:
            self.signal(signal.SIGTERM)
        try:
            return self.wait_exit()
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()

    def _check_running(self):
        if self.proc.poll() is not None:
            raise HarnessError(f"the app exited with {self.proc.returncode}:\n{self.output()}")

    # --- window ---

    def window_id(self, timeout=DEFAULT_TIMEOUT):
        """The X id of the app's visible top-level window."""
        if self._window_id is None:
            def found():
                self._check_running()
                r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                                    str(self.proc.pid)], env=self.desktop._environ(),
                                   capture_output=True, text=True)
                ids = r.stdout.split()
                return ids[-1] if ids else None
            self._window_id = wait_until(found, timeout, "the app's window to map")
        return self._window_id

    def geometry(self):
        """(x, y, width, height) of the window as the window manager placed it."""
        out = self.desktop.run(["xdotool", "getwindowgeometry", "--shell",
                                self.window_id()]).stdout
        values = dict(line.split("=", 1) for line in out.split())
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def activate(self):
        """Until the window is the active one, or a dialog of its own that the window manager
        keeps above it is: a modal dialog takes the activation in the window's place, which
        xdotool's own wait (--sync) took for a failure to come and waited out, 15 s a key."""
        window = int(self.window_id())
        self.desktop.run(["xdotool", "windowactivate", str(window)])
        wait_until(lambda: self._active_for(window), DEFAULT_TIMEOUT,
                   "the window or its dialog to be active")

    def _active_for(self, window):
        def window_property(args):
            out = subprocess.run(["xprop", *args], env=self.desktop._environ(),
                                 capture_output=True, text=True).stdout
            found = re.search(r"window id # (0x[0-9a-f]+)", out)
            return int(found.group(1), 16) if found else None

        active = window_property(["-root", "_NET_ACTIVE_WINDOW"])
        if active is None:
            return False
        return active == window or \
            window_property(["-id", str(active), "WM_TRANSIENT_FOR"]) == window

    def keys(self, *combos, activate=True):
        """Key presses in xdotool's names: "ctrl+1", "Return", "Escape", "ctrl+bracketleft".
        Without `activate` they go to whichever window has the keyboard (a dialog of the app's
        own, which activating the main window would take it from)."""
        if activate:
            self.activate()
        if any(c.split("+")[-1] in ("Tab", "ISO_Left_Tab") for c in combos):
            self._keyboard_focus = True
        self.desktop.run(["xdotool", "key", "--clearmodifiers", "--delay", "40", *combos])

    def type_text(self, text):
        self.activate()
        self.desktop.run(["xdotool", "type", "--delay", "30", "--", text])

    def screenshot(self, name, settle=0.4):
        """The window as shown, to $TOVRA_SCREENSHOTS/<name>.png, after `settle` seconds for
        animations, checked by `looks.check`: a fault fails the test, a design grey below the
        contrast minimum is noted in look-notes.txt beside the pictures. Returns the path."""
        folder = os.environ.get("TOVRA_SCREENSHOTS") or tempfile.gettempdir()
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, f"{name}.png")
        time.sleep(settle)
        import looks  # noqa: beside this file

        def grab():
            # The screen within the window's frame: a grab of the window alone leaves the app's
            # own dialogs and menus over it black (X gives no contents for windows that are not
            # its own children).
            info = self.desktop.run(["xwininfo", "-id", self.window_id()]).stdout
            field = {k.strip(): v.strip() for k, v in
                     (line.split(":", 1) for line in info.splitlines() if ":" in line)}
            x, y = int(field["Absolute upper-left X"]), int(field["Absolute upper-left Y"])
            width, height = int(field["Width"]), int(field["Height"])
            ppm = self.desktop.grab(x, y, width, height)
            picture = looks.Picture(path, None, ppm=ppm)
            picture.save_png(path)
            return looks.check(self, path, (x, y), self._keyboard_focus, picture)

        faults, notes = grab()
        # A busy machine draws a fade or a slide late: a fault is one the picture keeps once
        # the window has had time to settle, so it is taken again until then.
        deadline = time.monotonic() + DEFAULT_TIMEOUT * _load_factor()
        while faults and time.monotonic() < deadline:
            time.sleep(0.5)
            faults, notes = grab()
        if notes:
            with open(os.path.join(folder, "look-notes.txt"), "a") as f:
                f.writelines(f"{name}: {note}\n" for note in notes)
        if faults:
            raise HarnessError(f"{name}.png shows {len(faults)} fault(s):\n  " +
                               "\n  ".join(faults))
        return path

    # --- accessibility tree ---

    def root(self, timeout=DEFAULT_TIMEOUT):
        """The app's accessible application object (found by process id)."""
        if self._root is None:
            pyatspi = _atspi()

            def found():
                self._check_running()
                desktop = pyatspi.Registry.getDesktop(0)
                for i in range(desktop.childCount):
                    child = desktop.getChildAtIndex(i)
                    try:
                        if child is not None and child.get_process_id() == self.proc.pid \
                                and child.childCount > 0:
                            return child
                    except Exception:
                        continue
                return None
            self._root = wait_until(found, timeout, "the app on the accessibility bus")
            # Every question goes to the app: the library's own copy of the tree is mended
            # from the app's change signals only as they are dispatched, and the harness runs
            # no main loop to dispatch them, so the copy could outlive the tree it was read from.
            from gi.repository import Atspi  # noqa: loaded with pyatspi

            self._root.set_cache_mask(Atspi.Cache.NONE)
            self._root.clear_cache()
        return self._root

    def _walk(self, node, showing=True, depth=0, max_depth=40):
        """The tree below `node`; with `showing`, hidden subtrees are skipped whole (each node
        costs round trips on the bus, and hidden pages hold most of them)."""
        if node is None or depth > max_depth:
            return
        if showing and depth > 0 and not self._showing(node):
            return
        yield node
        for child in children(node):
            yield from self._walk(child, showing, depth + 1, max_depth)

    def within(self, node, name):
        """A showing node named `name` below `node`, or None."""
        for child in self._walk(node):
            try:
                if child.name == name:
                    return child
            except Exception:
                continue
        return None

    @staticmethod
    def _showing(node):
        pyatspi = _atspi()
        try:
            return node.getState().contains(pyatspi.STATE_SHOWING)
        except Exception:
            return False

    def tree(self, showing=True, extents=False, max_depth=40, names=True):
        """One read of the app's tree (see read_tree): Seen records, the application first."""
        root = self.root()
        return read_tree(self.desktop.a11y_bus(), root.app.bus_name, root.path, showing,
                         extents, max_depth, names)

    def node(self, seen):
        """The live node of a record of a read, or None once it has gone; found through its
        parent's, and kept, so that a node asked for again costs no more round trips."""
        known = self._nodes.get(seen.path)
        if known is not None:
            return known
        if seen.parent is None:
            return self.root()
        parent = self.node(seen.parent)
        if parent is None:
            return None
        found = None
        try:
            child = parent.getChildAtIndex(seen.index)
            if child is not None and child.path == seen.path:
                found = child
        except Exception:
            child = None
        if found is None:  # the children changed since the read
            found = next((c for c in children(parent) if c.path == seen.path), None)
        if found is None and seen.name and child is not None:
            # A table's cells are made anew (with a new path) when its rows change: the cell
            # at the index is the one read when it has its role and name. That is the last
            # resort, and never for a nameless node: a page that replaces another is as
            # nameless as the one it replaces, and the old one stays a child until it is
            # deleted, so its children would be looked for in the page that went.
            try:
                if child.getRoleName() == seen.role and child.name == seen.name:
                    found = child
            except Exception:
                pass
        if found is not None:
            self._nodes[seen.path] = found
        return found

    def all(self, name=None, role=None, showing=True):
        """Every accessible node with that name and role (role names as AT-SPI gives them:
        "push button", "check box", "password text", "page tab", "list item", "frame"...).
        `name` is the name, or a test of it: the names are those the read found, and asking
        each node found for its name again costs a round trip a node."""
        def named(seen):
            return name is None or (name(seen.name) if callable(name) else seen.name == name)

        hits = (self.node(seen) for seen in self.tree(showing)
                if (role is None or seen.role == role) and named(seen))
        return [node for node in hits if node is not None]

    def find(self, name=None, role=None, timeout=DEFAULT_TIMEOUT):
        """The first showing node with that name and role; waits for it to appear."""
        return wait_until(lambda: (self._check_running() or self.all(name, role) or [None])[0],
                          timeout, f"a showing {role or 'control'} named {name!r}")

    def gone(self, name=None, role=None, timeout=DEFAULT_TIMEOUT):
        wait_until(lambda: not self.all(name, role), timeout,
                   f"the {role or 'control'} named {name!r} to go")

    def buttons_starting(self, prefix):
        """The showing push buttons whose names begin with `prefix`."""
        return self.all(lambda name: name.startswith(prefix), "push button")

    def press(self, name, role=None, timeout=DEFAULT_TIMEOUT):
        """Presses a control (by name and role, or a node `find` returned) through its
        accessible action, as a screen reader would. Waits until the control offers one (a
        disabled control offers none)."""
        wanted = ("Press", "Toggle", "ShowMenu", "press", "click", "toggle", "activate")
        last = []

        def pressable():
            node = self.find(name, role, timeout)
            action = node.queryAction()
            names = [action.getName(i) for i in range(action.nActions)]
            last[:] = names
            for w in wanted:
                if w in names:
                    return node, action, names.index(w)
            return None
        if not isinstance(name, str):  # a node found before
            node = name
            name = node.name

            def pressable():  # noqa: F811
                action = node.queryAction()
                names = [action.getName(i) for i in range(action.nActions)]
                last[:] = names
                for w in wanted:
                    if w in names:
                        return node, action, names.index(w)
                return None
        try:
            node, action, index = wait_until(pressable, timeout, f"{name!r} to be pressable")
        except HarnessError:
            raise HarnessError(f"{name!r} offers no press action within {timeout:.0f} s "
                               f"(actions: {last})")
        action.doAction(index)
        return node

    def click(self, name, role=None, timeout=DEFAULT_TIMEOUT):
        """Clicks the middle of a control (by name and role, or a node `find` returned) with
        the mouse, where it is on the screen."""
        pyatspi = _atspi()
        node = self.find(name, role, timeout) if isinstance(name, str) else name
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        # The accessibility tree gives points; the pointer moves in pixels.
        x = int((box.x + box.width / 2) * self.scale)
        y = int((box.y + box.height / 2) * self.scale)
        self._keyboard_focus = False
        self.desktop.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"])
        return node

    # --- keyboard ---

    def _focused_seen(self):
        """The record of the showing node that holds the keyboard focus: the deepest one in tree
        order, since a list holds the focus and its current row shows it too."""
        focus = _atspi().STATE_FOCUSED
        found = None
        for seen in self.tree(names=False)[1:]:
            if seen.has(focus):
                found = seen
        if found is None:
            return None
        try:
            bus = self.desktop.a11y_bus()
            found.role = _role_name(int(bus.call_blocking(found.bus, found.path, ACCESSIBLE,
                                                          "GetRole", "", ())))
            found.name = str(bus.call_blocking(found.bus, found.path,
                                               "org.freedesktop.DBus.Properties", "Get", "ss",
                                               (ACCESSIBLE, "Name")))
        except Exception:
            return None  # it went
        return found

    def focused(self):
        """The showing node that holds the keyboard focus (a list's current row rather than the
        list), or None."""
        seen = self._focused_seen()
        return None if seen is None else self.node(seen)

    def focus_is(self, name, role=None):
        node = self.focused()
        try:
            return node is not None and node.name == name and \
                (role is None or node.getRoleName() == role)
        except Exception:
            return False

    def describe_focus(self):
        return self._describe(self.focused())

    def wait_focus(self, name, role=None, timeout=DEFAULT_TIMEOUT):
        wait_until(lambda: self.focus_is(name, role), timeout,
                   f"the focus on {role or 'control'} {name!r} (on {self.describe_focus()})")

    # The sidebar's own controls: where the keyboard must not land after a screen's action.
    SIDEBAR = {"Back", "Forward", "Smart Scan", "Clean", "Privacy", "Installers", "Disk Explorer",
               "Duplicates", "Projects", "Uninstall", "Updates", "Optimize", "Health", "History",
               "Battery", "Settings", "Slim"}

    def focus_in_screen(self):
        """The focused node when the keyboard is somewhere in the screen (not nowhere, not on a
        sidebar button), else None."""
        node = self.focused()
        try:
            if node is None or (node.getRoleName() == "push button" and node.name in self.SIDEBAR):
                return None
        except Exception:
            return None
        return node

    @staticmethod
    def _place(node):
        """Where a focused node is, to tell one focus from the next (None for no node)."""
        if node is None:
            return None
        try:
            box = node.queryComponent().getExtents(_atspi().DESKTOP_COORDS)
            return (node.getRoleName(), node.name, box.x, box.y, box.width, box.height)
        except Exception:
            return None

    def _focus_place(self):
        seen = self._focused_seen()
        if seen is None:
            return None
        try:
            box = self.desktop.a11y_bus().call_blocking(
                seen.bus, seen.path, "org.a11y.atspi.Component", "GetExtents", "u",
                (int(_atspi().DESKTOP_COORDS),))
        except Exception:
            return None
        return (seen.role, seen.name, *(int(v) for v in box))

    @staticmethod
    def _describe(node):
        try:
            return "nothing" if node is None else f"{node.getRoleName()} {node.name!r}"
        except Exception:
            return "a node that went away"

    def press_moving_focus(self, key="Tab", activate=True, before=None):
        """Presses a key that moves the focus, then waits until the focus has landed somewhere
        else: on a busy machine the next look at the focus would otherwise still see the old
        stop, and the next press would go past the one looked for. A press that moves nothing
        (a single stop) goes on after a few seconds. `before` is the focused node when the
        caller has just looked (saving a walk of the tree)."""
        before = self._place(before) if before is not None else None
        if before is None:
            before = self._focus_place()
        self.keys(key, activate=activate)
        deadline = time.monotonic() + 5 * _load_factor()
        while time.monotonic() < deadline:
            now = self._focus_place()
            if now is not None and now != before:
                return
            time.sleep(0.05)

    def _press_until(self, matches, key, activate, limit):
        """Presses `key` until the focused node `matches`: each look at the focus is the one
        the next press starts from. Returns the node, or raises with the stops seen."""
        seen = []
        for _ in range(limit):
            node = self.focused()
            try:
                if node is not None and matches(node):
                    return node
            except Exception:
                pass
            seen.append(self._describe(node))
            self.press_moving_focus(key, activate=activate, before=node)
        raise HarnessError(f"stops: {seen}; now on {self.describe_focus()}")

    def tab_to(self, name, role=None, key="Tab", limit=60, activate=True):
        """Presses Tab (or `key`) until the focus is on that control; fails after `limit`."""
        try:
            return self._press_until(lambda n: n.name == name and
                                     (role is None or n.getRoleName() == role),
                                     key, activate, limit)
        except HarnessError as error:
            raise HarnessError(f"Tab never reached {role or 'control'} {name!r}; {error}")

    def tab_to_view(self, name, limit=60):
        """Presses Tab until the focus is on the screen's own list or table, which is named
        after the screen as its sidebar button is."""
        try:
            return self._press_until(lambda n: n.name == name and
                                     n.getRoleName() != "push button", "Tab", True, limit)
        except HarnessError as error:
            raise HarnessError(f"Tab never reached the {name!r} view; {error}")

    def tab_into(self, *roles, limit=60):
        """Presses Tab until the focus is on a node of one of `roles` (a list's row, a list)."""
        try:
            return self._press_until(lambda n: n.getRoleName() in roles, "Tab", True, limit)
        except HarnessError as error:
            raise HarnessError(f"Tab never reached a {' or '.join(roles)}; {error}")

    def arrow_to(self, name, role=None, key="Down", limit=12):
        """Presses `key` until the focus is on that row, each press waiting for the focus to
        move before the next look (a look too soon would press past the row). `name` is the
        row's name or a test of it."""
        def matches(node):
            return (role is None or node.getRoleName() == role) and \
                (name(node.name) if callable(name) else node.name == name)

        def here():
            node = self.focused()
            try:
                return node is not None and matches(node)
            except Exception:
                return False
        try:
            return self._press_until(matches, key, True, limit)
        except HarnessError:
            pass
        wait_until(here, DEFAULT_TIMEOUT,
                   f"the focus on {role or 'row'} {name!r} (on {self.describe_focus()})")
        return self.focused()

    def tab_stops(self, limit=80):
        """Every stop of one round of Tab from where the focus is, as (role, name) pairs in
        order; the round ends where it began."""
        def here():
            node = self.focused()
            if node is None:
                return None
            try:
                return node, (node.getRoleName(), node.name)
            except Exception:
                return None
        stops = []
        node = None
        for _ in range(limit):
            self.press_moving_focus("Tab", before=node)
            node, stop = wait_until(here, 10, "a focused control after Tab")
            if stops and stop == stops[0]:
                return stops
            stops.append(stop)
        raise HarnessError(f"Tab went round no loop within {limit} stops: {stops}")

    @staticmethod
    def is_checked(node):
        pyatspi = _atspi()
        return node.getState().contains(pyatspi.STATE_CHECKED)

    def names(self, role=None, empty=False):
        """Names of the showing nodes of a role, in tree order (with `empty`, the empty ones
        too)."""
        return [seen.name for seen in self.tree() if (empty or seen.name) and
                (role is None or seen.role == role)]

    def dump(self):
        """The showing tree as indented "role 'name'" lines, for debugging a test."""
        lines = []

        def walk(node, depth):
            try:
                lines.append("  " * depth + f"{node.getRoleName()} {node.name!r}")
            except Exception:
                return
            for child in children(node):
                if self._showing(child):
                    walk(child, depth + 1)
        walk(self.root(), 0)
        return "\n".join(lines)


_shared = None


def shared_desktop():
    """The process's one Desktop, started on first use and closed when the process exits. Use it
    in place of `with Desktop()` when a test module has several tests."""
    global _shared
    if _shared is None:
        import atexit

        _shared = Desktop().__enter__()
        atexit.register(_shared.close)
    return _shared


def closed(path):
    """Whether `path` and every folder above it belong to root or this user and no group or
    other user may write to them (a sticky /tmp included)."""
    path = os.path.realpath(path)
    while True:
        st = os.stat(path)
        if st.st_uid not in (0, os.getuid()) or st.st_mode & 0o022:
            return False
        if path == "/":
            return True
        path = os.path.dirname(path)


def fixture_root():
    """A folder for installed-program fixtures whose every parent is closed to other writers,
    as an install must be: the build folder when it is, else one under the home folder."""
    build = os.environ["TOVRA_BUILD_DIR"]
    if closed(build) and os.access(build, os.W_OK):
        root = os.path.join(build, "fixtures")
    else:
        root = os.path.join(os.path.expanduser("~"), ".cache", "tovra-test-fixtures")
    os.makedirs(root, exist_ok=True)
    os.chmod(root, 0o755)
    return root


@contextlib.contextmanager
def linkable_engine():
    """The build's engine folder as root may link the `tovra` command to it: the folder itself
    when every part of it is closed to other writers, else (a clone below /tmp, run as root) a
    copy in the fixture folder, its files hard-linked where they can be. Removed after."""
    engine = App.engine_dir()
    parts = [engine] + [os.path.join(folder, name) for folder, dirs, names in
                        os.walk(engine, followlinks=True) for name in dirs + names]
    if os.geteuid() != 0 or all(closed(p) for p in parts):
        yield engine
        return

    def link_or_copy(source, target):
        try:
            os.link(source, target)
        except OSError:
            shutil.copy2(source, target)
    root = tempfile.mkdtemp(prefix="tovra-engine-", dir=fixture_root())
    os.chmod(root, 0o755)
    try:
        copy = os.path.join(root, "engine")
        shutil.copytree(engine, copy, copy_function=link_or_copy)
        yield copy
    finally:
        shutil.rmtree(root, ignore_errors=True)


def shown_screen(app):
    """The screen the detail area shows: the detail carries the screen's name, whether it holds
    the screen or its not-available card. Settings, which take the whole window in a shell of
    their own, carry theirs on that shell. None while two are on show (a change under way)."""
    tree = app.tree()
    titles = {seen.name for seen in tree if seen.role == "push button" and seen.name}
    titles.add("Settings")
    shown = {seen.name for seen in tree if seen.role == "filler" and seen.name in titles}
    return shown.pop() if len(shown) == 1 else None


def wait_screen(app, title):
    wait_until(lambda: shown_screen(app) == title, DEFAULT_TIMEOUT,
               f"the {title} screen (showing {shown_screen(app)!r})")


class AskpassBundle:
    """An installed bundle built from the askpass fixtures: the app and its password helper side
    by side in bin/, and `engine_script` as the engine's entry beside them; without a script the
    build's real engine folder serves. Removed on close."""

    def __init__(self, engine_script, prefix):
        self.root = tempfile.mkdtemp(prefix=prefix, dir=fixture_root())
        os.chmod(self.root, 0o755)
        bin_dir = os.path.join(self.root, "bin")
        os.makedirs(bin_dir, 0o755)
        self.app = shutil.copy(os.environ["TOVRA_APP_ASKPASS_FIXTURE"],
                               os.path.join(bin_dir, "tovra-app"))
        shutil.copy(os.environ["TOVRA_ASKPASS_FIXTURE_HELPER"],
                    os.path.join(bin_dir, "TovraAskpass"))
        if engine_script is None:
            self.engine = App.engine_dir()
            return
        self.engine = os.path.join(self.root, "share", "tovra", "engine")
        os.makedirs(self.engine, 0o755)
        for folder in (os.path.join(self.root, "share"), os.path.dirname(self.engine),
                       self.engine):
            os.chmod(folder, 0o755)
        with open(os.path.join(self.engine, "tovra"), "w") as f:
            f.write(engine_script)
        os.chmod(os.path.join(self.engine, "tovra"), 0o755)

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)
