#!/usr/bin/python3
"""Closing the main window hides it; the process keeps running and the tray brings it back."""

import ctypes
import ctypes.util
import time
import unittest

import harness


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


def press_close_button(display_name, window):
    """Sends the window manager's close request (WM_DELETE_WINDOW), as a title-bar close
    button does; the session has no window manager of its own."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_Event)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(display_name.encode())
    if not display:
        raise harness.HarnessError(f"cannot open display {display_name}")
    try:
        event = _Event()
        event.client.type = 33  # ClientMessage
        event.client.window = window
        event.client.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.client.data[1] = 0  # CurrentTime
        if not x11.XSendEvent(display, window, 0, 0, ctypes.byref(event)):
            raise harness.HarnessError("the close request could not be sent")
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)


class WindowEventsTest(harness.SessionTestCase):
    def test_closing_hides_the_window_and_the_process_keeps_running(self):
        session = self.open_session()
        app = self.start_app(session)
        session.wait_page_loaded(timeout=60)
        tray = session.wait_tray()
        window = session.wait_window("Scrivan")
        # F10 opens the application menu; Right moves to File, whose second entry (past the
        # separator) is Close Window.
        ways = [("close button", lambda: press_close_button(session.display, window)),
                ("File menu", lambda: session.x11.type_keys(window, "F10", "Right", "Down",
                                                            "Down", "Return")),
                ("close button again", lambda: press_close_button(session.display, window))]
        for way, close in ways:
            with self.subTest(close=way):
                close()
                harness.wait_for(
                    lambda: session.x11.window_info(window)["map_state"] != "IsViewable", 10,
                    what="the window taken off the screen")
                time.sleep(2)  # a process that was going to end has ended by now
                self.assertTrue(app.running())
                # The same window, hidden, not a destroyed one.
                self.assertEqual(session.x11.windows_named("Scrivan"), [window])
                tray.click("Open Scrivan")
                harness.wait_for(
                    lambda: session.x11.window_info(window)["map_state"] == "IsViewable", 10,
                    what="the window shown again")
        outcome = session.invoke("set_tray_badge_count", {"count": 2})
        self.assertTrue(outcome["ok"], outcome)
        self.assertFalse(any(line.startswith("Window events unavailable")
                             for line in app.stderr_lines()))


if __name__ == "__main__":
    unittest.main(verbosity=2)
