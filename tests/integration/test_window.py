#!/usr/bin/python3
"""The main window: its title, its size limits and the service root it shows."""

import time
import unittest

import harness

WHITE = (255, 255, 255)  # the stand-in root page's background


class MainWindowTest(harness.SessionTestCase):
    @classmethod
    def setUpClass(cls):
        cls.loaded = cls.open_class_app()
        cls.window = cls.session.wait_window("Scrivan", timeout=30)

    def test_window_is_titled_scrivan_and_unique(self):
        self.assertEqual(self.session.x11.window_title(self.window), "Scrivan")
        self.assertEqual(self.session.x11.windows_named("Scrivan"), [self.window])

    def test_window_opens_at_1280_by_800_with_minimum_1024_by_600(self):
        info = self.session.x11.window_info(self.window)
        self.assertEqual((info["width"], info["height"]), (1280, 800))
        self.assertEqual(self.session.x11.minimum_size(self.window), (1024, 600))

    def test_window_shows_the_service_root_with_the_bridge(self):
        self.assertEqual(self.loaded["href"], self.session.origin + "/")
        self.assertEqual(self.loaded["host"], f"localhost:{self.session.port}")
        self.assertFalse(self.loaded["framed"])
        self.assertTrue(self.loaded["hasInternals"])
        self.assertTrue(self.loaded["hasMessageHandler"])
        # The page spans the window's width; the menu bar takes part of its height.
        self.assertEqual(self.loaded["innerWidth"], 1280)
        self.assertLessEqual(self.loaded["innerHeight"], 800)
        harness.wait_for(lambda: self.session.x11.background(self.window) == WHITE, 20, 0.5,
                         "the root page painted in the window")

    def test_offline_watcher_stays_quiet_after_an_early_trusted_load(self):
        if self.loaded["t"] - self.app.started > 4.5:
            self.skipTest("the root page loaded too late to see the watcher end unprompted")
        # The watcher's first probe would come 5 s after start-up; the trusted load ends it.
        time.sleep(max(0.0, self.app.started + 8.0 - time.monotonic()))
        self.assertEqual(self.session.requests_to("/api/health"), [])
        self.assertNotIn("Offline fallback: app unreachable, showing offline page",
                         self.app.stderr_lines())
        self.assertTrue(self.app.running())


if __name__ == "__main__":
    unittest.main(verbosity=2)
