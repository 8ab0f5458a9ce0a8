#!/usr/bin/env python3
"""A GTK 3 window with one widget of each kind the accessibility reader handles.

Usage: gtk_window.py TITLE X Y SECRET REPORT [EXTRA_LABELS]
Writes, once the window is shown, the box of the word "target" in the first label to REPORT,
relative to that label's own rectangle: "dx dy width height". EXTRA_LABELS adds that many
small labels in rows of forty (for benchmarks)."""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk, Pango  # noqa: E402

title, x, y, secret, report = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
extra = int(sys.argv[6]) if len(sys.argv) > 6 else 0

win = Gtk.Window(title=title)
win.set_default_size(700, 500)
win.move(x, y)
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=4)
win.add(box)

label = Gtk.Label(label="Gr\u00fc\u00dfe \U0001F600 from the GTK target label")
label.set_xalign(0)
box.pack_start(label, False, False, 0)
entry = Gtk.Entry()
entry.set_text("entry text here")
box.pack_start(entry, False, False, 0)
password = Gtk.Entry()
password.set_visibility(False)
password.set_text(secret)
box.pack_start(password, False, False, 0)
view = Gtk.TextView()
view.get_buffer().set_text("first area line\n\nthird area line")
view.set_size_request(-1, 70)
box.pack_start(view, False, False, 0)
row = Gtk.Box(spacing=4)
row.pack_start(Gtk.Button(label="Press me"), False, False, 0)
row.pack_start(Gtk.CheckButton(label="Check option"), False, False, 0)
row.pack_start(Gtk.LinkButton.new_with_label("http://127.0.0.1/", "Example link"), False, False, 0)
box.pack_start(row, False, False, 0)
notebook = Gtk.Notebook()
notebook.append_page(Gtk.Label(label="inside first page"), Gtk.Label(label="First tab"))
notebook.append_page(Gtk.Label(label="inside second page"), Gtk.Label(label="Second tab"))
box.pack_start(notebook, False, False, 0)
if extra:
    # Small labels, forty to a row, all inside the window (for benchmarks).
    css = Gtk.CssProvider()
    css.load_from_data(b"label.cell { font-size: 5px; padding: 0; margin: 0; }")
    Gtk.StyleContext.add_provider_for_screen(win.get_screen(), css, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
    rows = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    for start in range(0, extra, 40):
        row_box = Gtk.Box(spacing=2)
        for k in range(start, min(extra, start + 40)):
            cell = Gtk.Label(label="c%d" % k)
            cell.get_style_context().add_class("cell")
            row_box.pack_start(cell, False, False, 0)
        rows.pack_start(row_box, False, False, 0)
    box.pack_start(rows, True, True, 0)


def write_report():
    layout = label.get_layout()
    text = label.get_text()
    start = text.encode("utf-8").index(b"target")
    first = layout.index_to_pos(start)
    last = layout.index_to_pos(start + len("target") - 1)
    ox, oy = label.get_layout_offsets()  # layout origin in the label's window coordinates
    alloc = label.get_allocation()
    # get_layout_offsets is relative to the label's parent window; allocation is too.
    dx = ox - alloc.x + first.x / Pango.SCALE
    dy = oy - alloc.y + first.y / Pango.SCALE
    width = (last.x + last.width - first.x) / Pango.SCALE
    height = first.height / Pango.SCALE
    with open(report + ".tmp", "w") as f:
        f.write("%g %g %g %g\n" % (dx, dy, width, height))
    import os

    os.rename(report + ".tmp", report)
    return False


win.connect("destroy", Gtk.main_quit)
win.show_all()
GLib.timeout_add(300, write_report)
Gtk.main()
