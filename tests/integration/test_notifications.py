#!/usr/bin/python3
"""Letter-ready notifications: the notification the session's notification service shows, and
the jump to the letter when the main window next gains the keyboard focus."""

import json
import subprocess
import time
import unittest

import harness

TITLE = "Scrivan"
BODY = "A letter is ready to review"


def shown_notifications(session):
    """(summary, body) of every notification the session's notification service has shown.
    Whatever is still on screen is closed first, since only closed ones are in its history."""
    run = lambda *argv: subprocess.run(["dunstctl", *argv], env=session.env, check=True,
                                       capture_output=True, text=True).stdout
    run("close-all")
    history = json.loads(run("history"))
    shown = []
    for group in history.get("data", []):
        for entry in group:
            shown.append((entry["summary"]["data"], entry["body"]["data"]))
    return shown


class NotificationsTest(harness.SessionTestCase):
    def start(self):
        session = self.open_session()
        app = self.start_app(session)
        session.wait_page_loaded(timeout=60)
        return session, app, session.wait_tray(), session.wait_window("Scrivan")

    def listen_for_letters(self, session):
        tag = session.queue("listen", event="navigate-letter")
        self.assertTrue(session.wait_report(kind="listen-result", tag=tag)["ok"])
        return tag

    def letter_events(self, session, tag):
        return [report["delivered"] for report in session.state.reports()
                if report.get("kind") == "event" and report.get("tag") == tag]

    def test_notification_while_hidden_then_the_jump_on_the_next_focus(self):
        session, _app, tray, window = self.start()
        tag = self.listen_for_letters(session)
        session.x11.withdraw(window)
        session.x11.focus_root()
        outcome = session.invoke("notify_letter_ready", {"letterId": "L-77"})
        self.assertEqual((outcome["ok"], outcome["value"]), (True, None), outcome)
        harness.wait_for(lambda: (TITLE, BODY) in shown_notifications(session), 10,
                         what="the notification in the service's history")
        self.assertEqual(self.letter_events(session, tag), [])
        tray.click("Open Scrivan")
        harness.wait_for(lambda: session.x11.focused_window() == window, 10,
                         what="the keyboard focus on the window")
        delivered = session.wait_report(kind="event", tag=tag)["delivered"]
        self.assertEqual((delivered["event"], delivered["payload"]),
                         ("navigate-letter", {"letterId": "L-77"}))
        # A second focus gain finds nothing pending.
        session.x11.focus_root()
        session.x11.type_keys(window)
        time.sleep(2)
        self.assertEqual(len(self.letter_events(session, tag)), 1)

    def test_notification_while_focused_leads_nowhere_later(self):
        session, _app, _tray, window = self.start()
        tag = self.listen_for_letters(session)
        session.x11.type_keys(window)  # gives the window the keyboard focus
        harness.wait_for(lambda: session.x11.focused_window() == window, 10,
                         what="the keyboard focus on the window")
        outcome = session.invoke("notify_letter_ready", {"letterId": "L-78"})
        self.assertEqual((outcome["ok"], outcome["value"]), (True, None), outcome)
        self.assertIn((TITLE, BODY), shown_notifications(session))
        session.x11.focus_root()
        session.x11.type_keys(window)
        time.sleep(2)
        self.assertEqual(self.letter_events(session, tag), [])

    def test_missing_letter_id_is_rejected(self):
        session, _app, _tray, _window = self.start()
        outcome = session.invoke("notify_letter_ready", {})
        self.assertFalse(outcome["ok"])
        self.assertEqual(outcome["error"],
                         "invalid args `letterId` for command `notify_letter_ready`: "
                         "command notify_letter_ready missing required key letterId")


if __name__ == "__main__":
    unittest.main(verbosity=2)
