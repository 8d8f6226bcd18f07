"""A private headless desktop for running the real application end to end.

`DesktopSession` starts, each in private folders: an X server (Xvfb), a D-Bus session
bus, the stand-in status-notifier watcher and the stand-in service (in this process).
It launches the application with its standard error captured and offers what the tests
need: page reports and actions, the tray item over D-Bus, and the window over X11.
Everything it started is ended on close, also when a test fails.
"""

import contextlib
import errno
import fcntl
import itertools
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import dbus

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE / "standin"))

import standin_service  # noqa: E402

SERVICE_HOST = "localhost"
ITEM_IFACE = "org.kde.StatusNotifierItem"
MENU_IFACE = "com.canonical.dbusmenu"
WATCHER_NAME = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
TRAY_ID = "scrivan-tray"
# What the application writes when a page call lacks the call key.
DROPPED_LINE = "Page call dropped: call key mismatch"
# Variables of the caller's desktop that would lead the application out of the session.
FOREIGN_ENV = ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY",
               "SESSION_MANAGER", "DESKTOP_SESSION", "XDG_CURRENT_DESKTOP",
               "XDG_SESSION_TYPE")


class HarnessError(AssertionError):
    pass


def env_path(name):
    value = os.environ.get(name)
    if not value:
        raise HarnessError(f"environment variable {name} is not set")
    return value


def application_identifier():
    """The identifier the binary was built with, from its build tree's cache."""
    folder = pathlib.Path(env_path("SCRIVAN_BINARY")).resolve().parent
    for candidate in (folder, *folder.parents):
        cache = candidate / "CMakeCache.txt"
        if cache.exists():
            match = re.search(r"^SCRIVAN_IDENTIFIER:\w+=(.*)$", cache.read_text(), re.MULTILINE)
            if match:
                return match.group(1)
    raise HarnessError("no SCRIVAN_IDENTIFIER in the build tree's CMakeCache.txt")


def wait_for(probe, timeout, interval=0.1, what="condition"):
    """Calls `probe` until it returns a truthy value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise HarnessError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def process_tree(pid):
    """`pid` and all its descendants, from /proc."""
    children = {}
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        parent = int(stat.rsplit(")", 1)[1].split()[1])
        children.setdefault(parent, []).append(int(entry.name))
    tree, pending = [], [pid]
    while pending:
        current = pending.pop()
        tree.append(current)
        pending.extend(children.get(current, []))
    return tree


def resident_kib(pid):
    """VmRSS of one process in KiB, 0 once it has gone."""
    try:
        status = pathlib.Path(f"/proc/{pid}/status").read_text()
    except OSError:
        return 0
    match = re.search(r"^VmRSS:\s+(\d+) kB", status, re.MULTILINE)
    return int(match.group(1)) if match else 0


def tree_resident_kib(pid):
    return sum(resident_kib(member) for member in process_tree(pid))


def end_process_group(process, grace=3.0):
    """Ends a child started in its own session, and everything it started there."""
    if process is None or process.poll() is not None:
        return
    for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, grace)):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            return
        try:
            process.wait(timeout=wait)
            return
        except subprocess.TimeoutExpired:
            continue


class AppProcess:
    """A launched program with its standard error collected line by line."""

    def __init__(self, argv, env, cwd):
        self.argv = argv
        self.started = time.monotonic()
        self.process = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        start_new_session=True)
        self._lines = []
        self._changed = threading.Condition()
        self._reader = threading.Thread(target=self._read_stderr, daemon=True)
        self._reader.start()

    @property
    def pid(self):
        return self.process.pid

    def _read_stderr(self):
        for raw in self.process.stderr:
            with self._changed:
                self._lines.append(raw.decode("utf-8", "replace").rstrip("\n"))
                self._changed.notify_all()
        with self._changed:
            self._changed.notify_all()

    def stderr_lines(self):
        with self._changed:
            return list(self._lines)

    def stderr_text(self):
        return "\n".join(self.stderr_lines())

    def wait_stderr_line(self, line, timeout):
        """Waits until standard error holds exactly `line`; returns its index."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                if line in self._lines:
                    return self._lines.index(line)
                remaining = deadline - time.monotonic()
                if remaining <= 0 or (self.process.poll() is not None
                                      and not self._reader.is_alive()):
                    raise HarnessError(f"no line {line!r} on standard error; it holds:\n"
                                       + "\n".join(self._lines))
                self._changed.wait(min(remaining, 0.5))

    def wait_exit(self, timeout):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError(f"{self.argv[0]} still running after {timeout} s") from None

    def running(self):
        return self.process.poll() is None

    def stop(self):
        end_process_group(self.process)
        self._reader.join(timeout=5)
        if not self._reader.is_alive():
            self.process.stderr.close()


