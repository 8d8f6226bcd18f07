#!/usr/bin/python3
"""The tray item: its menu, its label following the page's count, and quitting from it."""

import unittest

import harness

MENU = [("Open Scrivan", "standard"), ("Start Recording", "standard"),
        ("Review Letters", "standard"), ("", "separator"), ("Quit Scrivan", "standard")]


class TrayTest(harness.SessionTestCase):
    def start(self, session):
        app = self.start_app(session)
        session.wait_page_loaded(timeout=60)
        return app, session.wait_tray()

    def test_menu_and_label_follow_the_count(self):
        session = self.open_session()
        _app, tray = self.start(session)
        self.assertEqual([(label, kind) for _, label, kind in tray.menu_entries()], MENU)
        self.assertEqual(tray.label(), "")
        for count, label in [(3, "3"), (1, "1"), (4294967295, "4294967295"), (0, ""),
                             (12, "12")]:
            with self.subTest(count=count):
                outcome = session.invoke("set_tray_badge_count", {"count": count})
                self.assertEqual((outcome["ok"], outcome["value"]), (True, None), outcome)
                harness.wait_for(lambda: tray.label() == label, 10, what=f"label {label!r}")
                self.assertEqual(tray.label(), label)

    def test_entries_bring_the_window_back(self):
        session = self.open_session()
        _app, tray = self.start(session)
        window = session.wait_window("Scrivan")
        for label, event in [("Open Scrivan", None), ("Review Letters", "navigate-letters"),
                             ("Start Recording", "quick-record-requested")]:
            with self.subTest(entry=label):
                session.x11.withdraw(window)
                session.x11.focus_root()
                self.assertNotEqual(session.x11.window_info(window)["map_state"], "IsViewable")
                tag = session.queue("listen", event=event) if event else None
                if tag:
                    self.assertTrue(session.wait_report(kind="listen-result", tag=tag)["ok"])
                tray.click(label)
                harness.wait_for(
                    lambda: session.x11.window_info(window)["map_state"] == "IsViewable", 10,
                    what="the window shown again")
                harness.wait_for(lambda: session.x11.focused_window() == window, 10,
                                 what="the keyboard focus on the window")
                if tag:
                    delivered = session.wait_report(kind="event", tag=tag)["delivered"]
                    self.assertEqual((delivered["event"], delivered["payload"]), (event, None))

    def test_quit_entry_ends_the_process_with_zero(self):
        for hidden in (False, True):
            with self.subTest(window_hidden=hidden), self.session_with_app() as (session, app):
                session.wait_page_loaded(timeout=60)
                tray = session.wait_tray()
                window = session.wait_window("Scrivan")
                if hidden:
                    session.x11.withdraw(window)
                    harness.wait_for(
                        lambda: session.x11.window_info(window)["map_state"] != "IsViewable",
                        10, what="the window taken off the screen")
                    self.assertTrue(app.running())
                tray.click("Quit Scrivan")
                self.assertEqual(app.wait_exit(20), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
