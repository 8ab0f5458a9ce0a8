#!/usr/bin/env python3
"""A GTK 3 window showing the lines of a file as labels, for the test desktop.

Usage: gtk_text_window.py TITLE X Y WIDTH HEIGHT FILE [COUNT]
With COUNT above 1 the process opens that many windows, titled "TITLE 1" to "TITLE COUNT", each
with the lines followed by " (window K)"."""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

title, x, y, width, height, path = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), sys.argv[6]
with open(path, encoding="utf-8") as f:
    lines = [line.rstrip("\n") for line in f]

count = int(sys.argv[7]) if len(sys.argv) > 7 else 1


def window(title, suffix):
    win = Gtk.Window(title=title)
    win.set_default_size(width, height)
    win.move(x, y)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=2)
    for line in lines:
        label = Gtk.Label(label=line + suffix)
        label.set_xalign(0)
        box.pack_start(label, False, False, 0)
    scroll = Gtk.ScrolledWindow()
    scroll.add(box)
    win.add(scroll)
    win.connect("destroy", Gtk.main_quit)
    win.show_all()


if count <= 1:
    window(title, "")
else:
    for k in range(1, count + 1):
        window("%s %d" % (title, k), " (window %d)" % k)
Gtk.main()