class X11:
    """Window look-ups on one X display through the standard X tools."""

    def __init__(self, display, env):
        self.display = display
        self.env = env

    def _run(self, *argv, check=True):
        result = subprocess.run(argv, env=self.env, capture_output=True, text=True,
                                timeout=20)
        if check and result.returncode != 0:
            raise HarnessError(f"{' '.join(argv)} failed: {result.stderr.strip()}")
        return result.stdout

    def windows_named(self, title):
        """Top-level windows whose title is exactly `title`, mapped or not."""
        result = subprocess.run(["xdotool", "search", "--name", f"^{re.escape(title)}$"],
                                env=self.env, capture_output=True, text=True, timeout=20)
        # xdotool matches without regard to case; the title must match exactly.
        return [window for window in map(int, result.stdout.split())
                if self.window_title(window) == title]

    def window_info(self, window):
        text = self._run("xwininfo", "-id", str(window))
        fields = dict(re.findall(r"^\s+([A-Za-z ]+):\s+(.*)$", text, re.MULTILINE))
        return {"width": int(fields["Width"]), "height": int(fields["Height"]),
                "map_state": fields["Map State"]}

    def window_geometry(self, window):
        """(x, y, width, height) of the window in desktop coordinates, as xwininfo has it."""
        text = self._run("xwininfo", "-id", str(window))
        fields = dict(re.findall(r"^\s+([A-Za-z -]+):\s+(-?\d+)$", text, re.MULTILINE))
        return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
                int(fields["Width"]), int(fields["Height"]))

    def window_title(self, window):
        text = self._run("xprop", "-id", str(window), "_NET_WM_NAME")
        match = re.search(r'= "(.*)"$', text.strip())
        return match.group(1) if match else None

    def minimum_size(self, window):
        text = self._run("xprop", "-id", str(window), "WM_NORMAL_HINTS")
        match = re.search(r"program specified minimum size: (\d+) by (\d+)", text)
        return (int(match.group(1)), int(match.group(2))) if match else None

    def focus_root(self):
        """Moves the keyboard focus away from every application window."""
        root = re.search(r"Window id: (0x[0-9a-f]+)", self._run("xwininfo", "-root")).group(1)
        self._run("xdotool", "windowfocus", str(int(root, 16)))

    def focused_window(self):
        out = self._run("xdotool", "getwindowfocus", check=False).strip()
        return int(out) if out.isdigit() else None

    def pixel(self, window, x, y):
        """The (r, g, b) colour of one pixel of the window's current contents."""
        out = self._run("import", "-silent", "-window", str(window), "-crop", f"1x1+{x}+{y}",
                        "-depth", "8", "txt:-")
        match = re.search(r"\((\d+),(\d+),(\d+)", out.splitlines()[-1])
        if not match:
            raise HarnessError(f"unreadable pixel from import: {out!r}")
        return tuple(int(part) for part in match.groups())

    def background(self, window):
        """The colour at the page's edges (left and right at half height, the bottom
        corners), or None where they differ. Pages paint their background there, away from
        their text; the top is left out, where the window has its menu bar."""
        info = self.window_info(window)
        right, bottom, middle = info["width"] - 10, info["height"] - 10, info["height"] // 2
        points = ((10, middle), (right, middle), (10, bottom), (right, bottom))
        colours = {self.pixel(window, x, y) for x, y in points}
        return colours.pop() if len(colours) == 1 else None

    def type_keys(self, window, *keys):
        """Gives the window the keyboard focus and presses each key chord in turn."""
        self._run("xdotool", "windowfocus", "--sync", str(window))
        for key in keys:
            self._run("xdotool", "key", key)
            time.sleep(0.3)  # lets a menu that the key opened appear before the next key

    def withdraw(self, window):
        """Takes the window off the screen from outside, as hiding or minimising does;
        the session has no window manager to minimise it."""
        self._run("xdotool", "windowunmap", "--sync", str(window))


