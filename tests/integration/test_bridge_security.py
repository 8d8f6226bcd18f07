#!/usr/bin/python3
"""The page bridge against hostile pages: a page of another origin redirected to the service
while it keeps calling, page code hunting for the call key, frames of every kind posting calls,
messages nested far too deep, unreadable arguments, questions answered after the page has gone,
overlapping launch-at-login questions, and a web process that dies."""

import os
import pathlib
import re
import signal
import time
import unittest
import urllib.parse

import harness

KEY_LIKE = re.compile(r"[0-9a-f]{32}")
DIALOG_TITLE = "Open Scrivan at login?"
CRASH_LINE = "Web process of window main ended (crashed); loading its page again"
OFFLINE_LINE = "Offline fallback: app unreachable, showing offline page"


class BridgeSecurityTest(harness.SessionTestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = cls.open_class_session()
        data_home = pathlib.Path(cls.session.env["XDG_DATA_HOME"])
        cls.staging = data_home / harness.application_identifier() / "dropped-audio"
        cls.staging.mkdir(parents=True)
        cls.app = cls.start_class_app(cls.session)
        cls.session.wait_page_loaded(timeout=60)
        cls.second_origin = f"https://127.0.0.1:{cls.session.port}"

    shown = "/"

    def setUp(self):
        self.dropped_before = self.app.stderr_lines().count(harness.DROPPED_LINE)

    def tearDown(self):
        if self.dialogs():
            self.close_dialogs()
        if self.shown != "/":
            self.show("/")

    def show(self, path, origin=None, page=None):
        since = len(self.session.state.reports())
        self.session.queue("navigate", page=self.shown, url=(origin or self.session.origin) + path)
        loaded = self.session.wait_page_loaded(timeout=30, since=since, page=page or path)
        type(self).shown = page or path
        return loaded

    def staged(self, name):
        path = self.staging / name
        path.write_bytes(b"staged audio")
        return path

    def assert_no_mismatch_line(self):
        self.assertEqual(self.app.stderr_lines().count(harness.DROPPED_LINE),
                         self.dropped_before, self.app.stderr_text())

    def assert_still_answering(self):
        outcome = self.session.invoke("set_tray_badge_count", {"count": 1})
        self.assertTrue(outcome["ok"], outcome)
        self.assertTrue(self.app.running())

    def test_a_redirected_page_of_another_origin_is_refused_while_it_keeps_calling(self):
        staged = self.staged("drop-redirect.wav")
        self.show("/second", origin=self.second_origin)
        since = len(self.session.state.reports())
        back = self.second_origin + "/redirect?to=" + urllib.parse.quote(self.session.origin + "/")
        tag = self.session.queue("storm", page="/second", cmd="remove_staged_drop",
                                 args={"path": str(staged)}, ms=3000, navigateAfterMs=300,
                                 url=back)
        self.session.wait_page_loaded(timeout=30, since=since, page="/")
        type(self).shown = "/"
        time.sleep(3)
        self.assertTrue(staged.exists())
        admitted = [report for report in self.session.state.reports()
                    if report["kind"] == "storm-admitted" and report.get("tag") == tag]
        self.assertEqual(admitted, [])
        # The service page that the redirect led to is served as usual.
        outcome = self.session.invoke("remove_staged_drop", {"path": str(staged)})
        self.assertTrue(outcome["ok"], outcome)
        self.assertFalse(staged.exists())

    def test_page_code_cannot_read_the_call_key(self):
        tag = self.session.queue("snoop", cmd="set_tray_badge_count", args={"count": 4})
        result = self.session.wait_report(30, kind="snoop-result", tag=tag)
        self.assertTrue(result["ok"], result)
        # The replacements were in place: they saw the page's own use.
        self.assertIn('{"probe":"own use"}', result["seen"])
        for text in result["seen"] + result["resolved"]:
            self.assertIsNone(KEY_LIKE.search(text), text)
            self.assertNotIn('"key"', text)
        # A hello from page code is answered with no key.
        self.assertEqual(result["hello"], "")

    def test_frames_of_every_kind_cannot_call(self):
        staged = self.staged("drop-frames.wav")
        listen = self.session.queue("listen", event="frame-ping")
        self.assertTrue(self.session.wait_report(kind="listen-result", tag=listen)["ok"])
        since = len(self.session.state.reports())
        self.show("/frames#" + urllib.parse.quote(str(staged)), page="/frames")
        probes = harness.wait_for(
            lambda: [r["probe"] for r in self.session.state.reports()[since:]
                     if r["kind"] == "frame-probe"] if len(
                [r for r in self.session.state.reports()[since:]
                 if r["kind"] == "frame-probe"]) >= 3 else None,
            30, what="three frame probes")
        self.assertEqual(sorted(probe["which"] for probe in probes),
                         ["data", "other-origin", "sandboxed-srcdoc"])
        # WebKit gives every frame the message handler: each posts what it likes.
        self.assertTrue(all(probe["handler"] for probe in probes), probes)
        for probe in probes:
            with self.subTest(frame=probe["which"]):
                self.assertEqual(probe["hello"], "")
                self.assertEqual(probe["remove"], "no reply")
                self.assertEqual(probe["emit"], "no reply")
        # The framing page is a service page whose calls pass; the frames' calls never ran.
        tag = self.session.queue("invoke", page="/frames", cmd="plugin:event|emit",
                                 args={"event": "frame-other-ping"})
        self.assertTrue(self.session.wait_report(kind="invoke-result", tag=tag)["ok"])
        self.assertTrue(staged.exists())
        self.assertEqual([r for r in self.session.state.reports()
                          if r["kind"] == "event" and r.get("tag") == listen], [])

    def deep(self, cmd, key, levels, **args):
        tag = self.session.queue("deep", cmd=cmd, key=key, levels=levels, args=args)
        return self.session.wait_report(60, kind="deep-result", tag=tag)

    def test_messages_nested_too_deep_are_rejected_and_the_application_lives(self):
        outcome = self.deep("set_tray_badge_count", "count", 1_000_000)
        self.assertFalse(outcome["ok"], outcome)
        self.assertTrue(outcome["error"], outcome)
        listen = self.session.queue("listen", event="deep-ping")
        self.assertTrue(self.session.wait_report(kind="listen-result", tag=listen)["ok"])
        for levels in (100_000, 5_000, 600):
            with self.subTest(levels=levels):
                outcome = self.deep("plugin:event|emit", "payload", levels, event="deep-ping")
                self.assertFalse(outcome["ok"], outcome)
                self.assertTrue(outcome["error"], outcome)
        shallow = self.deep("plugin:event|emit", "payload", 3, event="deep-ping")
        self.assertTrue(shallow["ok"], shallow)
        delivered = self.session.wait_report(kind="event", tag=listen)["delivered"]
        self.assertEqual(delivered["payload"], [[[]]])
        self.assert_still_answering()
        self.assertEqual(len([r for r in self.session.state.reports()
                              if r["kind"] == "event" and r.get("tag") == listen]), 1)

    def test_unreadable_arguments_are_answered_with_a_rejection(self):
        surrogate = self.session.invoke("notify_letter_ready", {"letterId": "\ud800"})
        self.assertFalse(surrogate["ok"], surrogate)
        self.assertTrue(surrogate["error"].startswith("The call is not valid JSON: "), surrogate)
        path = self.session.invoke("remove_staged_drop", {"path": "/tmp/\udc00.wav"})
        self.assertFalse(path["ok"], path)
        self.assertTrue(path["error"].startswith("The call is not valid JSON: "), path)
        tag = self.session.queue("number", cmd="set_tray_badge_count", key="count", text="1e400")
        huge = self.session.wait_report(kind="invoke-result", tag=tag)
        self.assertFalse(huge["ok"], huge)
        self.assertEqual(huge["error"], "invalid args `count` for command `set_tray_badge_count`: "
                                        "invalid type: null, expected u32")
        self.assert_no_mismatch_line()

    def dialogs(self):
        return self.session.x11.windows_named(DIALOG_TITLE)

    def close_dialogs(self):
        for window in self.dialogs():
            self.session.x11.type_keys(window, "Escape")
        harness.wait_for(lambda: not self.dialogs(), 20, what="the questions to close")

    def test_overlapping_questions_leave_the_workers_free(self):
        tag = self.session.queue("burst", cmd="set_launch_at_login", args={"enabled": True}, n=6)
        harness.wait_for(lambda: len(self.dialogs()) == 6, 30, what="six questions")
        started = time.monotonic()
        outcome = self.session.invoke("get_launch_at_login")
        self.assertTrue(outcome["ok"], outcome)
        self.assertLess(time.monotonic() - started, 5)
        second = self.session.launch([harness.env_path("SCRIVAN_BINARY")])
        self.assertEqual(second.wait_exit(10), 0, second.stderr_text())
        self.close_dialogs()
        answers = harness.wait_for(
            lambda: [r for r in self.session.state.reports()
                     if r["kind"] == "burst-result" and r.get("tag") == tag]
            if len([r for r in self.session.state.reports()
                    if r["kind"] == "burst-result" and r.get("tag") == tag]) == 6 else None,
            20, what="six answers")
        self.assertEqual([answer["value"] for answer in answers], [False] * 6)

    def test_a_question_answered_after_the_page_has_gone_is_not_delivered(self):
        tag = self.session.queue("burst", cmd="set_launch_at_login", args={"enabled": True}, n=1)
        harness.wait_for(lambda: len(self.dialogs()) == 1, 30, what="the question")
        self.show("/second", origin=self.second_origin)
        since = len(self.session.state.reports())
        self.close_dialogs()
        time.sleep(1)
        self.assertEqual([r for r in self.session.state.reports()
                          if r["kind"] == "burst-result" and r.get("tag") == tag], [])
        # The page now shown received nothing either: no report of any kind came from it.
        self.assertEqual([r for r in self.session.state.reports()[since:]
                          if r["kind"] != "loaded"], [])
        self.assert_no_mismatch_line()

    def web_processes(self):
        processes = []
        for pid in harness.process_tree(self.app.pid):
            try:
                name = pathlib.Path(f"/proc/{pid}/comm").read_text().strip()
            except OSError:
                continue
            if name.startswith("WebKitWebProces"):
                processes.append(pid)
        return processes

    def test_a_killed_web_process_is_followed_by_the_service_root_again(self):
        victims = self.web_processes()
        self.assertTrue(victims)
        since = len(self.session.state.reports())
        for pid in victims:
            os.kill(pid, signal.SIGKILL)
        self.app.wait_stderr_line(CRASH_LINE, 20)
        self.session.wait_page_loaded(timeout=60, since=since)
        self.assertEqual(self.app.stderr_lines().count(CRASH_LINE), 1, self.app.stderr_text())
        self.assert_still_answering()

    def test_a_killed_web_process_while_the_service_is_down_shows_the_offline_page(self):
        self.session.state.set_health("down")
        self.session.state.set_root("down")
        try:
            for pid in self.web_processes():
                os.kill(pid, signal.SIGKILL)
            self.app.wait_stderr_line(OFFLINE_LINE, 40)
            since = len(self.session.state.reports())
        finally:
            self.session.state.set_root("up")
            self.session.state.set_health("up")
        self.session.wait_page_loaded(timeout=60, since=since)
        self.assert_still_answering()


if __name__ == "__main__":
    unittest.main(verbosity=2)
