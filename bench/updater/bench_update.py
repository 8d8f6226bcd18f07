#!/usr/bin/python3
"""Download and verification of a 100 MB update package over HTTPS from the stand-in service:
the updater beside curl plus the minisign tool (bench_update_download does the timing)."""

import argparse
import os
import pathlib
import socket
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "tests/integration/standin"))

import standin_service  # noqa: E402


def free_port():
    """A port free on both loopback addresses at the time of asking."""
    for _ in range(50):
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        try:
            with socket.socket(socket.AF_INET6) as probe6:
                probe6.bind(("::1", port))
        except OSError:
            continue
        return port
    raise RuntimeError("no free port")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bench", required=True, help="the bench_update_download program")
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--signing-key", required=True, help="minisign secret key")
    parser.add_argument("--public-key", required=True, help="its minisign public key file")
    parser.add_argument("--minisign", default="/usr/bin/minisign")
    parser.add_argument("--curl", default="/usr/bin/curl")
    parser.add_argument("--port", type=int, default=0, help="0: any free port")
    parser.add_argument("--megabytes", type=int, default=100)
    parser.add_argument("--repetitions", type=int, default=7)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="scrivan-bench-update-") as folder:
        folder = pathlib.Path(folder)
        package = folder / "package.tar.gz"
        package.write_bytes(os.urandom(args.megabytes << 20))
        subprocess.run([args.minisign, "-S", "-s", args.signing_key, "-m", str(package)],
                       check=True, capture_output=True)
        port = args.port or free_port()
        service = standin_service.StandinService(port, args.cert, args.key)
        service.state.set_release("package.tar.gz", package.read_bytes())
        with service:
            url = f"https://localhost:{port}/releases/package.tar.gz"
            return subprocess.run([args.bench, url, str(package) + ".minisig", args.public_key,
                                   args.cert, args.curl, args.minisign, str(folder),
                                   str(args.repetitions)]).returncode


if __name__ == "__main__":
    sys.exit(main())
