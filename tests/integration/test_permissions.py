#!/usr/bin/python3
"""The command check on page calls: the service page is admitted to granted facility commands
and its own commands, and refused the rest with the exact texts; a page of a second origin on
loopback is refused everything; a frame of another origin inside the service page cannot call."""

import unittest

import harness

SECOND_PAGE = "/second"
FRAME_PAGE = "/frame"
FRAMED_SECOND = "/second#frame"


def not_allowed(command):
    return f"Command {command} not allowed by ACL"


class PermissionsTest(harness.SessionTestCase):
    @classmethod
    def setUpClass(cls):
        cls.open_class_app()
        cls.tray = cls.session.wait_tray()

    def setUp(self):
        self.set_badge(1)

    def tearDown(self):
        # Back to the service root for the next test.
        if self.shown != "/":
            self.show("/")

    def set_badge(self, count):
        outcome = self.session.invoke("set_tray_badge_count", {"count": count})
        self.assertTrue(outcome["ok"], outcome)
        harness.wait_for(lambda: self.tray.label() == str(count), 10,
                         what=f"tray label {count}")

    shown = "/"  # the path of the page the window shows

    def show(self, path, origin=None):
        """Has the window's page navigate to `path` (of `origin`, by default the service's)
        and waits until that page has loaded."""
        since = len(self.session.state.reports())
        self.session.queue("navigate", page=self.shown, url=(origin or self.session.origin) + path)
        loaded = self.session.wait_page_loaded(timeout=30, since=since, page=path)
        type(self).shown = path
        return loaded

    def invoke_from(self, page, cmd, args=None):
        tag = self.session.queue("invoke", page=page, cmd=cmd,
                                 args=args if args is not None else {})
        return self.session.wait_report(20, kind="invoke-result", tag=tag)

    def assert_outcomes(self, page, cases):
        for command, args, expected in cases:
            with self.subTest(page=page, command=command):
                outcome = self.invoke_from(page, command, args)
                if expected is True:
                    self.assertTrue(outcome["ok"], outcome)
                else:
                    self.assertFalse(outcome["ok"], outcome)
                    self.assertEqual(outcome["error"], expected)

    def test_service_page_is_admitted_to_granted_commands_and_refused_the_others(self):
        self.assert_outcomes("/", [
            ("plugin:event|emit", {"event": "permissions-ping", "payload": 1}, True),
            ("set_tray_badge_count", {"count": 3}, True),
            ("plugin:fs|scope-app-index", {}, "Command scope-app-index not found"),
            ("plugin:window|set_title", {"title": "x"}, not_allowed("plugin:window|set_title")),
            ("plugin:dialog|confirm", {"message": "x"}, not_allowed("plugin:dialog|confirm")),
            ("plugin:shell|execute", {}, not_allowed("plugin:shell|execute")),
            ("plugin:autostart|enable", {}, not_allowed("plugin:autostart|enable")),
            ("plugin:fs", {}, not_allowed("plugin:fs")),
        ])
        harness.wait_for(lambda: self.tray.label() == "3", 10, what="tray label 3")

    def test_page_confirm_is_answered_false_without_a_dialog(self):
        tag = self.session.queue("confirm", text="Remove the letter?")
        outcome = self.session.wait_report(20, kind="confirm-result", tag=tag)
        self.assertEqual(outcome, dict(outcome, ok=True, value=False))

    def test_page_of_a_second_origin_is_refused_every_command(self):
        second_origin = f"https://127.0.0.1:{self.session.port}"
        loaded = self.show(SECOND_PAGE, origin=second_origin)
        self.assertTrue(loaded["hasInternals"], loaded)
        self.assertTrue(loaded["href"].startswith(second_origin), loaded)
        self.assert_outcomes(SECOND_PAGE, [
            (command, args, not_allowed(command)) for command, args in [
                ("set_tray_badge_count", {"count": 8}),
                ("plugin:event|emit", {"event": "permissions-ping"}),
                ("plugin:event|listen", {"event": "permissions-ping", "handler": 1}),
                ("plugin:dialog|message", {"message": "x"}),
                ("plugin:fs|scope-app-index", {}),
                ("no_such_command", {}),
            ]
        ])
        self.assertEqual(self.tray.label(), "1")

    def test_frame_of_another_origin_inside_the_service_page_cannot_invoke(self):
        since = len(self.session.state.reports())
        self.show(FRAME_PAGE)
        framed = self.session.wait_page_loaded(timeout=30, since=since, page=FRAMED_SECOND)
        self.assertTrue(framed["framed"], framed)
        self.assertTrue(framed["href"].startswith(f"https://127.0.0.1:{self.session.port}/"),
                        framed)
        self.assertFalse(framed["hasInternals"], framed)

        outcome = self.invoke_from(FRAMED_SECOND, "set_tray_badge_count", {"count": 9})
        self.assertEqual(outcome["error"], "__SCRIVAN_INTERNALS__ missing", outcome)

        dropped_before = self.app.stderr_lines().count(harness.DROPPED_LINE)
        message = {"id": 1, "cmd": "set_tray_badge_count", "args": {"count": 9}}
        tag = self.session.queue("raw", page=FRAMED_SECOND, message=message)
        posted = self.session.wait_report(kind="raw-posted", tag=tag)
        if posted["ok"]:
            harness.wait_for(
                lambda: self.app.stderr_lines().count(harness.DROPPED_LINE) > dropped_before, 10,
                what="the dropped-call line")
        else:
            self.assertEqual(posted["error"], "message handler missing", posted)

        # The framing page itself is a service page: its calls still pass, and answer after
        # anything the frame posted; the frame's call never ran.
        self.assertTrue(self.invoke_from(FRAME_PAGE, "plugin:event|emit",
                                         {"event": "permissions-ping"})["ok"])
        self.assertEqual(self.tray.label(), "1")


if __name__ == "__main__":
    unittest.main(verbosity=2)
