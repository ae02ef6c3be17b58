#!/usr/bin/python3
# drag-source.py STATUS_FILE X Y KIND ARG...: a small GTK window at (X, Y) that starts a drag
# when pressed, offering what a real program offers. KIND "files": a file manager's drag of
# the paths given (text/uri-list with CRLF, plus its other formats). KIND "link": a browser's
# drag of the URL and title given (text/x-moz-url in UTF-16, _NETSCAPE_URL, text/html,
# text/plain, and no text/uri-list). Writes "ready WINDOW" to STATUS_FILE once shown and
# "end ACTION" or "failed" when the drag is over, then quits.
import sys
from urllib.parse import quote

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GdkX11, GLib, Gtk  # noqa: E402,F401

status_file, x, y, kind = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
args = sys.argv[5:]


def status(text):
    with open(status_file, "a") as f:
        f.write(text + "\n")


if kind == "files":
    uris = ["file://" + quote(p.encode("utf-8", "surrogateescape")) for p in args]
    offers = {
        "text/uri-list": "".join(u + "\r\n" for u in uris).encode(),
        "x-special/gnome-copied-files": ("copy\n" + "\n".join(uris)).encode(),
        "UTF8_STRING": "\n".join(args).encode("utf-8", "surrogateescape"),
    }
else:
    url, title = args
    offers = {
        "text/x-moz-url": (url + "\n" + title).encode("utf-16-le"),
        "_NETSCAPE_URL": (url + "\n" + title).encode(),
        "text/html": ('<a href="%s">%s</a>' % (url, title)).encode(),
        "UTF8_STRING": url.encode(),
    }
names = list(offers)

window = Gtk.Window(title="drag-source")
window.set_decorated(False)
window.set_default_size(120, 80)
window.move(x, y)
area = Gtk.EventBox()
area.add(Gtk.Label(label="drag me"))
window.add(area)
area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY | Gdk.DragAction.MOVE)
targets = Gtk.TargetList.new([])
for i, name in enumerate(names):
    targets.add(Gdk.Atom.intern(name, False), 0, i)
area.drag_source_set_target_list(targets)


def on_get(widget, context, selection, info, time):
    name = names[info]
    selection.set(Gdk.Atom.intern(name, False), 8, offers[name])


def on_end(widget, context):
    status("end %s" % int(context.get_selected_action()))
    GLib.timeout_add(200, Gtk.main_quit)


def on_failed(widget, context, result):
    status("failed %s" % int(result))
    return True


def on_mapped(widget, event):
    status("ready %d" % widget.get_window().get_xid())


area.connect("drag-data-get", on_get)
area.connect("drag-end", on_end)
area.connect("drag-failed", on_failed)
window.connect("map-event", on_mapped)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
