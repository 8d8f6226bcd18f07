#!/usr/bin/python3
"""Ctrl+Shift+B anywhere on the desktop brings the main window forward and asks the page for
a quick recording."""

import subprocess
import time
import unittest

import harness


def press_chord(session, chord):
    """Sends the chord to the display with no window in particular focused."""
    subprocess.run(["xdotool", "key", chord], env=session.env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class HotKeysTest(harness.SessionTestCase):
    def test_quick_record_chord_brings_the_window_forward_and_tells_the_page(self):
        session = self.open_session()
        app = self.start_app(session)
        session.wait_page_loaded(timeout=60)
        window = session.wait_window("Scrivan")
        tag = session.queue("listen", event="quick-record-requested")
        self.assertTrue(session.wait_report(kind="listen-result", tag=tag)["ok"])
        for attempt in (1, 2):
            with self.subTest(press=attempt):
                since = len(session.state.reports())
                session.x11.withdraw(window)
                session.x11.focus_root()
                self.assertNotEqual(session.x11.window_info(window)["map_state"], "IsViewable")
                press_chord(session, "ctrl+shift+b")
                harness.wait_for(
                    lambda: session.x11.window_info(window)["map_state"] == "IsViewable", 10,
                    what="the window shown again")
                harness.wait_for(lambda: session.x11.focused_window() == window, 10,
                                 what="the keyboard focus on the window")
                delivered = session.wait_report(kind="event", tag=tag, since=since)["delivered"]
                self.assertEqual((delivered["event"], delivered["payload"]),
                                 ("quick-record-requested", None))
        # One event per press: the key's release sends nothing more.
        time.sleep(1)
        events = [r for r in session.state.reports() if r.get("kind") == "event"
                  and r.get("tag") == tag]
        self.assertEqual(len(events), 2)
        self.assertFalse(any(line.startswith("Global shortcut unavailable")
                             for line in app.stderr_lines()))

    def test_other_chords_do_nothing(self):
        session = self.open_session()
        self.start_app(session)
        session.wait_page_loaded(timeout=60)
        window = session.wait_window("Scrivan")
        tag = session.queue("listen", event="quick-record-requested")
        self.assertTrue(session.wait_report(kind="listen-result", tag=tag)["ok"])
        session.x11.withdraw(window)
        session.x11.focus_root()
        for chord in ("ctrl+b", "shift+b", "ctrl+alt+shift+b"):
            press_chord(session, chord)
        time.sleep(2)
        self.assertNotEqual(session.x11.window_info(window)["map_state"], "IsViewable")
        self.assertFalse(any(r.get("kind") == "event" and r.get("tag") == tag
                             for r in session.state.reports()))


if __name__ == "__main__":
    unittest.main(verbosity=2)
