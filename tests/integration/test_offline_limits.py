#!/usr/bin/python3
"""The offline watcher's bounds: a service that answers its status endpoint but whose root
page never finishes loading."""

import time
import unittest

import harness

OFFLINE_LINE = "Offline fallback: app unreachable, showing offline page"
ONLINE_PROBE_PAUSE = 3.0  # between probes while the service is up and no page has loaded
RECOVERY_ATTEMPTS = 5


def probe_times(session, after=0.0):
    return [entry["t"] for entry in session.requests_to("/api/health") if entry["t"] > after]


class OfflineWatcherLimitsTest(harness.SessionTestCase):
    def test_service_up_but_root_never_loading_keeps_probing_without_offline_page(self):
        session = self.open_session(health="up", root="hang")
        app = self.start_app(session)
        harness.wait_for(lambda: len(probe_times(session)) >= 4, 40, 0.5, "four probes")
        probes = probe_times(session)
        gaps = [later - earlier for earlier, later in zip(probes, probes[1:])]
        self.assertTrue(all(gap >= ONLINE_PROBE_PAUSE - 0.5 for gap in gaps), gaps)
        self.assertNotIn(OFFLINE_LINE, app.stderr_lines())
        self.assertNotIn("loaded", [report["kind"] for report in session.state.reports()])
        self.assertTrue(app.running())

    def test_navigations_back_to_the_root_stop_after_five(self):
        session = self.open_session(health="down", root="hang")
        app = self.start_app(session)
        app.wait_stderr_line(OFFLINE_LINE, 40)
        switched = time.monotonic()
        session.state.set_health("up")

        def navigations():
            return [entry for entry in session.requests_to("/") if entry["t"] > switched]

        harness.wait_for(lambda: len(navigations()) >= RECOVERY_ATTEMPTS, 90, 0.5,
                         "five navigations back to the service root")
        last = navigations()[-1]["t"]
        # Two more rounds of offline probing (10 s each) without a sixth navigation.
        harness.wait_for(lambda: len(probe_times(session, after=last)) >= 2, 40, 0.5,
                         "probes after the last navigation")
        self.assertEqual(len(navigations()), RECOVERY_ATTEMPTS)
        self.assertEqual(app.stderr_lines().count(OFFLINE_LINE), 1)
        self.assertTrue(app.running())


if __name__ == "__main__":
    unittest.main(verbosity=2)
