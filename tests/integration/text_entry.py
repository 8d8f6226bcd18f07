#!/usr/bin/python3
"""A window with one text entry, for typing into from elsewhere: prints "ready" once shown,
then the entry's whole text as a JSON string line after every change."""

import json
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402


def main():
    window = Gtk.Window(title=sys.argv[1] if len(sys.argv) > 1 else "Text entry")
    entry = Gtk.Entry()
    entry.set_width_chars(60)
    window.add(entry)
    entry.connect("changed", lambda widget: print(json.dumps(widget.get_text()), flush=True))
    window.connect("destroy", Gtk.main_quit)
    window.connect("map-event", lambda *_: print("ready", flush=True))
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
