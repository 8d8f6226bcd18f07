#!/usr/bin/python3
"""The updater against the stand-in service, on an installed copy: a newer signed package is
found, downloaded with its progress, installed and runs from the next start; the same or an
older version is no update; damaged, foreign, cut-short, looping and hanging packages are
refused with nothing installed; an install killed half-way leaves the old version starting."""

import os
import pathlib
import shutil
import signal
import tempfile
import time
import unittest

import harness
import install_tree

NEW_VERSION = "1.0.0-rc.9"  # the length of the installed version, so the program can carry it
PLATFORM = "linux-x86_64"


class UpdaterTest(harness.SessionTestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = pathlib.Path(tempfile.mkdtemp(prefix="scrivan-updater-"))
        cls.addClassCleanup(shutil.rmtree, cls.work, True)
        cls.pristine = install_tree.install(cls.work / "pristine")
        folder = install_tree.application_copy(
            cls.pristine, cls.work / "new-app", NEW_VERSION,
            {"share/scrivan/release.txt": NEW_VERSION.encode()})
        cls.package = install_tree.make_package(folder, cls.work / "new.tar.gz")
        cls.key = pathlib.Path(harness.env_path("SCRIVAN_TEST_UPDATE_KEY"))
        cls.signature = install_tree.sign(cls.package, cls.key)

        # One session for the class: the stand-in's port is shared with every other session
        # on this machine, so it is taken once.
        cls.session = cls.open_class_session()

    def setUp(self):
        # Each test updates a fresh installed copy of its own, with an empty download folder.
        self.prefix = self.work / f"prefix-{self._testMethodName}"
        shutil.rmtree(self.prefix, ignore_errors=True)
        shutil.copytree(self.pristine, self.prefix, symlinks=True)
        for folder in pathlib.Path(self.session.env["XDG_CACHE_HOME"]).glob("*/updates"):
            shutil.rmtree(folder)
        self.session.state.set_release_manifest(None)
        self.app = self.launch_installed()
        self.addCleanup(lambda: self.app.stop())

    def launch_installed(self):
        since = len(self.session.state.reports())
        app = self.session.launch([self.prefix / "bin/scrivan"])
        self.addCleanup(self.dump_stderr, app)
        self.session.wait_page_loaded(timeout=60, since=since)
        return app

    def restart(self):
        self.app.stop()
        self.app = self.launch_installed()

    def serve(self, version, name="new.tar.gz", body=None, mode="whole", signature=None,
              with_signature=True):
        body = self.package.read_bytes() if body is None else body
        self.session.state.set_release(name, body, mode)
        self.session.state.set_release_manifest(install_tree.manifest(
            version, f"{self.session.origin}/releases/{name}",
            (signature or self.signature) if with_signature else None))

    def invoke(self, cmd, args=None, channels=(), quiet_channels=(), timeout=60):
        since = len(self.session.state.reports())
        tag = self.session.queue("invoke", cmd=cmd, args=args or {}, channels=list(channels),
                                 quietChannels=list(quiet_channels))
        return self.session.wait_report(timeout, since, kind="invoke-result", tag=tag), tag

    def check(self, **args):
        result, _ = self.invoke("plugin:updater|check", args)
        return result

    def app_version(self):
        result, _ = self.invoke("plugin:app|version")
        self.assertTrue(result["ok"], result)
        return result["value"]

    def assert_no_update(self, **args):
        result = self.check(**args)
        self.assertTrue(result["ok"], result)
        self.assertIsNone(result["value"])

    def channel_events(self, tag):
        """The messages the channel delivered, in their order (reports may arrive out of it)."""
        return sorted((report["delivered"] for report in self.session.state.reports()
                       if report.get("kind") == "channel-message" and report.get("tag") == tag),
                      key=lambda delivered: delivered["index"])

    def download_folder_files(self):
        cache = pathlib.Path(self.session.env["XDG_CACHE_HOME"])
        return sorted(str(path) for path in cache.glob("*/updates/*"))

    def assert_nothing_installed(self):
        self.assertEqual(install_tree.current_target(self.prefix), install_tree.PACKAGE_VERSION)
        self.assertEqual(install_tree.versions_entries(self.prefix),
                         [install_tree.PACKAGE_VERSION, "current"])
        self.assertEqual(self.download_folder_files(), [])

    def assert_runs_installed_version(self, version):
        self.assertEqual(install_tree.running_program(self.app.pid),
                         str(install_tree.versions_folder(self.prefix) / version / "bin/scrivan"))

    def test_newer_version_is_installed_and_runs_from_the_next_start(self):
        self.serve(NEW_VERSION)
        update = self.check()
        self.assertTrue(update["ok"], update)
        metadata = update["value"]
        self.assertEqual(metadata["currentVersion"], install_tree.PACKAGE_VERSION)
        self.assertEqual(metadata["version"], NEW_VERSION)
        self.assertEqual(metadata["body"], f"Scrivan {NEW_VERSION}")
        self.assertEqual(metadata["date"], "2026-12-20T10:00:00Z")
        self.assertTrue(metadata["available"])
        self.assertEqual(metadata["rawJson"]["platforms"][PLATFORM]["url"],
                         f"{self.session.origin}/releases/new.tar.gz")

        downloaded, tag = self.invoke("plugin:updater|download",
                                      {"rid": metadata["rid"]}, channels=["onEvent"])
        self.assertTrue(downloaded["ok"], downloaded)
        harness.wait_for(lambda: any(event["message"]["event"] == "Finished"
                                     for event in self.channel_events(tag)), 20, 0.2,
                         "the download's Finished message")
        # Every report has arrived once the count is complete.
        harness.wait_for(lambda: len(self.channel_events(tag))
                         == self.channel_events(tag)[-1]["index"] + 1, 20, 0.2,
                         "every progress message")
        events = self.channel_events(tag)
        messages = [event["message"] for event in events]
        self.assertEqual([event["index"] for event in events], list(range(len(events))))
        self.assertEqual([event["id"] for event in events], list(range(len(events))))
        self.assertEqual(messages[0], {"event": "Started",
                                       "data": {"contentLength": self.package.stat().st_size}})
        self.assertEqual(messages[-1], {"event": "Finished"})
        self.assertEqual(sum(message["data"]["chunkLength"] for message in messages[1:-1]),
                         self.package.stat().st_size)
        self.assertEqual({message["event"] for message in messages[1:-1]}, {"Progress"})
        self.assertEqual(install_tree.current_target(self.prefix), install_tree.PACKAGE_VERSION)

        installed, _ = self.invoke("plugin:updater|install",
                                   {"updateRid": metadata["rid"], "bytesRid": downloaded["value"],
                                    "restartAfterInstall": False})
        self.assertEqual(installed, dict(installed, ok=True, value=None))
        self.assertEqual(install_tree.current_target(self.prefix), NEW_VERSION)
        self.assertEqual(self.download_folder_files(), [])
        # The running program keeps its folder until it ends.
        self.assert_runs_installed_version(install_tree.PACKAGE_VERSION)
        self.assertEqual(install_tree.versions_entries(self.prefix),
                         sorted([NEW_VERSION, install_tree.PACKAGE_VERSION, "current"]))
        closed, _ = self.invoke("plugin:updater|install",
                                {"updateRid": metadata["rid"], "bytesRid": downloaded["value"]})
        self.assertEqual(closed["error"], f"The resource id {downloaded['value']} is invalid.")

        self.assertEqual(self.app_version(), install_tree.PACKAGE_VERSION)

        self.restart()
        self.assert_runs_installed_version(NEW_VERSION)
        self.assertEqual(self.app_version(), NEW_VERSION)
        release = install_tree.versions_folder(self.prefix) / NEW_VERSION / "share/scrivan"
        self.assertEqual((release / "release.txt").read_text(), NEW_VERSION)
        # The page reads the new version back: the same manifest is no update any more, and a
        # later one names it as the current version.
        self.assert_no_update()
        self.serve("1.0.0")
        later = self.check()
        self.assertTrue(later["ok"], later)
        self.assertEqual(later["value"]["currentVersion"], NEW_VERSION)

    def test_same_or_older_version_is_no_update(self):
        for version in (install_tree.PACKAGE_VERSION, "1.0.0-rc.5", "0.9.0"):
            with self.subTest(version=version):
                self.serve(version)
                self.assert_no_update()
        self.serve("1.0.0-rc.5")
        downgrade = self.check(allowDowngrades=True)
        self.assertTrue(downgrade["ok"], downgrade)
        self.assertEqual(downgrade["value"]["version"], "1.0.0-rc.5")

    def test_refused_packages_install_nothing_and_the_old_version_still_starts(self):
        other_key = install_tree.new_key(self.work / f"other-key-{os.getpid()}")
        changed = bytearray(self.package.read_bytes())
        changed[len(changed) // 2] ^= 0x01
        wrong_file = self.work / "another-file"
        wrong_file.write_bytes(b"not the package")
        cases = [
            ("one byte changed", dict(body=bytes(changed)),
             "the package's signature does not verify"),
            ("another key", dict(signature=install_tree.sign(self.package, other_key)),
             "the package was signed with another key"),
            ("signature of another file", dict(signature=install_tree.sign(wrong_file, self.key)),
             "the package's signature does not verify"),
            ("not a signature", dict(signature="untrusted comment: nothing\n"),
             "the update signature is not a minisign signature"),
            ("truncated download", dict(mode="truncated"), None),
            ("redirect loop", dict(mode="redirect-loop"), "Maximum (10) redirects followed"),
            ("hanging server", dict(mode="hang"), "Operation timed out after 3000 milliseconds"),
        ]
        for name, serving, error in cases:
            with self.subTest(case=name):
                self.serve(NEW_VERSION, **serving)
                update = self.check()
                self.assertTrue(update["ok"], update)
                started = time.monotonic()
                result, _ = self.invoke("plugin:updater|download_and_install",
                                        {"rid": update["value"]["rid"], "timeout": 3000},
                                        quiet_channels=["onEvent"])
                self.assertFalse(result["ok"], result)
                if error is not None:
                    self.assertTrue(result["error"].startswith(error), result["error"])
                else:
                    self.assertTrue(result["error"], result)
                self.assertLess(time.monotonic() - started, 30)
                self.assert_nothing_installed()

        # A manifest without the signature is not a release manifest.
        self.serve(NEW_VERSION, with_signature=False)
        missing = self.check()
        self.assertEqual(missing["error"], "Could not fetch a valid release JSON from the remote")
        self.restart()
        self.assert_runs_installed_version(install_tree.PACKAGE_VERSION)
        self.assert_nothing_installed()

    def test_install_killed_half_way_leaves_the_old_version_starting(self):
        # Ballast that takes the unpacking long enough to be caught in the middle.
        folder = install_tree.application_copy(
            self.pristine, self.work / "large-app", NEW_VERSION,
            {"share/scrivan/ballast.bin": os.urandom(128 << 20)})
        package = install_tree.make_package(folder, self.work / "large.tar.gz")
        self.serve(NEW_VERSION, name="large.tar.gz", body=package.read_bytes(),
                   signature=install_tree.sign(package, self.key))
        update = self.check()
        self.assertTrue(update["ok"], update)
        downloaded, _ = self.invoke("plugin:updater|download", {"rid": update["value"]["rid"]},
                                    quiet_channels=["onEvent"])
        self.assertTrue(downloaded["ok"], downloaded)

        versions = install_tree.versions_folder(self.prefix)
        self.session.queue("invoke", cmd="plugin:updater|install",
                           args={"updateRid": update["value"]["rid"],
                                 "bytesRid": downloaded["value"]})
        harness.wait_for(lambda: any(entry.name.startswith(".incoming-")
                                     for entry in versions.iterdir()), 30, 0.002,
                         "the install to begin unpacking")
        os.killpg(self.app.pid, signal.SIGKILL)
        self.app.wait_exit(10)
        self.assertEqual(install_tree.current_target(self.prefix), install_tree.PACKAGE_VERSION)

        self.app = self.launch_installed()
        self.assert_runs_installed_version(install_tree.PACKAGE_VERSION)
        self.assertTrue(any(entry.name.startswith(".incoming-") for entry in versions.iterdir()))

        # The next update goes through and clears what the killed one left.
        update = self.check()
        self.assertTrue(update["ok"], update)
        result, _ = self.invoke("plugin:updater|download_and_install",
                                {"rid": update["value"]["rid"]}, quiet_channels=["onEvent"])
        self.assertEqual(result, dict(result, ok=True, value=None))
        self.assertEqual(install_tree.current_target(self.prefix), NEW_VERSION)
        self.assertEqual(install_tree.versions_entries(self.prefix),
                         sorted([NEW_VERSION, install_tree.PACKAGE_VERSION, "current"]))


if __name__ == "__main__":
    unittest.main(verbosity=2)
