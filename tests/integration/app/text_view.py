#!/usr/bin/env python3
"""A GTK 3 window with a long text view, for the page scroll.

Usage: text_view.py TITLE X Y WIDTH HEIGHT FILE
Shows FILE in a scrolled, read-only text view filling the window."""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk, Pango  # noqa: E402

title, x, y, width, height, path = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(
    sys.argv[5]), sys.argv[6]

win = Gtk.Window(title=title)
win.set_default_size(width, height)
win.move(x, y)
scroll = Gtk.ScrolledWindow()
view = Gtk.TextView()
view.set_editable(False)
view.set_cursor_visible(False)
view.override_font(Pango.FontDescription("DejaVu Sans Mono 13"))
with open(path, encoding="utf-8") as f:
    view.get_buffer().set_text(f.read())
scroll.add(view)
win.add(scroll)
win.connect("destroy", Gtk.main_quit)
win.show_all()
Gtk.main()
