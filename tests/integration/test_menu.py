#!/usr/bin/python3
"""The application menu's own entries: Reload, Print and the support page."""

import unittest

import harness


class ApplicationMenuTest(harness.SessionTestCase):
    def start(self, session):
        app = self.start_app(session)
        session.wait_page_loaded(timeout=60)
        return app, session.wait_window("Scrivan")

    def test_reload_loads_the_page_again(self):
        session = self.open_session()
        app, window = self.start(session)
        for round_ in range(2):
            with self.subTest(reload=round_ + 1):
                since = len(session.state.reports())
                session.x11.type_keys(window, "ctrl+r")
                reloaded = session.wait_page_loaded(timeout=20, since=since)
                self.assertEqual(reloaded["href"], session.origin + "/")
                self.assertTrue(reloaded["hasInternals"])
        self.assertEqual(session.x11.windows_named("Scrivan"), [window])
        self.assertTrue(app.running())

    def test_print_opens_the_print_dialog(self):
        session = self.open_session()
        app, window = self.start(session)
        self.assertEqual(session.x11.windows_named("Print"), [])
        session.x11.type_keys(window, "ctrl+p")
        dialogs = session.wait_window("Print", timeout=20)
        self.assertNotEqual(dialogs, window)
        self.assertTrue(app.running())

    def test_support_entry_opens_the_contact_page_in_the_browser(self):
        session = self.open_session()
        launches = session.record_browser_launches()
        _app, window = self.start(session)
        # F10 opens the first menu; Left wraps round to the last one, Help.
        session.x11.type_keys(window, "F10", "Left", "Down", "Return")
        harness.wait_for(launches.exists, 20, what="the browser launched")
        harness.wait_for(lambda: launches.read_text().endswith("\n"), 5, what="its URL")
        self.assertEqual(launches.read_text().splitlines(), [session.origin + "/contact"])
        # The page itself stays where it was.
        self.assertEqual(len(session.requests_to("/contact")), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
