#!/usr/bin/python3
"""The test tooling itself: the stand-in service's switchable answers and the session's
status-notifier watcher, checked without the application."""

import http.client
import json
import socket
import ssl
import unittest

import dbus

import harness


class StandinServiceTest(harness.SessionTestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = cls.open_class_session()
        cls.tls = ssl.create_default_context(cafile=cls.session.cert)

    def request(self, method, path, body=None, timeout=10):
        connection = http.client.HTTPSConnection(harness.SERVICE_HOST, self.session.port,
                                                 timeout=timeout, context=self.tls)
        try:
            headers = {"Content-Type": "application/json"} if body is not None else {}
            connection.request(method, path, body=body, headers=headers)
            answer = connection.getresponse()
            return answer.status, answer.getheader("Location"), answer.read()
        finally:
            connection.close()

    def test_health_answers_as_switched(self):
        cases = [("up", 200, None), ("down", 503, None), ("redirect", 301, "/api/moved-away")]
        for mode, status, location in cases:
            with self.subTest(mode=mode):
                self.assertEqual(self.request("GET", f"/__control/health?mode={mode}")[0], 200)
                answer = self.request("GET", "/api/health")
                self.assertEqual(answer[:2], (status, location))
        self.assertEqual(self.request("GET", "/api/moved-away")[0], 404)
        self.request("GET", "/__control/health?mode=hang")
        with self.assertRaises((socket.timeout, TimeoutError)):
            self.request("GET", "/api/health", timeout=2)
        self.assertEqual(self.request("GET", "/__control/health?mode=sideways")[0], 400)
        self.request("GET", "/__control/health?mode=up")

    def test_root_page_can_be_dropped_and_restored(self):
        status, _, body = self.request("GET", "/")
        self.assertEqual(status, 200)
        self.assertIn(b'<script src="/agent.js"></script>', body)
        self.request("GET", "/__control/root?mode=down")
        with self.assertRaises((http.client.RemoteDisconnected, ConnectionError)):
            self.request("GET", "/")
        self.request("GET", "/__control/root?mode=up")
        self.assertEqual(self.request("GET", "/")[0], 200)

    def test_pages_of_the_service(self):
        for path in ("/contact", "/second", "/frame", "/agent.js"):
            with self.subTest(path=path):
                self.assertEqual(self.request("GET", path)[0], 200)
        self.assertEqual(self.request("GET", "/nowhere")[0], 404)

    def test_reports_and_actions_travel_in_order(self):
        for n in range(3):
            self.assertEqual(self.request("POST", "/api/report",
                                          json.dumps({"kind": "probe", "n": n}))[0], 204)
        status, _, body = self.request("GET", "/__control/reports")
        probes = [report["n"] for report in json.loads(body) if report["kind"] == "probe"]
        self.assertEqual((status, probes), (200, [0, 1, 2]))
        self.assertEqual(self.request("POST", "/api/report", "[1]")[0], 400)

        actions = [{"op": "invoke", "cmd": "a"}, {"op": "raw", "message": {}}]
        for action in actions:
            self.assertEqual(self.request("POST", "/__control/action?page=/x",
                                          json.dumps(action))[0], 204)
        for action in actions:
            status, _, body = self.request("GET", "/__control/next-action?page=/x")
            self.assertEqual((status, json.loads(body)), (200, action))
        self.assertEqual(self.request("GET", "/__control/next-action?page=/x")[0], 204)

    def test_requests_are_logged_without_control_traffic(self):
        self.request("GET", "/contact")
        status, _, body = self.request("GET", "/__control/requests")
        paths = [entry["path"] for entry in json.loads(body)]
        self.assertEqual(status, 200)
        self.assertIn("/contact", paths)
        self.assertFalse([path for path in paths if path.startswith("/__control/")])


class WatcherTest(harness.SessionTestCase):
    def test_registered_item_is_listed_with_its_bus_name(self):
        session = self.open_session()
        bus = dbus.bus.BusConnection(session.bus_address)
        watcher = bus.get_object(harness.WATCHER_NAME, harness.WATCHER_PATH)
        dbus.Interface(watcher, harness.WATCHER_NAME).RegisterStatusNotifierItem(
            "/org/example/Item")
        self.assertEqual(session.tray_items(), [f"{bus.get_unique_name()}/org/example/Item"])
        host = dbus.Interface(watcher, dbus.PROPERTIES_IFACE).Get(
            harness.WATCHER_NAME, "IsStatusNotifierHostRegistered")
        self.assertTrue(host)
        bus.close()
        harness.wait_for(lambda: session.tray_items() == [], 10,
                         what="the item dropped when its owner left the bus")


if __name__ == "__main__":
    unittest.main(verbosity=2)
