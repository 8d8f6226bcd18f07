#!/usr/bin/python3
"""The install step on a clean prefix, and the installed program started from outside the
build tree: its window, its offline page from the installed resources, then the service."""

import os
import pathlib
import shutil
import subprocess
import tarfile
import tempfile
import unittest

import harness
import install_tree

OFFLINE_LINE = "Offline fallback: app unreachable, showing offline page"
INSTALLED_BACKGROUND = (40, 22, 10)  # the installed offline page, recoloured by this test
WHITE = (255, 255, 255)  # the stand-in root page's colour
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


class InstalledProgramTest(harness.SessionTestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="scrivan-prefix-"))
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.prefix = install_tree.install(self.folder / "prefix")

    def test_install_lays_out_program_resources_desktop_entry_and_icons(self):
        prefix = self.prefix
        self.assertEqual(os.readlink(prefix / "bin/scrivan"), "../lib/scrivan/current/bin/scrivan")
        self.assertEqual(install_tree.current_target(prefix), install_tree.PACKAGE_VERSION)
        app = install_tree.versions_folder(prefix) / install_tree.PACKAGE_VERSION
        self.assertTrue(os.access(app / "bin/scrivan", os.X_OK))
        self.assertIn(b"rgb(10, 22, 40)", (app / "share/scrivan/offline.html").read_bytes())

        entries = list((prefix / "share/applications").glob("*.desktop"))
        self.assertEqual(len(entries), 1)
        entry = dict(line.split("=", 1) for line in entries[0].read_text().splitlines()
                     if "=" in line)
        self.assertEqual(entry["Type"], "Application")
        self.assertEqual(entry["Name"], "Scrivan")
        self.assertEqual(entry["Exec"], str(prefix / "bin/scrivan"))
        self.assertEqual(entry["Icon"] + ".desktop", entries[0].name)
        for size in (32, 128, 256):
            icon = prefix / f"share/icons/hicolor/{size}x{size}/apps/{entry['Icon']}.png"
            self.assertTrue(icon.read_bytes().startswith(PNG_SIGNATURE), icon)

        # Installing again over the same prefix keeps one current version.
        install_tree.install(prefix)
        self.assertEqual(install_tree.versions_entries(prefix),
                         [install_tree.PACKAGE_VERSION, "current"])

    def test_release_package_is_the_signed_application_folder(self):
        build = pathlib.Path(harness.env_path("SCRIVAN_BUILD_DIR"))
        built = subprocess.run(["cmake", "--build", str(build), "--target", "release_package"],
                               capture_output=True, text=True, timeout=600)
        self.assertEqual(built.returncode, 0, built.stdout + built.stderr)
        package = build / f"scrivan-{install_tree.PACKAGE_VERSION}-linux-{os.uname().machine}.tar.gz"
        public_key = pathlib.Path(harness.env_path("SCRIVAN_TEST_UPDATE_KEY")).with_suffix(".pub")
        verified = subprocess.run([install_tree.minisign(), "-V", "-q", "-m", str(package),
                                   "-p", str(public_key)], capture_output=True, text=True)
        self.assertEqual(verified.returncode, 0, verified.stderr)
        with tarfile.open(package) as archive:
            members = {member.name.rstrip("/"): member for member in archive.getmembers()}
        self.assertTrue(set(members) >= {"bin/scrivan", "share/scrivan/offline.html"}, members)
        self.assertTrue(all(name.split("/")[0] in ("bin", "share") for name in members), members)
        self.assertTrue(members["bin/scrivan"].mode & 0o111)

    def test_installed_program_runs_from_anywhere_with_window_and_offline_page(self):
        offline = (install_tree.versions_folder(self.prefix) / install_tree.PACKAGE_VERSION
                   / "share/scrivan/offline.html")
        offline.write_bytes(offline.read_bytes().replace(b"rgb(10, 22, 40)", b"rgb(40, 22, 10)"))
        session = self.open_session(health="down", root="down")
        app = session.launch([self.prefix / "bin/scrivan"])
        self.addCleanup(self.dump_stderr, app)
        app.wait_stderr_line(OFFLINE_LINE, 40)
        window = session.wait_window("Scrivan")
        harness.wait_for(lambda: session.x11.background(window) == INSTALLED_BACKGROUND, 20, 0.5,
                         "the installed offline page in the window")
        self.assertEqual(install_tree.running_program(app.pid),
                         str(install_tree.versions_folder(self.prefix)
                             / install_tree.PACKAGE_VERSION / "bin/scrivan"))

        session.state.set_root("up")
        session.state.set_health("up")
        loaded = session.wait_page_loaded(timeout=40)
        self.assertTrue(loaded["hasInternals"])
        harness.wait_for(lambda: session.x11.background(window) == WHITE, 20, 0.5,
                         "the service's page in the window")


if __name__ == "__main__":
    unittest.main(verbosity=2)
