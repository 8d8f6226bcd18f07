#!/usr/bin/python3
"""Local stand-in for the letter service: HTTPS on loopback with its own test certificate.

It serves a root page carrying a small test agent, a status endpoint whose answer a test
switches, the contact page, a page of a second origin and an iframe page. Pages report
what they saw to "/api/report"; tests read the reports and queue actions for the agent
through "/__control/..." or, in-process, through `StandinState`.
"""

import argparse
import collections
import json
import pathlib
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PAGES = pathlib.Path(__file__).resolve().parent / "pages"
HEALTH_MODES = ("up", "down", "hang", "redirect")
ROOT_MODES = ("up", "down", "hang")
# How a release package is served: whole; cut off after half its announced length; as a
# redirect to itself; or not at all, the connection left open.
RELEASE_MODES = ("whole", "truncated", "redirect-loop", "hang")
RELEASE_MANIFEST = "/storage/v1/object/public/desktop-releases/latest.json"
RELEASE_PREFIX = "/releases/"
# Longer than the application's 4 s probe timeout, short enough to free the thread soon.
HANG_SECONDS = 30.0
MAIN_PAGE = "/"


class StandinState:
    """Everything the service remembers; shared by all connections, safe across threads."""

    def __init__(self, health="up", root="up"):
        self._lock = threading.Condition()
        self.health = health
        self.root = root
        self._reports = []
        self._requests = []
        self._actions = collections.defaultdict(collections.deque)
        self.stopping = threading.Event()
        # The release manifest (bytes, or None for 404) and packages by name with how each
        # is served (see RELEASE_MODES).
        self.release_manifest = None
        self.releases = {}

    def set_health(self, mode):
        if mode not in HEALTH_MODES:
            raise ValueError(f"unknown health mode {mode!r}")
        with self._lock:
            self.health = mode

    def set_root(self, mode):
        if mode not in ROOT_MODES:
            raise ValueError(f"unknown root mode {mode!r}")
        with self._lock:
            self.root = mode

    def modes(self):
        with self._lock:
            return self.health, self.root

    def add_report(self, report, host):
        with self._lock:
            report = dict(report, seq=len(self._reports), t=time.monotonic(), host=host)
            self._reports.append(report)
            self._lock.notify_all()

    def reports(self):
        with self._lock:
            return list(self._reports)

    def wait_report(self, predicate, timeout, since=0):
        """Returns the first report from index `since` on that satisfies `predicate`, or None."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                for report in self._reports[since:]:
                    if predicate(report):
                        return report
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    return None
                self._lock.wait(remaining)

    def log_request(self, method, path, host):
        with self._lock:
            self._requests.append({"method": method, "path": path, "host": host,
                                   "t": time.monotonic()})
            self._lock.notify_all()

    def requests(self):
        with self._lock:
            return list(self._requests)

    def queue_action(self, action, page=MAIN_PAGE):
        with self._lock:
            self._actions[page].append(action)

    def next_action(self, page):
        with self._lock:
            queue = self._actions.get(page)
            return queue.popleft() if queue else None

    def set_release_manifest(self, body):
        with self._lock:
            self.release_manifest = body

    def set_release(self, name, body, mode="whole"):
        if mode not in RELEASE_MODES:
            raise ValueError(f"unknown release mode {mode!r}")
        with self._lock:
            self.releases[name] = (body, mode)

    def release(self, name):
        with self._lock:
            return self.releases.get(name)

    def clear(self):
        with self._lock:
            self._reports.clear()
            self._requests.clear()
            self._actions.clear()


def _page(name):
    return (PAGES / name).read_bytes()


class StandinHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "ScrivanStandin/1"

    @property
    def state(self):
        return self.server.state

    def log_message(self, *_args):
        pass  # the request log below is what tests read; stderr stays quiet

    def do_GET(self):
        self._dispatch("GET")

    def do_HEAD(self):
        self._dispatch("HEAD")

    def do_POST(self):
        self._dispatch("POST")

    def _dispatch(self, method):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        host = self.headers.get("Host", "")
        if not url.path.startswith("/__control/"):
            self.state.log_request(method, url.path, host)
        if method == "GET" and url.path.startswith(RELEASE_PREFIX):
            self.release_package(url.path[len(RELEASE_PREFIX):])
            return
        route = ROUTES.get((method if method != "HEAD" else "GET", url.path))
        if route is None:
            self._send(404, b"not found\n", "text/plain")
            return
        route(self, query)

    def _send(self, status, body=b"", content_type="text/html; charset=utf-8", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def _send_json(self, value, status=200):
        self._send(status, json.dumps(value).encode(), "application/json")

    def _read_json(self):
        length = int(self.headers.get("Content-Length") or 0)
        return json.loads(self.rfile.read(length) or b"null")

    def _drop_connection(self):
        self.close_connection = True

    def _hang(self):
        self.state.stopping.wait(HANG_SECONDS)
        self.close_connection = True

    # Service pages

    def root(self, _query):
        _, mode = self.state.modes()
        if mode == "down":
            self._drop_connection()
        elif mode == "hang":
            self._hang()
        else:
            self._send(200, _page("root.html"))

    def health(self, _query):
        mode, _ = self.state.modes()
        if mode == "up":
            self._send(200, b'{"status":"ok"}', "application/json")
        elif mode == "down":
            self._send(503, b'{"status":"unavailable"}', "application/json")
        elif mode == "hang":
            self._hang()
        else:
            self._send(301, b"", headers=[("Location", "/api/moved-away")])

    def release_manifest(self, _query):
        body = self.state.release_manifest
        if body is None:
            self._send(404, b"no release\n", "text/plain")
        else:
            self._send(200, body, "application/json")

    def release_package(self, name):
        release = self.state.release(name)
        if release is None:
            self._send(404, b"no such package\n", "text/plain")
            return
        body, mode = release
        if mode == "hang":
            self._hang()
        elif mode == "redirect-loop":
            self._send(302, b"", headers=[("Location", RELEASE_PREFIX + name)])
        elif mode == "truncated":
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[:len(body) // 2])
            self.close_connection = True
        else:
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            view = memoryview(body)
            for start in range(0, len(body), 1 << 20):
                self.wfile.write(view[start:start + (1 << 20)])

    def report(self, _query):
        try:
            report = self._read_json()
        except (ValueError, UnicodeDecodeError):
            self._send(400, b"bad json\n", "text/plain")
            return
        if not isinstance(report, dict):
            self._send(400, b"report must be an object\n", "text/plain")
            return
        self.state.add_report(report, self.headers.get("Host", ""))
        self._send(204)

    # Control endpoints for tests and for trying things by hand

    def control_health(self, query):
        self._switch(self.state.set_health, query)

    def control_root(self, query):
        self._switch(self.state.set_root, query)

    def _switch(self, setter, query):
        try:
            setter(query.get("mode", ""))
        except ValueError as error:
            self._send(400, f"{error}\n".encode(), "text/plain")
            return
        self._send(200, b"ok\n", "text/plain")

    def control_reports(self, _query):
        self._send_json(self.state.reports())

    def control_requests(self, _query):
        self._send_json(self.state.requests())

    def control_queue_action(self, query):
        action = self._read_json()
        if not isinstance(action, dict) or "op" not in action:
            self._send(400, b"an action is an object with an op\n", "text/plain")
            return
        self.state.queue_action(action, query.get("page", MAIN_PAGE))
        self._send(204)

    def control_next_action(self, query):
        action = self.state.next_action(query.get("page", MAIN_PAGE))
        if action is None:
            self._send(204)
        else:
            self._send_json(action)


def _redirect(handler, query):
    """A server redirect (302) to `to`, as a sign-in or a link shortener answers."""
    handler._send(302, b"", headers=[("Location", query.get("to", "/"))])


_pattern_cache = {}


def pattern_bytes(size):
    """`size` bytes of a fixed pattern holding every byte value; tests stage the same bytes."""
    if size not in _pattern_cache:
        block = bytes((i * 131 + (i >> 8)) & 0xFF for i in range(1 << 16))
        _pattern_cache[size] = (block * (size // len(block) + 1))[:size]
    return _pattern_cache[size]


def _pattern(handler, query):
    try:
        size = int(query.get("size", "0"))
    except ValueError:
        size = -1
    if not 0 <= size <= 1 << 30:
        handler._send(400, b"size must be 0..2^30\n", "text/plain")
        return
    handler._send(200, pattern_bytes(size), "application/octet-stream")


def _static(name, content_type="text/html; charset=utf-8"):
    return lambda handler, _query: handler._send(200, _page(name), content_type)


ROUTES = {
    ("GET", "/"): StandinHandler.root,
    ("GET", "/api/health"): StandinHandler.health,
    ("GET", "/contact"): _static("contact.html"),
    ("GET", "/second"): _static("second.html"),
    ("GET", "/frame"): _static("frame.html"),
    ("GET", "/agent.js"): _static("agent.js", "text/javascript"),
    ("GET", "/console.js"): _static("console.js", "text/javascript"),
    ("GET", "/redirect"): _redirect,
    ("GET", "/frames"): _static("frames.html"),
    ("GET", "/probe"): _static("probe.html"),
    ("GET", "/probe.js"): _static("probe.js", "text/javascript"),
    ("GET", "/bytes"): _pattern,
    ("POST", "/api/report"): StandinHandler.report,
    ("GET", RELEASE_MANIFEST): StandinHandler.release_manifest,
    ("GET", "/__control/health"): StandinHandler.control_health,
    ("GET", "/__control/root"): StandinHandler.control_root,
    ("GET", "/__control/reports"): StandinHandler.control_reports,
    ("GET", "/__control/requests"): StandinHandler.control_requests,
    ("POST", "/__control/action"): StandinHandler.control_queue_action,
    ("GET", "/__control/next-action"): StandinHandler.control_next_action,
}


class TlsServer(ThreadingHTTPServer):
    """Does each TLS handshake on the connection's own thread, so a stalled client
    never blocks the accept loop."""

    daemon_threads = True
    request_queue_size = 64

    def __init__(self, address, family, tls, state):
        self.address_family = family
        self.tls = tls
        self.state = state
        super().__init__(address, StandinHandler)

    def server_bind(self):
        if self.address_family == socket.AF_INET6:
            self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        super().server_bind()

    def finish_request(self, request, client_address):
        request.settimeout(60)
        try:
            connection = self.tls.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        try:
            self.RequestHandlerClass(connection, client_address, self)
        except (ssl.SSLError, OSError):
            pass
        finally:
            connection.close()

    def handle_error(self, request, client_address):
        pass  # clients that vanish mid-request are expected (hangs, dropped roots)


class StandinService:
    """The service on 127.0.0.1 and, where the machine has it, ::1 (the name "localhost"
    may resolve to either), both sharing one `StandinState`."""

    def __init__(self, port, cert, key, state=None):
        self.port = port
        self.state = state or StandinState()
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(cert, key)
        self._servers = [TlsServer(("127.0.0.1", port), socket.AF_INET, tls, self.state)]
        try:
            self._servers.append(TlsServer(("::1", port), socket.AF_INET6, tls, self.state))
        except OSError:
            pass  # no IPv6 loopback here; "localhost" then resolves to 127.0.0.1 only
        self._threads = []

    def start(self):
        for server in self._servers:
            thread = threading.Thread(target=server.serve_forever, daemon=True)
            thread.start()
            self._threads.append(thread)
        return self

    def stop(self):
        self.state.stopping.set()
        for server in self._servers:
            server.shutdown()
            server.server_close()
        for thread in self._threads:
            thread.join(timeout=5)

    def __enter__(self):
        return self.start()

    def __exit__(self, *_exc):
        self.stop()


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=47443)
    parser.add_argument("--cert", required=True, help="PEM certificate for localhost")
    parser.add_argument("--key", required=True, help="PEM private key of the certificate")
    parser.add_argument("--health", choices=HEALTH_MODES, default="up")
    parser.add_argument("--root", choices=ROOT_MODES, default="up")
    args = parser.parse_args(argv)
    service = StandinService(args.port, args.cert, args.key,
                             StandinState(health=args.health, root=args.root))
    service.start()
    print(f"stand-in service on https://localhost:{args.port}/", file=sys.stderr, flush=True)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass
    finally:
        service.stop()


if __name__ == "__main__":
    main()
