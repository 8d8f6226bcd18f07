#!/usr/bin/python3
"""The offline page while the service is unreachable, and the way back to the service."""

import time
import unittest

import harness

OFFLINE_LINE = "Offline fallback: app unreachable, showing offline page"
OFFLINE_BACKGROUND = (10, 22, 40)  # offline.html's page colour
WHITE = (255, 255, 255)  # the stand-in root page's colour


class OfflineFallbackTest(harness.SessionTestCase):
    def wait_offline_page(self, session, app):
        app.wait_stderr_line(OFFLINE_LINE, 40)
        window = session.wait_window("Scrivan")
        harness.wait_for(lambda: session.x11.background(window) == OFFLINE_BACKGROUND, 20, 0.5,
                         "the offline page in the window")
        self.assertNotIn("loaded", [report["kind"] for report in session.state.reports()])
        self.assertGreaterEqual(len(session.requests_to("/api/health")), 1)
        return window

    def test_offline_page_for_each_kind_of_down(self):
        for health in ("down", "hang", "redirect"):
            with self.subTest(health=health), \
                    self.session_with_app(health=health, root="down") as (session, app):
                self.wait_offline_page(session, app)
                self.assertEqual(app.stderr_lines().count(OFFLINE_LINE), 1)
                self.assertTrue(app.running())

    def test_window_returns_to_the_service_root_when_it_is_up_again(self):
        session = self.open_session(health="down", root="down")
        app = self.start_app(session)
        window = self.wait_offline_page(session, app)

        session.state.set_root("up")
        session.state.set_health("up")
        loaded = session.wait_page_loaded(timeout=40)
        self.assertEqual(loaded["href"], session.origin + "/")
        self.assertTrue(loaded["hasInternals"])
        harness.wait_for(lambda: session.x11.background(window) == WHITE, 20, 0.5,
                         "the root page back in the window")

        # The trusted load ends the watcher at its next check, 8 s after it navigated.
        time.sleep(max(0.0, loaded["t"] + 12.0 - time.monotonic()))
        late_probes = [entry for entry in session.requests_to("/api/health")
                       if entry["t"] > loaded["t"] + 1.0]
        self.assertEqual(late_probes, [])
        self.assertEqual(app.stderr_lines().count(OFFLINE_LINE), 1)


if __name__ == "__main__":
    unittest.main(verbosity=2)
