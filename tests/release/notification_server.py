#!/usr/bin/python3
"""A desktop notification server on the session bus, for the real
notify-send to talk to: it keeps every notification it is sent.

    dbus-run-session -- notification_server.py ERRORS COMMAND [ARG...]

runs COMMAND (its standard error to the file ERRORS) while it serves, and
when the command has ended prints one JSON document: the command's status
and the notifications, each with its application name, icon, summary and
body.
"""

import json
import subprocess
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

INTERFACE = "org.freedesktop.Notifications"


class Server(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.received = []

    @dbus.service.method(INTERFACE, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("notification_server.py", "tests", "1.0", "1.2")

    @dbus.service.method(INTERFACE, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body", "body-markup"]

    @dbus.service.method(INTERFACE, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        self.received.append({"app": str(app), "icon": str(icon), "summary": str(summary),
                              "body": str(body)})
        return len(self.received)

    @dbus.service.method(INTERFACE, in_signature="u", out_signature="")
    def CloseNotification(self, number):
        pass


def main():
    errors, command = sys.argv[1], sys.argv[2:]
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(INTERFACE, bus, do_not_queue=True)  # noqa: F841 (held while serving)
    server = Server(bus)
    loop = GLib.MainLoop()
    ended = {}
    with open(errors, "w") as err:
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)

    def poll():
        if process.poll() is None:
            return True
        ended["status"] = process.returncode
        loop.quit()
        return False

    GLib.timeout_add(20, poll)
    # A command that hangs ends the wait all the same.
    GLib.timeout_add_seconds(60, loop.quit)
    loop.run()
    if "status" not in ended:
        process.kill()
        ended["status"] = process.wait()
    print(json.dumps({"status": ended["status"], "notifications": server.received}))


if __name__ == "__main__":
    main()
