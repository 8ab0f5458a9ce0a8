#!/usr/bin/env python3
"""A GTK 3 window with a few lines as labels that writes where the pointer comes to over it: one
line per enter and motion event, "on" when the pointer is over the text WORD, else "off".

Usage: pointer_window.py TITLE WORD LOG"""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

title, word, log = sys.argv[1], sys.argv[2], sys.argv[3]
css = Gtk.CssProvider()
css.load_from_data(b"window, label { background-color: #ffffff; color: #000000; font-size: 20px; }")
Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), css, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
win = Gtk.Window(title=title)
win.set_default_size(600, 400)
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=24)
target = None
for text in ("plain words first", "lighthouse keeper", word, "more words after"):
    label = Gtk.Label(label=text)
    label.set_xalign(0)
    label.set_margin_start(40)
    box.pack_start(label, False, False, 0)
    if text == word:
        target = label
win.add(box)
out = open(log, "w", buffering=1)


def moved(widget, event):
    x, y = widget.translate_coordinates(target, int(event.x), int(event.y))
    # The label spans the window's width: on the word means within the text's own width.
    layout_width = target.get_layout().get_pixel_size()[0]
    lx, _ = target.get_layout_offsets()
    alloc = target.get_allocation()
    inside = lx - alloc.x <= x <= lx - alloc.x + layout_width and 0 <= y < alloc.height
    out.write("%s %d %d\n" % ("on" if inside else "off", x, y))
    return False


win.add_events(Gdk.EventMask.POINTER_MOTION_MASK | Gdk.EventMask.ENTER_NOTIFY_MASK)
win.connect("motion-notify-event", moved)
win.connect("enter-notify-event", moved)
win.connect("destroy", Gtk.main_quit)
win.show_all()
Gtk.main()