class Tray:
    """The status-notifier item of one program, read over the session bus."""

    def __init__(self, bus, bus_name, path):
        self._bus = bus
        self.bus_name = bus_name
        self.path = path

    def _item(self):
        return dbus.Interface(self._bus.get_object(self.bus_name, self.path,
                                                   introspect=False), dbus.PROPERTIES_IFACE)

    def prop(self, name):
        return self._item().Get(ITEM_IFACE, name)

    def label(self):
        return str(self.prop("XAyatanaLabel"))

    def _menu(self):
        path = self.prop("Menu")
        return dbus.Interface(self._bus.get_object(self.bus_name, path, introspect=False),
                              MENU_IFACE)

    def menu_entries(self):
        """(dbusmenu id, label, type) of every entry in the exported menu, in order."""
        _revision, layout = self._menu().GetLayout(0, -1, dbus.Array([], signature="s"))
        entries = []

        def walk(node):
            node_id, props, children = node
            if node_id != 0:
                entries.append((int(node_id), str(props.get("label", "")),
                                str(props.get("type", "standard"))))
            for child in children:
                walk(child)

        walk(layout)
        return entries

    def click(self, label):
        """Activates the menu entry shown as `label`, as a tray host does on a click."""
        matches = [entry_id for entry_id, text, _ in self.menu_entries() if text == label]
        if len(matches) != 1:
            raise HarnessError(f"tray menu has {len(matches)} entries labelled {label!r}: "
                               f"{self.menu_entries()}")
        menu = self._menu()
        menu.AboutToShow(dbus.Int32(0))
        menu.Event(dbus.Int32(matches[0]), "clicked", dbus.Int32(0, variant_level=1),
                   dbus.UInt32(int(time.time()) & 0xFFFFFFFF))


def standin_port(cert):
    """The port compiled into the application: given by CTest, or else the one the build tree
    keeps beside the stand-in's certificate."""
    if os.environ.get("SCRIVAN_STANDIN_PORT"):
        return int(os.environ["SCRIVAN_STANDIN_PORT"])
    kept = pathlib.Path(cert).parent / "port"
    if kept.is_file():
        return int(kept.read_text().strip())
    raise HarnessError(f"SCRIVAN_STANDIN_PORT is not set and {kept} does not exist")


