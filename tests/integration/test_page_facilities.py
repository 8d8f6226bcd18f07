#!/usr/bin/python3
"""The page's facilities through the real bridge: reading a staged dropped file, refusals
outside the page's file scope, the letter archive in SQL and a store, both surviving a restart,
and bad input that leaves the application running and nothing written."""

import hashlib
import os
import pathlib
import sys
import unittest
import urllib.parse

import harness
import standin_service

DB = "sqlite:letters.db"
HOSTILE = "O'Brien\"; DROP TABLE letters; --"


def digest(value):
    """SHA-256 of a binary answer, reported as a digest (ArrayBuffer) or a number array."""
    if isinstance(value, dict) and value.get("binary"):
        return value["sha256"]
    return hashlib.sha256(bytes(value)).hexdigest()


class PageFacilitiesTest(harness.SessionTestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = cls.open_class_session()
        data_home = pathlib.Path(cls.session.env["XDG_DATA_HOME"])
        config_home = pathlib.Path(cls.session.env["XDG_CONFIG_HOME"])
        identifier = harness.application_identifier()
        cls.app_data = data_home / identifier
        cls.letters_db = config_home / identifier / "letters.db"
        staging = cls.app_data / "dropped-audio"
        staging.mkdir(parents=True)
        # A drop staged by an earlier run: kept in the page's file scope across runs.
        cls.staged = staging / "drop-1-0.wav"
        cls.staged_bytes = standin_service.pattern_bytes(200_000)
        cls.staged.write_bytes(cls.staged_bytes)
        cls.outside = cls.session.root / "outside.txt"
        cls.outside.write_bytes(b"not for the page")
        cls.link_out = staging / "drop-1-1.wav"
        cls.link_out.symlink_to(cls.outside)
        (cls.app_data / "page-file-scope").write_bytes(str(cls.staged).encode() + b"\0")
        cls.app = cls.start_class_app(cls.session)
        cls.session.wait_page_loaded(timeout=60)

    def invoke(self, cmd, args=None):
        return self.session.invoke(cmd, args if args is not None else {})

    def assert_refused(self, cmd, args, error):
        outcome = self.invoke(cmd, args)
        self.assertFalse(outcome["ok"], outcome)
        self.assertEqual(outcome["error"], error)

    def restart(self):
        self.app.stop()
        since = len(self.session.state.reports())
        self.app = self.session.launch_app()
        self.addCleanup(self.dump_stderr, self.app)
        self.session.wait_page_loaded(timeout=60, since=since)

    def test_page_reads_the_staged_drop_exactly(self):
        for cmd in ("plugin:fs|read_file", "plugin:fs|read_text_file"):
            with self.subTest(cmd=cmd):
                outcome = self.invoke(cmd, {"path": str(self.staged)})
                self.assertTrue(outcome["ok"], outcome.get("error"))
                self.assertEqual(digest(outcome["value"]),
                                 hashlib.sha256(self.staged_bytes).hexdigest())
        exists = self.invoke("plugin:fs|exists", {"path": str(self.staged)})
        self.assertEqual(exists, dict(exists, ok=True, value=True))

    def write_file(self, path, body, options="undefined"):
        tag = self.session.queue("invoke", cmd="plugin:fs|write_file", body=list(body),
                                 headers={"path": urllib.parse.quote(str(path), safe=""),
                                          "options": options})
        return self.session.wait_report(20, kind="invoke-result", tag=tag)

    def test_page_writes_a_scoped_file_whole_and_nothing_outside(self):
        replacement = bytes(range(256)) * 4
        written = self.write_file(self.staged, replacement)
        self.assertTrue(written["ok"], written.get("error"))
        self.assertEqual(self.staged.read_bytes(), replacement)
        appended = self.write_file(self.staged, b"end", '{"append":true}')
        self.assertTrue(appended["ok"], appended.get("error"))
        self.assertEqual(self.staged.read_bytes(), replacement + b"end")
        for path in (self.outside, self.link_out):
            with self.subTest(path=str(path)):
                refused = self.write_file(path, b"overwritten")
                self.assertEqual(refused, dict(refused, ok=False,
                                               error=f"forbidden path: {path}"))
        self.assertEqual(self.outside.read_bytes(), b"not for the page")
        self.staged.write_bytes(self.staged_bytes)

    def test_paths_outside_the_scope_are_refused_and_untouched(self):
        scope_file = self.app_data / "page-file-scope"
        for path in (self.outside, self.link_out, scope_file, self.app_data,
                     self.letters_db):
            with self.subTest(path=str(path)):
                self.assert_refused("plugin:fs|read_file", {"path": str(path)},
                                    f"forbidden path: {path}")
                self.assert_refused("plugin:fs|remove", {"path": str(path)},
                                    f"forbidden path: {path}")
        # Relative to the application data folder (14) is no way in either.
        self.assert_refused("plugin:fs|read_file",
                            {"path": "page-file-scope", "options": {"baseDir": 14}},
                            f"forbidden path: {scope_file}")
        self.assert_refused("plugin:fs|read_file",
                            {"path": str(self.staged.parent / ".." / "page-file-scope")},
                            "cannot traverse directory, rewrite the path without the use of `../`")
        self.assertEqual(self.outside.read_bytes(), b"not for the page")
        self.assertTrue(scope_file.exists())

    def test_letter_archive_and_store_survive_a_restart(self):
        steps = [
            ("plugin:sql|execute", {"db": DB, "query": "CREATE TABLE IF NOT EXISTS letters "
                                    "(id INTEGER PRIMARY KEY, title TEXT, body TEXT)",
                                    "values": []}),
            ("plugin:sql|execute", {"db": DB, "query":
                                    "INSERT INTO letters (title, body) VALUES (?, ?)",
                                    "values": [HOSTILE, "first; second"]}),
        ]
        for cmd, args in steps:
            outcome = self.invoke(cmd, args)
            self.assertTrue(outcome["ok"], outcome.get("error"))
        self.assertEqual(outcome["value"][0], 1)
        store = self.invoke("plugin:store|load", {"path": "settings.json"})
        self.assertTrue(store["ok"], store.get("error"))
        saved = self.invoke("plugin:store|set",
                            {"rid": store["value"], "key": "signature", "value": HOSTILE})
        self.assertTrue(saved["ok"], saved.get("error"))
        store_file = self.app_data / "settings.json"
        harness.wait_for(store_file.exists, 10, what="the store's auto-save")
        self.restart()
        rows = self.invoke("plugin:sql|select", {
            "db": DB, "query": "SELECT title, body FROM letters WHERE title = ?",
            "values": [HOSTILE]})
        self.assertTrue(rows["ok"], rows.get("error"))
        self.assertEqual(rows["value"], [{"title": HOSTILE, "body": "first; second"}])
        self.assertEqual(list(rows["value"][0]), ["title", "body"])  # the statement's order
        self.assertTrue(self.letters_db.exists())
        store = self.invoke("plugin:store|load", {"path": "settings.json"})
        got = self.invoke("plugin:store|get", {"rid": store["value"], "key": "signature"})
        self.assertEqual(got["value"], [HOSTILE, True])

    def test_bad_input_is_refused_and_the_application_carries_on(self):
        cases = [
            ("plugin:fs|read_file", {"path": 42},
             "invalid args `path` for command `read_file`: invalid type: integer "
             "`42`, expected a string"),
            ("plugin:fs|read_text_file_lines_next", {"rid": 4294967295},
             "The resource id 4294967295 is invalid."),
            ("plugin:resources|close", {"rid": 0}, "The resource id 0 is invalid."),
            ("plugin:sql|select", {"db": DB, "query": "SELECT * FROM nowhere", "values": []},
             "error returned from database: (code: 1) no such table: nowhere"),
            ("plugin:sql|execute", {"db": DB, "query": "SELECT 1", "values": "1"},
             "invalid args `values` for command `execute`: invalid type: string "
             "\"1\", expected a sequence"),
            ("plugin:sql|load", {"db": "sqlite:/tmp/elsewhere.db"},
             "invalid connection url: sqlite:/tmp/elsewhere.db"),
            ("plugin:store|load", {"path": "/etc/scrivan.json"},
             "forbidden path: /etc/scrivan.json"),
            ("plugin:store|get", {"rid": 99999, "key": "x"}, "The resource id 99999 is invalid."),
            ("plugin:path|resolve_directory", {"directory": 99}, "unknown path"),
            ("plugin:fs|scope-app-index", {}, "Command scope-app-index not found"),
        ]
        for cmd, args, error in cases:
            with self.subTest(cmd=cmd, args=args):
                self.assert_refused(cmd, args, error)
        huge = self.invoke("plugin:path|join", {"paths": ["a" * 1_000_000, "b"]})
        self.assertTrue(huge["ok"], huge.get("error"))
        self.assertEqual(len(huge["value"]), 1_000_002)
        self.assertTrue(self.app.running())
        self.assertFalse(pathlib.Path("/tmp/elsewhere.db").exists())
        self.assertFalse(pathlib.Path("/etc/scrivan.json").exists())


if __name__ == "__main__":
    unittest.main(verbosity=2)
