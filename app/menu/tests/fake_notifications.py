"""A stand-in for the desktop's notification server on the test's session bus: it writes the
summary of each notification it is sent to the file named by its one argument, one a line. It
says "ready" on standard output once it owns its name."""

import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"


class Server(dbus.service.Object):
    def __init__(self, bus, log):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.log, self.last = log, 0

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        self.log.write(f"{summary}\n")
        self.log.flush()
        self.last += 1
        return dbus.UInt32(self.last)

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return dbus.Array(["body"], signature="s")


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)  # noqa: F841 (kept alive)
    with open(sys.argv[1], "a") as log:
        Server(bus, log)
        print("ready", flush=True)
        GLib.MainLoop().run()


if __name__ == "__main__":
    main()
