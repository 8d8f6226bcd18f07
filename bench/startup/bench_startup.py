#!/usr/bin/python3
"""Start-up time, memory and page round trip of the application, each beside a minimal
WebKitGTK window doing the same, measured in one private desktop session.

- start-up: from spawning the process to the stand-in's receipt of the request for the root
  page (the load issued), and to the root page's report that it loaded;
- memory: proportional set size (PSS) of the UI process, and summed over it and all its
  descendants (the WebKit processes), with both programs running side by side once both
  pages have loaded and settled, the two sampled at the same moment;
- round trip: the page awaits N invokes one after the other (a command neither program
  knows, so both answer with the same rejection) and reports the mean.

Each program is launched fresh for every run, the two in alternating order; the medians
over the runs are printed with the median of the per-run ratios application / minimal.
"""

import argparse
import os
import pathlib
import re
import statistics
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "integration"))

import harness  # noqa: E402

ROUND_TRIP_COMMAND = "bench_round_trip"
SETTLE_SECONDS = 2.0


def pss_kib(pid):
    """Proportional set size of one process in KiB, 0 once it has gone."""
    try:
        rollup = pathlib.Path(f"/proc/{pid}/smaps_rollup").read_text()
    except OSError:
        return 0
    match = re.search(r"^Pss:\s+(\d+) kB", rollup, re.MULTILINE)
    return int(match.group(1)) if match else 0


def memory_sample(pid):
    """PSS of the UI process and of its whole process tree, in MiB."""
    return {"ui_pss_mib": pss_kib(pid) / 1024.0,
            "tree_pss_mib": sum(pss_kib(member) for member in harness.process_tree(pid)) / 1024.0}


def load_issued(session, app):
    """When the stand-in received the program's first request for the root page."""
    def first_request():
        later = [entry["t"] for entry in session.requests_to("/") if entry["t"] >= app.started]
        return min(later) if later else None
    return harness.wait_for(first_request, timeout=60, what="the request for the root page")


def measure_once(session, argv, invokes):
    since = len(session.state.reports())
    app = session.launch(argv)
    try:
        issued = load_issued(session, app)
        loaded = session.wait_page_loaded(timeout=60, since=since)
        issued_ms = (issued - app.started) * 1000.0
        startup_ms = (loaded["t"] - app.started) * 1000.0
        time.sleep(SETTLE_SECONDS)
        tag = session.queue("bench", cmd=ROUND_TRIP_COMMAND, n=invokes)
        result = session.wait_report(timeout=300, kind="bench-result", tag=tag)
    finally:
        app.stop()
    expected_error = f"Command {ROUND_TRIP_COMMAND} not found"
    if result["failures"] != invokes or result["lastError"] != expected_error:
        raise harness.HarnessError(f"{argv[0]} answered the round trip unexpectedly: {result}")
    return {"issued_ms": issued_ms, "startup_ms": startup_ms,
            "round_trip_us": result["mean_ms"] * 1000.0}


def measure_memory_side_by_side(session, programs, order):
    """Both programs running at once, both pages loaded and settled, sampled together."""
    since = len(session.state.reports())
    apps = {}
    try:
        for name in order:
            apps[name] = session.launch(programs[name])
        harness.wait_for(
            lambda: len([report for report in session.state.reports()[since:]
                         if report.get("kind") == "loaded" and report.get("page") == "/"]) >= 2,
            timeout=60, what="both root pages loaded")
        time.sleep(SETTLE_SECONDS)
        return {name: memory_sample(app.pid) for name, app in apps.items()}
    finally:
        for app in apps.values():
            app.stop()


def run(programs, runs, invokes):
    samples = {name: [] for name in programs}
    with harness.DesktopSession() as session:
        for index in range(runs):
            order = list(programs) if index % 2 == 0 else list(reversed(programs))
            measured = {name: measure_once(session, programs[name], invokes) for name in order}
            memory = measure_memory_side_by_side(session, programs, order)
            for name in programs:
                samples[name].append(dict(measured[name], **memory[name]))
    return samples


def print_table(samples, runs, invokes):
    rows = [("start-up to load issued", "issued_ms", "ms"),
            ("start-up to loaded page", "startup_ms", "ms"),
            ("PSS, UI process", "ui_pss_mib", "MiB"),
            ("PSS, all processes", "tree_pss_mib", "MiB"),
            (f"page round trip (mean of {invokes})", "round_trip_us", "us")]
    app_runs, minimal_runs = samples["application"], samples["minimal"]
    print(f"median of {runs} runs each; ratio: median of the per-run ratios")
    print(f"{'':36}{'application':>14}{'minimal':>14}{'ratio':>8}")
    for title, metric, unit in rows:
        app = statistics.median(run[metric] for run in app_runs)
        minimal = statistics.median(run[metric] for run in minimal_runs)
        ratio = statistics.median(a[metric] / m[metric] if m[metric] else float("inf")
                                  for a, m in zip(app_runs, minimal_runs))
        print(f"{title:36}{app:>10.1f} {unit:<3}{minimal:>10.1f} {unit:<3}{ratio:>8.2f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app", default=os.environ.get("SCRIVAN_BINARY"),
                        help="the application binary (default: $SCRIVAN_BINARY)")
    parser.add_argument("--minimal", required=True, help="the minimal_webview binary")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--invokes", type=int, default=1000)
    args = parser.parse_args()
    if not args.app:
        parser.error("no application binary: give --app or set SCRIVAN_BINARY")
    port = os.environ.get("SCRIVAN_STANDIN_PORT", "47443")
    programs = {
        "application": [args.app],
        "minimal": [args.minimal, f"https://{harness.SERVICE_HOST}:{port}/",
                    "--trust-cert", harness.env_path("SCRIVAN_STANDIN_CERT"),
                    "--trust-host", harness.SERVICE_HOST],
    }
    print_table(run(programs, args.runs, args.invokes), args.runs, args.invokes)
    return 0


if __name__ == "__main__":
    sys.exit(main())
