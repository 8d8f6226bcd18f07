"""Installed copies and update packages for the tests of the install layout and the updater.

`install(prefix)` runs the build's install step into a fresh prefix; `make_package` packs an
application folder (bin/, share/) as a gzip tar, the form of a release package; `sign` signs a
file with minisign and returns the signature file's text.
"""

import base64
import json
import os
import pathlib
import shutil
import subprocess
import tarfile

import harness

PACKAGE_VERSION = "1.0.0-rc.6"
VERSIONS = pathlib.Path("lib/scrivan")


def install(prefix):
    """Installs the build into `prefix`; returns the prefix as a path."""
    prefix = pathlib.Path(prefix)
    result = subprocess.run(["cmake", "--install", harness.env_path("SCRIVAN_BUILD_DIR"),
                             "--prefix", str(prefix)], capture_output=True, text=True,
                            timeout=120)
    if result.returncode != 0:
        raise harness.HarnessError(f"cmake --install failed:\n{result.stdout}{result.stderr}")
    return prefix


def versions_folder(prefix):
    return pathlib.Path(prefix) / VERSIONS


def current_target(prefix):
    return os.readlink(versions_folder(prefix) / "current")


def versions_entries(prefix):
    return sorted(entry.name for entry in versions_folder(prefix).iterdir())


def running_program(pid):
    return os.readlink(f"/proc/{pid}/exe")


def application_copy(prefix, destination, version=None, extra_files=None):
    """A copy of the installed application folder; with `version`, the program's compiled-in
    version text is replaced by one of the same length, so the copy is that version."""
    destination = pathlib.Path(destination)
    shutil.copytree(versions_folder(prefix) / PACKAGE_VERSION, destination, symlinks=True)
    if version is not None:
        if len(version) != len(PACKAGE_VERSION):
            raise ValueError("the replacement version must have the same length")
        program = destination / "bin/scrivan"
        data = program.read_bytes()
        if data.count(PACKAGE_VERSION.encode()) == 0:
            raise harness.HarnessError("the program holds no version text to replace")
        program.write_bytes(data.replace(PACKAGE_VERSION.encode(), version.encode()))
    for relative, content in (extra_files or {}).items():
        path = destination / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content)
    return destination


def make_package(folder, package):
    """Packs the application folder's bin/ and share/ as a gzip tar."""
    with tarfile.open(package, "w:gz", compresslevel=1) as archive:
        for name in ("bin", "share"):
            archive.add(pathlib.Path(folder) / name, arcname=name)
    return pathlib.Path(package)


def minisign():
    return harness.env_path("SCRIVAN_MINISIGN")


def new_key(folder):
    """A fresh minisign key pair without a password; returns the secret key's path."""
    folder = pathlib.Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    subprocess.run([minisign(), "-G", "-f", "-W", "-p", str(folder / "key.pub"), "-s",
                    str(folder / "key.key")], check=True, capture_output=True, timeout=30)
    return folder / "key.key"


def sign(file, secret_key, legacy=False):
    """Signs `file` (prehashed, or legacy); returns the signature file's text."""
    signature = pathlib.Path(str(file) + ".minisig")
    subprocess.run([minisign(), "-S", *(["-l"] if legacy else []), "-s", str(secret_key),
                    "-m", str(file), "-x", str(signature)], check=True, capture_output=True,
                   timeout=60)
    return signature.read_text()


def manifest(version, url=None, signature=None, platform="linux-x86_64"):
    """A release manifest offering `version`; a signature of None leaves the key out."""
    entry = {"url": url or "https://localhost/none"}
    if signature is not None:
        entry["signature"] = base64.b64encode(signature.encode()).decode()
    return json.dumps({"version": version, "notes": f"Scrivan {version}",
                       "pub_date": "2026-12-20T10:00:00Z",
                       "platforms": {platform: entry}}).encode()
