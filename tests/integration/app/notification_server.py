#!/usr/bin/env python3
"""A stand-in desktop notification server on the session bus.

Usage: notification_server.py LOG READY
Owns org.freedesktop.Notifications, answers Notify with the ids 1, 2, 3, ... and appends one line
per call to LOG: "replaces_id<TAB>summary<TAB>body". Creates READY once the name is owned."""
import sys

from gi.repository import Gio, GLib

log_path, ready_path = sys.argv[1], sys.argv[2]

XML = """<node><interface name="org.freedesktop.Notifications">
<method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/>
<arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
<arg type="as" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
<arg type="u" direction="out"/></method>
<method name="CloseNotification"><arg type="u" direction="in"/></method>
<method name="GetCapabilities"><arg type="as" direction="out"/></method>
<method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
<arg type="s" direction="out"/><arg type="s" direction="out"/></method>
</interface></node>"""

next_id = [1]


def on_call(connection, sender, path, interface, method, params, invocation):
    if method == "Notify":
        _app, replaces, _icon, summary, body, _actions, _hints, _timeout = params.unpack()
        with open(log_path, "a") as f:
            f.write("%d\t%s\t%s\n" % (replaces, summary, body))
        answer = replaces if replaces else next_id[0]
        if not replaces:
            next_id[0] += 1
        invocation.return_value(GLib.Variant("(u)", (answer,)))
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["body"],)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("stand-in", "zendrik tests", "1", "1.2")))
    else:
        invocation.return_value(None)


def on_bus(connection, name):
    info = Gio.DBusNodeInfo.new_for_xml(XML)
    connection.register_object("/org/freedesktop/Notifications", info.interfaces[0], on_call, None, None)


def on_name(connection, name):
    open(ready_path, "w").close()


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE, on_bus,
                 on_name, lambda *a: sys.exit(1))
GLib.MainLoop().run()
