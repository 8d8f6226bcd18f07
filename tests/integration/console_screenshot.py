#!/usr/bin/python3
"""Takes the README's screenshot of the stand-in page's console: the real application window
under a private X server, after a few of the console's buttons were pressed.

    SCRIVAN_BINARY=... SCRIVAN_STANDIN_CERT=... SCRIVAN_STANDIN_KEY=... \\
        /usr/bin/python3 tests/integration/console_screenshot.py docs/console.png
"""

import subprocess
import sys
import time

import harness

BUTTONS = ["letterReady", "trayCount", "loginState", "encryption", "listDrops", "sqlCreate",
           "sqlInsert", "sqlSelect"]


def main(target):
    with harness.DesktopSession() as session:
        app = session.launch_app()
        try:
            session.wait_page_loaded(timeout=60)
            window = session.wait_window("Scrivan")
            for button in BUTTONS:
                tag = session.queue("script", source=(
                    f"document.querySelector('[data-run={button}]').click();"
                    "await new Promise((done) => setTimeout(done, 300));"))
                session.wait_report(kind="script-result", tag=tag)
            time.sleep(1)
            subprocess.run(["import", "-window", str(window), target], env=session.env,
                           check=True)
        finally:
            app.stop()


if __name__ == "__main__":
    main(sys.argv[1])
