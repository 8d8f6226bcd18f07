#!/usr/bin/python3
"""The page bridge: invokes round-trip, unkeyed calls are dropped, events reach listeners."""

import unittest

import harness

BADGE_ARGS_ERROR = "invalid args `count` for command `set_tray_badge_count`: "


class PageBridgeTest(harness.SessionTestCase):
    @classmethod
    def setUpClass(cls):
        cls.open_class_app()
        cls.tray = cls.session.wait_tray()

    def barrier(self):
        """A keyed call answered after everything the page posted before it."""
        outcome = self.session.invoke("bridge_barrier")
        self.assertEqual(outcome["error"], "Command bridge_barrier not found")

    def test_invoke_answers_reach_the_page(self):
        cases = [
            # (command, args, ok, value or the start of the error text)
            ("set_tray_badge_count", {"count": 2}, True, None),
            ("set_tray_badge_count", {"count": 0}, True, None),
            ("no_such_command", {}, False, "Command no_such_command not found"),
            ("set_tray_badge_count", {}, False, BADGE_ARGS_ERROR),
            ("set_tray_badge_count", {"count": -1}, False, BADGE_ARGS_ERROR),
            ("set_tray_badge_count", {"count": 4294967296}, False, BADGE_ARGS_ERROR),
            ("set_tray_badge_count", {"count": "3"}, False, BADGE_ARGS_ERROR),
        ]
        for command, args, ok, expected in cases:
            with self.subTest(command=command, args=args):
                outcome = self.session.invoke(command, args)
                self.assertEqual(outcome["ok"], ok, outcome)
                if ok:
                    self.assertEqual(outcome["value"], expected)
                elif expected.endswith(": "):
                    self.assertTrue(outcome["error"].startswith(expected), outcome["error"])
                    self.assertGreater(len(outcome["error"]), len(expected))
                else:
                    self.assertEqual(outcome["error"], expected)

    def test_unkeyed_call_is_dropped_with_its_line(self):
        self.assertTrue(self.session.invoke("set_tray_badge_count", {"count": 7})["ok"])
        harness.wait_for(lambda: self.tray.label() == "7", 10, what="tray label 7")
        dropped_before = self.app.stderr_lines().count(harness.DROPPED_LINE)
        for key in ("wrong", "", None):
            with self.subTest(key=key):
                message = {"id": 1, "cmd": "set_tray_badge_count", "args": {"count": 1}}
                if key is not None:
                    message["key"] = key
                tag = self.session.queue("raw", message=message)
                self.assertTrue(self.session.wait_report(kind="raw-posted", tag=tag)["ok"])
                self.barrier()
                harness.wait_for(
                    lambda: self.app.stderr_lines().count(harness.DROPPED_LINE) > dropped_before, 10,
                    what="the dropped-call line")
                dropped_before = self.app.stderr_lines().count(harness.DROPPED_LINE)
                # The dropped call never ran: the count set by the keyed call stays.
                self.assertEqual(self.tray.label(), "7")

    def listen(self, event):
        tag = self.session.queue("listen", event=event)
        outcome = self.session.wait_report(kind="listen-result", tag=tag)
        self.assertTrue(outcome["ok"], outcome)
        self.assertIsInstance(outcome["value"], int)
        return tag, outcome["value"]

    def deliveries(self, tag):
        return [report["delivered"] for report in self.session.state.reports()
                if report["kind"] == "event" and report.get("tag") == tag]

    def test_emitted_event_reaches_listener_until_unlisten(self):
        payload = {"n": 1, "text": "héllo ●", "list": [1, 2, 3]}
        tag, listener = self.listen("harness-ping")
        emitted = self.session.invoke("plugin:event|emit",
                                      {"event": "harness-ping", "payload": payload})
        self.assertTrue(emitted["ok"], emitted)
        delivered = self.session.wait_report(kind="event", tag=tag)["delivered"]
        self.assertEqual(delivered, {"event": "harness-ping", "id": listener,
                                     "payload": payload})

        unlistened = self.session.invoke("plugin:event|unlisten",
                                         {"event": "harness-ping", "eventId": listener})
        self.assertTrue(unlistened["ok"], unlistened)
        self.session.invoke("plugin:event|emit", {"event": "harness-ping", "payload": 2})
        self.barrier()
        self.assertEqual(len(self.deliveries(tag)), 1)

    def test_tray_entries_send_their_events_to_the_page(self):
        cases = [("Review Letters", "navigate-letters"),
                 ("Start Recording", "quick-record-requested")]
        for label, event in cases:
            with self.subTest(entry=label):
                tag, listener = self.listen(event)
                self.tray.click(label)
                delivered = self.session.wait_report(kind="event", tag=tag)["delivered"]
                self.assertEqual(delivered, {"event": event, "id": listener, "payload": None})


if __name__ == "__main__":
    unittest.main(verbosity=2)
