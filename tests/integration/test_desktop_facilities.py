#!/usr/bin/python3
"""The desktop facility commands from the service page, through the real bridge: window
queries against the X server's own answers, a tray icon and a menu made by the page, a
notification, a message dialog and an open dialog answered with synthetic keys, links opened
in a stand-in handler, and bad input that leaves the application running."""

import json
import pathlib
import subprocess
import time
import unittest

import harness

LINK_REFUSAL = ("Scoped command argument at position 0 was found, but failed regex validation "
                "^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+")


class DesktopFacilitiesTest(harness.SessionTestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = cls.open_class_session()
        cls.browser_record = cls.session.record_browser_launches()
        cls.app = cls.start_class_app(cls.session)
        cls.session.wait_page_loaded(timeout=60)
        cls.window = cls.session.wait_window("Scrivan")

    def invoke_ok(self, cmd, args=None):
        outcome = self.session.invoke(cmd, args or {})
        self.assertTrue(outcome["ok"], outcome)
        return outcome["value"]

    def script(self, source, timeout=30):
        tag = self.session.queue("script", source=source)
        return self.session.wait_report(timeout, kind="script-result", tag=tag)

    def channel_messages(self, tag):
        return [report["delivered"] for report in self.session.state.reports()
                if report.get("kind") == "channel-message" and report.get("tag") == tag]

    def with_channel(self, cmd, args, channel_key="handler"):
        tag = self.session.queue("channel", cmd=cmd, args=args, channelKey=channel_key)
        outcome = self.session.wait_report(kind="channel-result", tag=tag)
        self.assertTrue(outcome["ok"], outcome)
        return tag, outcome["value"]

    def focus_window(self):
        self.session.x11.type_keys(self.window)
        harness.wait_for(lambda: self.session.x11.focused_window() == self.window, 10,
                         what="the keyboard focus on the main window")

    def test_window_queries_match_what_the_x_server_reports(self):
        x, y, width, height = self.session.x11.window_geometry(self.window)
        self.assertEqual(self.invoke_ok("plugin:window|inner_size", {"label": "main"}),
                         {"width": width, "height": height})
        self.assertEqual(self.invoke_ok("plugin:window|inner_position"), {"x": x, "y": y})
        # No window manager: the window has no frame of its own.
        self.assertEqual(self.invoke_ok("plugin:window|outer_size"),
                         {"width": width, "height": height})
        self.assertEqual(self.invoke_ok("plugin:window|scale_factor"), 1)
        self.assertEqual(self.invoke_ok("plugin:window|title"), "Scrivan")
        self.assertEqual(self.invoke_ok("plugin:window|theme"), "light")
        self.assertIs(self.invoke_ok("plugin:window|is_visible"), True)
        self.assertEqual(self.invoke_ok("plugin:window|get_all_windows"), ["main"])
        monitors = self.invoke_ok("plugin:window|available_monitors")
        self.assertEqual(len(monitors), 1, monitors)
        self.assertEqual((monitors[0]["size"], monitors[0]["position"], monitors[0]["scaleFactor"]),
                         ({"width": 1920, "height": 1080}, {"x": 0, "y": 0}, 1))
        self.assertIn("workArea", monitors[0])
        self.assertEqual(self.invoke_ok("plugin:window|primary_monitor"), monitors[0])
        self.assertEqual(self.invoke_ok("plugin:window|current_monitor"), monitors[0])
        self.assertEqual(self.invoke_ok("plugin:window|monitor_from_point", {"x": 5000, "y": 5}),
                         None)
        view_size = self.invoke_ok("plugin:webview|webview_size")
        view_position = self.invoke_ok("plugin:webview|webview_position")
        # The web view fills the window below the menu bar.
        self.assertEqual(view_size["width"], width)
        self.assertEqual(view_position["y"] + view_size["height"], height)
        subprocess.run(["xdotool", "mousemove", str(x + 40), str(y + 50)], env=self.session.env,
                       check=True)
        cursor = self.invoke_ok("plugin:window|cursor_position")
        self.assertEqual((cursor["x"], cursor["y"]), (x + 40, y + 50))

    def test_a_tray_icon_made_by_the_page_reads_back_over_dbus(self):
        item_tag, item = self.with_channel(
            "plugin:menu|new", {"kind": "MenuItem", "options": {"id": "show", "text": "Show letters"}})
        menu = self.invoke_ok("plugin:menu|new",
                              {"kind": "Menu", "options": {"items": [[item[0], "MenuItem"]]}})
        image = self.invoke_ok("plugin:image|new",
                               {"rgba": [40, 90, 200, 255] * 16 * 16, "width": 16, "height": 16})
        tray = self.invoke_ok("plugin:tray|new", {"options": {
            "id": "page-tray", "icon": image, "title": "7", "tooltip": "Letters",
            "menu": [menu[0], "Menu"]}})
        self.assertEqual(tray[1], "page-tray")
        shown = self.session.wait_tray("page-tray")
        harness.wait_for(lambda: shown.label() == "7", 10, what="the page tray's label")
        self.assertEqual([label for _, label, _ in shown.menu_entries()], ["Show letters"])
        shown.click("Show letters")
        harness.wait_for(lambda: self.channel_messages(item_tag), 20,
                         what="the tray entry's choice on the page")
        self.assertEqual(self.channel_messages(item_tag)[0]["message"], "show")
        self.invoke_ok("plugin:tray|set_title", {"rid": tray[0], "title": "8"})
        harness.wait_for(lambda: shown.label() == "8", 10, what="the changed label")
        self.assertIsNone(self.invoke_ok("plugin:tray|remove_by_id", {"id": "page-tray"}))

    def test_a_popup_menu_entry_chosen_with_the_keyboard_reaches_the_page(self):
        item_tag, item = self.with_channel(
            "plugin:menu|new", {"kind": "MenuItem", "options": {"id": "pick", "text": "Pick me"}})
        menu = self.invoke_ok("plugin:menu|new",
                              {"kind": "Menu", "options": {"items": [[item[0], "MenuItem"]]}})
        self.focus_window()
        x, y, _, _ = self.session.x11.window_geometry(self.window)
        subprocess.run(["xdotool", "mousemove", str(x + 200), str(y + 200)],
                       env=self.session.env, check=True)
        self.assertIsNone(self.invoke_ok("plugin:menu|popup",
                                         {"rid": menu[0], "kind": "Menu", "window": None}))
        time.sleep(1)
        for key in ("Down", "Return"):
            subprocess.run(["xdotool", "key", key], env=self.session.env, check=True)
            time.sleep(0.3)
        harness.wait_for(lambda: self.channel_messages(item_tag), 20,
                         what="the menu entry's choice on the page")
        self.assertEqual(self.channel_messages(item_tag)[0],
                         {"message": "pick", "index": 0, "id": 0})

    def shown_notifications(self):
        run = lambda *argv: subprocess.run(["dunstctl", *argv], env=self.session.env,
                                           check=True, capture_output=True, text=True).stdout
        run("close-all")
        history = json.loads(run("history"))
        return [(entry["summary"]["data"], entry["body"]["data"])
                for group in history.get("data", []) for entry in group]

    def test_notifications_from_the_command_and_from_the_page_object(self):
        self.assertIsNone(self.invoke_ok("plugin:notification|notify", {
            "options": {"title": "Page note", "body": "From the command"}}))
        self.assertIs(self.invoke_ok("plugin:notification|is_permission_granted"), True)
        self.assertEqual(self.invoke_ok("plugin:notification|request_permission"), "granted")
        outcome = self.script("const asked = await Notification.requestPermission();"
                              "new Notification('Object note', {body: 'Through the page'});"
                              "return [asked, Notification.permission];")
        self.assertEqual(outcome.get("value"), ["granted", "granted"], outcome)
        harness.wait_for(lambda: ("Object note", "Through the page") in self.shown_notifications(),
                         30, what="the page object's notification")
        self.assertIn(("Page note", "From the command"), self.shown_notifications())

    def test_a_message_dialog_answered_with_the_keyboard(self):
        tag = self.session.queue("invoke", cmd="plugin:dialog|message", args={
            "message": "Keep this letter?", "title": "Question", "buttons": "YesNo"})
        dialog = self.session.wait_window("Question")
        self.session.x11.type_keys(dialog, "Return")
        outcome = self.session.wait_report(kind="invoke-result", tag=tag)
        self.assertEqual((outcome["ok"], outcome["value"]), (True, "Yes"), outcome)
        tag = self.session.queue("invoke", cmd="plugin:dialog|message", args={
            "message": "Really?", "title": "Second question", "buttons": "OkCancel"})
        dialog = self.session.wait_window("Second question")
        self.session.x11.type_keys(dialog, "Escape")
        outcome = self.session.wait_report(kind="invoke-result", tag=tag)
        self.assertEqual((outcome["ok"], outcome["value"]), (True, "Cancel"), outcome)

    def test_a_file_picked_in_the_open_dialog_is_readable_by_the_page(self):
        picked = pathlib.Path(self.session.env["HOME"]) / "letter-draft.txt"
        picked.write_text("Dear reader")
        source = f"return await window.__SCRIVAN_INTERNALS__.invoke('plugin:fs|read_file', {{path: {json.dumps(str(picked))}}});"
        refused = self.script(source)
        self.assertFalse(refused["ok"], refused)
        tag = self.session.queue("invoke", cmd="plugin:dialog|open", args={
            "options": {"title": "Pick a draft", "defaultPath": str(picked),
                        "filters": [{"name": "Text", "extensions": ["txt"]}]}})
        dialog = self.session.wait_window("Pick a draft")
        time.sleep(1)  # the chooser selects the proposed file once its folder has loaded
        self.session.x11.type_keys(dialog, "alt+o")
        outcome = self.session.wait_report(kind="invoke-result", tag=tag)
        self.assertEqual((outcome["ok"], outcome["value"]), (True, str(picked)), outcome)
        read = self.script(
            source.replace("return await", "const bytes = await") +
            "const view = bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : Uint8Array.from(bytes);"
            "return new TextDecoder().decode(view);")
        self.assertEqual((read["ok"], read.get("value")), (True, "Dear reader"), read)

    def test_links_open_in_the_default_handler_and_others_are_refused(self):
        self.assertIsNone(self.invoke_ok("plugin:shell|open",
                                         {"path": "https://example.com/letters?id=7"}))
        harness.wait_for(lambda: self.browser_record.exists()
                         and "https://example.com/letters?id=7" in self.browser_record.read_text(),
                         15, what="the link in the stand-in handler")
        for link in ("file:///etc/passwd", "javascript:alert(1)", "/usr/bin/xterm", "xterm"):
            with self.subTest(link=link):
                outcome = self.session.invoke("plugin:shell|open", {"path": link})
                self.assertEqual((outcome["ok"], outcome["error"]), (False, LINK_REFUSAL))
        self.assertEqual(self.browser_record.read_text().splitlines(),
                         ["https://example.com/letters?id=7"])

    def test_bad_input_is_rejected_and_the_application_keeps_running(self):
        cases = [
            ("plugin:window|inner_size", {"label": 5},
             "invalid args `label` for command `inner_size`: invalid type: "
             "integer `5`, expected a string"),
            ("plugin:window|title", {"label": "nowhere"}, "window not found"),
            ("plugin:menu|popup", {"rid": 999999, "kind": "Menu"},
             "The resource id 999999 is invalid."),
            ("plugin:menu|new", {"kind": "Window"},
             "invalid args `kind` for command `new`: unknown variant `Window`, "
             "expected one of `Menu`, `MenuItem`, `Predefined`, `Submenu`, `Check`, `Icon`"),
            ("plugin:image|from_bytes", {"bytes": [1, 2, 3]},
             "unsupported image format: expected PNG or ICO data"),
            ("plugin:tray|remove_by_id", {"id": "none"},
             "Can't find a tray associated with this id: none"),
            ("plugin:dialog|message", {"message": 1},
             "invalid args `message` for command `message`: invalid type: "
             "integer `1`, expected a string"),
            ("plugin:notification|notify", {"options": []},
             "invalid args `options` for command `notify`: invalid type: "
             "sequence, expected a map"),
            ("plugin:dialog|confirm", {"message": "x"},
             "Command plugin:dialog|confirm not allowed by ACL"),
        ]
        for cmd, args, error in cases:
            with self.subTest(cmd=cmd, args=args):
                outcome = self.session.invoke(cmd, args)
                self.assertEqual((outcome["ok"], outcome.get("error")), (False, error))
        self.assertTrue(self.app.running())
        self.assertEqual(self.invoke_ok("plugin:app|name"), "Scrivan")


if __name__ == "__main__":
    unittest.main(verbosity=2)
