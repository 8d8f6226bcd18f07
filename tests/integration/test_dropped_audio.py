#!/usr/bin/python3
"""Dropped-audio staging: the start-up sweep of stale copies, files dropped on the window
reaching the page, and the page removing staged copies."""

import os
import pathlib
import re
import sys
import time
import unittest

import harness

REFUSED = "refused: not a staged dropped-audio path"
DAY = 86400

# A window that offers the files named in its arguments as a drag (text/uri-list).
DRAG_SOURCE = r"""
import sys
import gi
gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk

uris = [GLib.filename_to_uri(path, None) for path in sys.argv[1:]]
window = Gtk.Window(title="scrivan-test-drag-source")
window.set_default_size(120, 120)
window.move(0, 0)
area = Gtk.EventBox()
window.add(area)
area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK,
                     [Gtk.TargetEntry.new("text/uri-list", 0, 0)], Gdk.DragAction.COPY)
area.connect("drag-data-get", lambda _w, _c, data, _i, _t: data.set_uris(uris))
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
"""


def age(path, days, seconds=0):
    when = time.time() - days * DAY - seconds
    os.utime(path, (when, when), follow_symlinks=False)


class DroppedAudioTest(harness.SessionTestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = cls.open_class_session()
        data_home = pathlib.Path(cls.session.env["XDG_DATA_HOME"])
        cls.staging = data_home / harness.application_identifier() / "dropped-audio"
        cls.staging.mkdir(parents=True)
        for name, days in (("drop-1-0.wav", 31), ("drop-1-1.webm", 29), ("drop-1-2.ogg", 0)):
            (cls.staging / name).write_bytes(name.encode())
            age(cls.staging / name, days)
        (cls.staging / "old-folder").mkdir()
        age(cls.staging / "old-folder", 40)
        cls.outside = cls.session.root / "outside.wav"
        cls.outside.write_bytes(b"outside")
        cls.app = cls.start_class_app(cls.session)
        cls.session.wait_page_loaded(timeout=60)

    def test_start_up_sweep_removed_only_stale_files(self):
        self.app.wait_stderr_line(
            "Dropped-audio sweep finished with 1 error(s), 1 file(s) removed", 20)
        self.assertIn("Dropped-audio sweep could not remove a stale entry: Is a directory",
                      self.app.stderr_lines())
        self.assertFalse((self.staging / "drop-1-0.wav").exists())
        self.assertTrue((self.staging / "drop-1-1.webm").exists())
        self.assertTrue((self.staging / "old-folder").is_dir())

    def test_page_removes_a_staged_copy_once(self):
        staged = self.staging / "drop-1-2.ogg"
        first = self.session.invoke("remove_staged_drop", {"path": str(staged)})
        self.assertTrue(first["ok"], first)
        self.assertIsNone(first["value"])
        self.assertFalse(staged.exists())
        for path in (staged, self.outside, self.staging, self.staging / ".." / "dropped-audio"):
            with self.subTest(path=str(path)):
                refused = self.session.invoke("remove_staged_drop", {"path": str(path)})
                self.assertFalse(refused["ok"], refused)
                self.assertEqual(refused["error"], REFUSED)
        self.assertTrue(self.outside.exists())
        self.assertIn("Staged-drop cleanup refused: " + REFUSED, self.app.stderr_lines())

    def drag_to_middle_of(self, window):
        """Presses the pointer on the drag source and releases it over the window."""
        x11 = self.session.x11
        info = x11.window_info(window)
        geometry = x11._run("xdotool", "getwindowgeometry", str(window))
        position = re.search(r"Position: (\d+),(\d+)", geometry)
        target_x = int(position.group(1)) + info["width"] // 2
        target_y = int(position.group(2)) + info["height"] // 2
        time.sleep(0.5)
        x11._run("xdotool", "mousemove", "--sync", "60", "60", "mousedown", "1")
        for step in range(1, 11):
            x = 60 + (target_x - 60) * step // 10
            y = 60 + (target_y - 60) * step // 10
            x11._run("xdotool", "mousemove", "--sync", str(x), str(y))
            time.sleep(0.1)
        time.sleep(0.3)
        x11._run("xdotool", "mouseup", "1")

    def test_dropped_files_reach_the_page(self):
        listening = self.session.queue("listen", event="dictation-files-dropped")
        self.assertTrue(self.session.wait_report(kind="listen-result", tag=listening)["ok"])
        recording = self.session.root / "Visit Letter.MP3"
        recording.write_bytes(b"recorded")
        age(recording, 2)
        notes = self.session.root / "notes.txt"
        notes.write_bytes(b"notes")
        window = self.session.wait_window()
        source = self.session.launch(
            [sys.executable, "-c", DRAG_SOURCE, str(recording), str(notes)])
        x11 = self.session.x11
        harness.wait_for(lambda: x11.windows_named("scrivan-test-drag-source"), 20,
                         what="the drag source window")
        event = None
        # Synthesised pointer drags are sometimes lost before the toolkit takes them up;
        # the gesture is repeated until the page hears of the drop.
        for _attempt in range(3):
            self.drag_to_middle_of(window)
            try:
                event = self.session.wait_report(kind="event", tag=listening, timeout=8)
                break
            except harness.HarnessError:
                continue
        self.assertIsNotNone(event, "no dictation-files-dropped event")
        source.stop()
        staged = event["delivered"]["payload"]
        self.assertEqual(len(staged), 1, event)
        path = pathlib.Path(staged[0])
        self.assertEqual(path.parent, self.staging)
        self.assertRegex(path.name, r"^drop-[0-9]+-0\.MP3$")
        self.assertEqual(path.read_bytes(), b"recorded")
        self.assertEqual(path.stat().st_mtime_ns, recording.stat().st_mtime_ns)
        # The copy joined the page's file scope, which is kept for the next run.
        kept = (self.staging.parent / "page-file-scope").read_bytes().split(b"\0")
        self.assertIn(os.fsencode(path), kept)


if __name__ == "__main__":
    unittest.main()
