#!/usr/bin/python3
"""A second launch hands over to the running instance, which brings its window back,
visible and focused."""

import unittest

import harness


class SingleInstanceTest(harness.SessionTestCase):
    def test_second_launch_shows_the_window_and_exits_zero(self):
        session = self.open_session()
        first = self.start_app(session)
        session.wait_page_loaded(timeout=60)
        window = session.wait_window("Scrivan")
        second_page = f"https://127.0.0.1:{session.port}/second"
        for hidden, args in [(True, []), (False, []), (True, [second_page, "--help"])]:
            with self.subTest(window_hidden=hidden, args=args):
                if hidden:
                    session.x11.withdraw(window)
                    harness.wait_for(
                        lambda: session.x11.window_info(window)["map_state"] != "IsViewable",
                        10, what="the window taken off the screen")
                session.x11.focus_root()
                root_loads = len(session.requests_to("/"))
                second = session.launch([harness.env_path("SCRIVAN_BINARY"), *args])
                self.assertEqual(second.wait_exit(30), 0, second.stderr_text())
                harness.wait_for(
                    lambda: session.x11.window_info(window)["map_state"] == "IsViewable",
                    10, what="the window shown again")
                harness.wait_for(lambda: session.x11.focused_window() == window, 10,
                                 what="the keyboard focus on the window")
                self.assertTrue(first.running())
                self.assertEqual(session.x11.windows_named("Scrivan"), [window])
                # The second process loaded no page of its own, and its arguments led
                # the window nowhere.
                self.assertEqual(len(session.requests_to("/")), root_loads)
                self.assertEqual(session.requests_to("/second"), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
