"""A stand-in for the desktop's notification server on the test's session bus: it writes the
summary of each notification it is sent to the file named by its one argument, one a line. It
says "ready" on standard output once it owns its name."""

import dbus
import dbus.service

from bus_stub import serve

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


if __name__ == "__main__":
    serve(NAME, Server)
