#!/usr/bin/python3
"""Launch at login from the page: the question, its two answers, turning it off; the
disk-encryption query."""

import pathlib
import unittest

import harness

DIALOG_TITLE = "Open Scrivan at login?"


class LaunchAtLoginTest(harness.SessionTestCase):
    @classmethod
    def setUpClass(cls):
        cls.open_class_app()
        cls.autostart = pathlib.Path(cls.session.env["XDG_CONFIG_HOME"]) / "autostart"

    def entries(self):
        return sorted(self.autostart.glob("*.desktop")) if self.autostart.exists() else []

    def answer_dialog(self, key):
        """Asks to turn launch at login on and answers the question with the key."""
        tag = self.session.queue("invoke", cmd="set_launch_at_login", args={"enabled": True})
        x11 = self.session.x11
        windows = harness.wait_for(lambda: x11.windows_named(DIALOG_TITLE), 20,
                                   what="the launch-at-login question")
        x11.type_keys(windows[0], key)
        outcome = self.session.wait_report(kind="invoke-result", tag=tag)
        harness.wait_for(lambda: not x11.windows_named(DIALOG_TITLE), 10,
                         what="the question to close")
        return outcome

    def value_of(self, command, args=None):
        outcome = self.session.invoke(command, args)
        self.assertTrue(outcome["ok"], outcome)
        return outcome["value"]

    def test_a_whole_round(self):
        self.assertIs(self.value_of("get_launch_at_login"), False)

        refused = self.answer_dialog("Escape")
        self.assertEqual(refused["value"], False, refused)
        self.assertEqual(self.entries(), [])

        agreed = self.answer_dialog("Return")
        self.assertEqual(agreed["value"], True, agreed)
        entries = self.entries()
        self.assertEqual(len(entries), 1)
        binary = pathlib.Path(harness.env_path("SCRIVAN_BINARY")).resolve()
        self.assertIn(f'\nExec="{binary}"\n', entries[0].read_text())
        self.assertIs(self.value_of("get_launch_at_login"), True)

        # Already on: still asked, and "Not now" leaves it on.
        kept = self.answer_dialog("Escape")
        self.assertEqual(kept["value"], True, kept)

        self.assertIs(self.value_of("set_launch_at_login", {"enabled": False}), False)
        self.assertEqual(self.entries(), [])
        self.assertEqual(self.session.x11.windows_named(DIALOG_TITLE), [])
        self.assertIs(self.value_of("get_launch_at_login"), False)

    def test_missing_argument_is_rejected(self):
        outcome = self.session.invoke("set_launch_at_login", {})
        self.assertFalse(outcome["ok"])
        self.assertEqual(outcome["error"],
                         "invalid args `enabled` for command `set_launch_at_login`: command "
                         "set_launch_at_login missing required key enabled")

    def test_disk_encryption_answers_a_boolean_or_null(self):
        outcome = self.session.invoke("is_full_disk_encryption_enabled")
        self.assertTrue(outcome["ok"], outcome)
        self.assertIn(outcome["value"], (True, False, None))


if __name__ == "__main__":
    unittest.main()