class DesktopSession:
    """A private desktop (X server, session bus, tray watcher, stand-in service)."""

    def __init__(self, health="up", root="up"):
        self.cert = env_path("SCRIVAN_STANDIN_CERT")
        self.key = env_path("SCRIVAN_STANDIN_KEY")
        self.port = standin_port(self.cert)
        self.state = standin_service.StandinState(health=health, root=root)
        self.origin = f"https://{SERVICE_HOST}:{self.port}"
        self._children = []
        self._apps = []
        self.service = None
        self._bus = None

    # Lifecycle

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *_exc):
        self.close()

    def start(self):
        self._lock_port()
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="scrivan-session-"))
        self.env = self._private_env()
        self._start_x_server()
        self._start_session_bus()
        self._start_watcher()
        self.service = wait_for(self._bind_service, 60, 0.5,
                                f"port {self.port} free for the stand-in service").start()

    def _lock_port(self, timeout=100):
        """Waits for other sessions on this machine (another build's tests, a benchmark):
        the application only knows the one service port."""
        self._port_lock = open(f"/tmp/scrivan-standin-{self.port}.lock", "w")

        def take():
            try:
                fcntl.flock(self._port_lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                return True
            except BlockingIOError:
                return False

        wait_for(take, timeout, 0.5, f"the stand-in port {self.port} held by another session")

    def _bind_service(self):
        try:
            return standin_service.StandinService(self.port, self.cert, self.key, self.state)
        except OSError as error:
            if error.errno != errno.EADDRINUSE:
                raise
            return None  # a program outside these sessions still holds the port

    def close(self):
        for app in reversed(self._apps):
            app.stop()
        for child in reversed(self._children):
            end_process_group(child)
            if child.stdout is not None:
                child.stdout.close()
        self._children.clear()
        self._apps.clear()
        if self._bus is not None:
            self._bus.close()
            self._bus = None
        if self.service is not None:
            self.service.stop()
            self.service = None
        if getattr(self, "root", None) is not None and not os.environ.get("SCRIVAN_KEEP_SESSION"):
            shutil.rmtree(self.root, ignore_errors=True)
        if getattr(self, "_port_lock", None) is not None:
            self._port_lock.close()  # closing releases the lock
            self._port_lock = None

    def _private_env(self):
        env = {key: value for key, value in os.environ.items() if key not in FOREIGN_ENV}
        folders = {"HOME": "home", "XDG_DATA_HOME": "home/.local/share",
                   "XDG_CONFIG_HOME": "home/.config", "XDG_CACHE_HOME": "home/.cache",
                   "XDG_STATE_HOME": "home/.local/state", "XDG_RUNTIME_DIR": "runtime",
                   "TMPDIR": "tmp"}
        for name, relative in folders.items():
            folder = self.root / relative
            folder.mkdir(parents=True, exist_ok=True)
            env[name] = str(folder)
        (self.root / "runtime").chmod(0o700)
        env["GDK_BACKEND"] = "x11"
        env["NO_AT_BRIDGE"] = "1"  # no accessibility bus in a private session
        return env

    def _start_x_server(self):
        read_end, write_end = os.pipe()
        try:
            xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24",
                 "-nolisten", "tcp", "-noreset"],
                env=self.env, pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
            self._children.append(xvfb)
            os.close(write_end)
            write_end = None
            number = b""
            with os.fdopen(read_end, "rb", buffering=0) as pipe:
                read_end = None
                while not number.endswith(b"\n"):
                    chunk = pipe.read(16)
                    if not chunk:
                        raise HarnessError("Xvfb ended before naming its display")
                    number += chunk
        finally:
            for fd in (read_end, write_end):
                if fd is not None:
                    os.close(fd)
        self.display = f":{int(number)}"
        self.env["DISPLAY"] = self.display
        self.x11 = X11(self.display, self.env)

    def _start_session_bus(self):
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                "--print-address=1"],
                               env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, start_new_session=True)
        self._children.append(bus)
        address = bus.stdout.readline().decode().strip()
        if not address:
            raise HarnessError("dbus-daemon printed no address")
        self.bus_address = address
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def _start_watcher(self):
        watcher = subprocess.Popen([sys.executable, str(HERE / "sni_watcher.py")],
                                   env=self.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, start_new_session=True)
        self._children.append(watcher)
        if watcher.stdout.readline().strip() != b"ready":
            raise HarnessError("the status-notifier watcher did not start")

    # The application

    def launch(self, argv, extra_env=None):
        env = dict(self.env, **(extra_env or {}))
        app = AppProcess([str(part) for part in argv], env, cwd=self.root)
        self._apps.append(app)
        return app

    def launch_app(self, extra_env=None):
        return self.launch([env_path("SCRIVAN_BINARY")], extra_env)

    def record_browser_launches(self):
        """Makes a recorder the default browser of the session; returns the file to which
        it appends every URL it is asked to open, one a line. Call it before launching."""
        record = self.root / "browser-launches.txt"
        recorder = self.root / "record-browser-launch"
        recorder.write_text(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{record}"\n')
        recorder.chmod(0o755)
        applications = pathlib.Path(self.env["XDG_DATA_HOME"]) / "applications"
        applications.mkdir(parents=True, exist_ok=True)
        (applications / "scrivan-test-browser.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Recording browser\nNoDisplay=true\n"
            f"Exec={recorder} %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\n")
        (pathlib.Path(self.env["XDG_CONFIG_HOME"]) / "mimeapps.list").write_text(
            "[Default Applications]\n"
            "x-scheme-handler/https=scrivan-test-browser.desktop\n"
            "x-scheme-handler/http=scrivan-test-browser.desktop\n")
        return record

    # The stand-in service

    def wait_report(self, timeout=30, since=0, **fields):
        """The first report (from index `since`) whose fields equal `fields`."""
        report = self.state.wait_report(
            lambda item: all(item.get(key) == value for key, value in fields.items()),
            timeout, since)
        if report is None:
            raise HarnessError(f"no report with {fields} within {timeout} s; reports:\n"
                               f"{self.state.reports()}")
        return report

    def wait_page_loaded(self, timeout=30, since=0, page="/"):
        return self.wait_report(timeout, since, kind="loaded", page=page)

    def queue(self, op, page="/", **action):
        tag = action.pop("tag", None) or f"{op}-{next(_tags)}"
        self.state.queue_action(dict(action, op=op, tag=tag), page)
        return tag

    def invoke(self, cmd, args=None, timeout=20):
        """Has the main page invoke `cmd`; returns its report (ok, value or error)."""
        tag = self.queue("invoke", cmd=cmd, args=args if args is not None else {})
        return self.wait_report(timeout, kind="invoke-result", tag=tag)

    def requests_to(self, path):
        return [entry for entry in self.state.requests() if entry["path"] == path]

    # The session bus

    @property
    def bus(self):
        if self._bus is None:
            self._bus = dbus.bus.BusConnection(self.bus_address)
        return self._bus

    def tray_items(self):
        watcher = self.bus.get_object(WATCHER_NAME, WATCHER_PATH, introspect=False)
        items = dbus.Interface(watcher, dbus.PROPERTIES_IFACE).Get(
            WATCHER_NAME, "RegisteredStatusNotifierItems")
        return [str(item) for item in items]

    def wait_tray(self, item_id=TRAY_ID, timeout=30):
        """The registered tray item whose Id is `item_id`."""

        def find():
            for item in self.tray_items():
                bus_name, _, path = item.partition("/")
                tray = Tray(self.bus, bus_name, "/" + path)
                try:
                    if str(tray.prop("Id")) == item_id:
                        return tray
                except dbus.exceptions.DBusException:
                    continue
            return None

        return wait_for(find, timeout, 0.2, f"tray item {item_id!r}")

    # The window

    def wait_window(self, title="Scrivan", timeout=30, mapped=True):
        def find():
            for window in self.x11.windows_named(title):
                state = self.x11.window_info(window)["map_state"]
                if not mapped or state == "IsViewable":
                    return window
            return None

        return wait_for(find, timeout, 0.2, f"a window titled {title!r}")


_tags = itertools.count(1)


class SessionTestCase(unittest.TestCase):
    """Test case whose sessions and applications end with it, whatever the outcome; the
    application's standard error is printed at the end (CTest shows it on failure)."""

    @classmethod
    def open_class_session(cls, **session_args):
        session = DesktopSession(**session_args).__enter__()
        cls.addClassCleanup(session.close)
        return session

    def open_session(self, **session_args):
        session = DesktopSession(**session_args).__enter__()
        self.addCleanup(session.close)
        return session

    @staticmethod
    def dump_stderr(app, name="application"):
        lines = app.stderr_lines()
        print(f"--- {name} standard error ({len(lines)} lines) ---", file=sys.stderr)
        for line in lines:
            print(line, file=sys.stderr)

    @classmethod
    def start_class_app(cls, session):
        app = session.launch_app()
        cls.addClassCleanup(cls.dump_stderr, app)
        return app

    @classmethod
    def open_class_app(cls, timeout=60):
        """A session for the whole class (cls.session) with the application launched in it
        (cls.app); returns the service page's report once it has loaded."""
        cls.session = cls.open_class_session()
        cls.app = cls.start_class_app(cls.session)
        return cls.session.wait_page_loaded(timeout=timeout)

    def start_app(self, session):
        app = session.launch_app()
        self.addCleanup(self.dump_stderr, app)
        return app

    @contextlib.contextmanager
    def session_with_app(self, **session_args):
        """A session of its own with the application launched in it, both ended on exit."""
        with DesktopSession(**session_args) as session:
            app = session.launch_app()
            try:
                yield session, app
            finally:
                self.dump_stderr(app)
