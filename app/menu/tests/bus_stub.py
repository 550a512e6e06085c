"""What the stand-ins for the desktop's bus services share: they own one well-known name on
the test's session bus, write what they are sent to the log file named by their one argument,
and say "ready" on standard output once they own the name."""

import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib


def serve(name, make_object):
    """Owns `name` and serves the object `make_object(bus, log)` until ended."""
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    owned = dbus.service.BusName(name, bus, do_not_queue=True)  # noqa: F841 (kept alive)
    with open(sys.argv[1], "a") as log:
        make_object(bus, log)
        print("ready", flush=True)
        GLib.MainLoop().run()
