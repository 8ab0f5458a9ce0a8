#!/usr/bin/env python3
"""A GTK 3 window with one line in black and one in a colour next to the background's, which text
recognition cannot see but the accessibility bus reads.

Usage: faint_text_window.py TITLE VISIBLE FAINT"""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

title, visible, faint = sys.argv[1], sys.argv[2], sys.argv[3]
css = Gtk.CssProvider()
css.load_from_data(b"window, label { background-color: #ffffff; } .shown { color: #000000; } .faint { color: #fcfcfc; }")
Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), css, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
win = Gtk.Window(title=title)
win.set_default_size(600, 300)
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
for text, style in ((visible, "shown"), (faint, "faint")):
    label = Gtk.Label(label=text)
    label.set_xalign(0)
    label.get_style_context().add_class(style)
    box.pack_start(label, False, False, 0)
win.add(box)
win.connect("destroy", Gtk.main_quit)
win.show_all()
Gtk.main()
