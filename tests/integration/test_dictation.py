#!/usr/bin/python3
"""Global dictation end to end: the dictation chord, a private PulseAudio whose default source
is a pipe fed with espeak-ng speech, whisper.cpp with a model whose transcript is known in
advance, and the text typed through XTEST into a focused window of another program."""

import json
import os
import pathlib
import queue
import shutil
import subprocess
import threading
import time
import unittest

import harness

PHRASE = os.environ["SCRIVAN_TEST_PHRASE"]
MODEL = pathlib.Path(os.environ["SCRIVAN_TEST_PHRASE_MODEL"])
IDENTIFIER = os.environ["SCRIVAN_IDENTIFIER"]
STATUS_EVENT = "global-dictation-status"
HERE = pathlib.Path(__file__).resolve().parent
CAPTURE_ERROR = ("Global dictation capture error: The requested device is no longer "
                 "available. For example, it has been unplugged.")


class VirtualMicrophone:
    """A private PulseAudio server whose default source reads 16-bit mono audio at 22,050 Hz
    from a fifo."""

    def __init__(self, session):
        self.session = session
        self.env = session.env
        self.fifo = session.root / "mic.fifo"
        self.server = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
             "-L", "module-native-protocol-unix", "-L", "module-null-sink",
             "-L", "module-always-sink"],
            env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)
        harness.wait_for(lambda: self.pactl("info", check=False).returncode == 0, 20,
                         what="the PulseAudio server")
        self.module = None
        self.plug_in()

    def pactl(self, *args, check=True):
        return subprocess.run(["pactl", *args], env=self.env, check=check,
                              capture_output=True, text=True)

    def plug_in(self):
        self.module = self.pactl(
            "load-module", "module-pipe-source", "source_name=fakemic", f"file={self.fifo}",
            "format=s16le", "rate=22050", "channels=1").stdout.strip()
        self.pactl("set-default-source", "fakemic")
        # The writer end stays open, so the source never sees the end of the stream.
        self.writer = os.open(self.fifo, os.O_RDWR)

    def unplug(self):
        self.pactl("unload-module", self.module)
        os.close(self.writer)
        self.module = None

    def recording_streams(self):
        return [line for line in self.pactl("list", "short", "source-outputs").stdout.splitlines()
                if line.strip()]

    def speak(self, text):
        """espeak-ng's speech, raw, into the fifo at its own pace."""
        wav = subprocess.run(["espeak-ng", "--stdout", text], check=True,
                             capture_output=True).stdout
        raw = wav[44:]
        chunk = 22050 * 2 // 10  # 100 ms
        for start in range(0, len(raw), chunk):
            os.write(self.writer, raw[start:start + chunk])
            time.sleep(0.1)

    def close(self):
        if self.module is not None:
            os.close(self.writer)
        harness.end_process_group(self.server)


class TextEntry:
    """The small program whose focused entry receives the typed text."""

    def __init__(self, session):
        self.session = session
        self.texts = queue.Queue()
        self.process = subprocess.Popen(
            ["/usr/bin/python3", str(HERE / "text_entry.py"), "Dictation target"],
            env=session.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL, text=True, start_new_session=True)
        if self.process.stdout.readline().strip() != "ready":
            raise harness.HarnessError("the text entry did not start")
        threading.Thread(target=self._read, daemon=True).start()
        self.window = session.wait_window("Dictation target")
        self.last = ""

    def _read(self):
        for line in self.process.stdout:
            self.texts.put(json.loads(line))

    def focus(self):
        subprocess.run(["xdotool", "windowfocus", "--sync", str(self.window)],
                       env=self.session.env, check=True, capture_output=True)

    def wait_text(self, expected, timeout=30):
        deadline = time.monotonic() + timeout
        while self.last != expected and time.monotonic() < deadline:
            try:
                self.last = self.texts.get(timeout=0.2)
            except queue.Empty:
                pass
        return self.last

    def close(self):
        harness.end_process_group(self.process)


def press_dictation_chord(session):
    subprocess.run(["xdotool", "key", "ctrl+shift+d"], env=session.env, check=True,
                   capture_output=True)


class DictationTest(harness.SessionTestCase):
    def setUp(self):
        self.session = self.open_session()
        models = pathlib.Path(self.session.env["XDG_DATA_HOME"]) / IDENTIFIER / "whisper-models"
        models.mkdir(parents=True)
        shutil.copyfile(MODEL, models / "ggml-base.bin")
        self.microphone = VirtualMicrophone(self.session)
        self.addCleanup(self.microphone.close)
        self.app = self.start_app(self.session)
        self.session.wait_page_loaded(timeout=60)
        self.tray = self.session.wait_tray()
        self.tag = self.session.queue("listen", event=STATUS_EVENT)
        self.assertTrue(self.session.wait_report(kind="listen-result", tag=self.tag)["ok"])
        enabled = self.session.invoke("global_dictation_set_enabled", {"enabled": True})
        self.assertEqual(enabled.get("value"), True, enabled)
        self.entry = TextEntry(self.session)
        self.addCleanup(self.entry.close)
        self.entry.focus()
        self.seen = 0

    def next_status(self, timeout=60):
        report = self.session.wait_report(timeout, since=self.seen, kind="event", tag=self.tag)
        self.seen = self.session.state.reports().index(report) + 1
        return report["delivered"]["payload"]

    def wait_label(self, label):
        harness.wait_for(lambda: self.tray.label() == label, 20,
                         what=f"the tray label {label!r}")

    def dictate(self, text, between=None):
        press_dictation_chord(self.session)
        self.assertEqual(self.next_status(), {"status": "listening"})
        self.wait_label("\u25CF")
        harness.wait_for(lambda: self.microphone.recording_streams(), 20,
                         what="the microphone recording")
        self.microphone.speak(text)
        if between:
            between()
        time.sleep(0.3)
        press_dictation_chord(self.session)
        self.assertEqual(self.next_status(), {"status": "transcribing"})
        self.wait_label("\u25CC")
        self.assertEqual(self.next_status(), {"status": "idle"})
        self.wait_label("")
        self.assertEqual(self.session.invoke("global_dictation_status").get("value"), "idle")

    def test_the_chord_records_transcribes_and_types_into_the_focused_window(self):
        self.dictate("Please send the letter to the clinic.")
        self.assertEqual(self.entry.wait_text(PHRASE), PHRASE)
        self.assertEqual(self.microphone.recording_streams(), [])
        failures = [line for line in self.app.stderr_lines()
                    if line.startswith("Global dictation")]
        self.assertEqual(failures, [])

    def test_a_lost_microphone_writes_one_line_and_the_next_press_still_types(self):
        def unplug():
            self.microphone.unplug()
            self.app.wait_stderr_line(CAPTURE_ERROR, 20)
            time.sleep(0.5)

        self.dictate("The patient is well.", between=unplug)
        self.assertEqual(self.entry.wait_text(PHRASE), PHRASE)
        self.assertEqual(self.app.stderr_lines().count(CAPTURE_ERROR), 1)


if __name__ == "__main__":
    unittest.main(verbosity=2)
