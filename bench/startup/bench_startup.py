#!/usr/bin/python3
"""Start-up time, resident memory and page round trip of the application, each beside a
minimal WebKitGTK window doing the same, measured in one private desktop session.

- start-up: from spawning the process to the stand-in root page's report that it loaded;
- memory: VmRSS of the process and all its descendants (the WebKit processes), sampled
  once the page has loaded and settled;
- round trip: the page awaits N invokes one after the other (a command neither program
  knows, so both answer with the same rejection) and reports the mean.

Each program is launched fresh for every run, the two in alternating order; the medians
over the runs are printed with the ratios application / minimal.
"""

import argparse
import os
import pathlib
import statistics
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "integration"))

import harness  # noqa: E402

ROUND_TRIP_COMMAND = "bench_round_trip"
SETTLE_SECONDS = 2.0


def measure_once(session, argv, invokes):
    since = len(session.state.reports())
    app = session.launch(argv)
    try:
        loaded = session.wait_page_loaded(timeout=60, since=since)
        startup_ms = (loaded["t"] - app.started) * 1000.0
        time.sleep(SETTLE_SECONDS)
        memory_kib = harness.tree_resident_kib(app.pid)
        tag = session.queue("bench", cmd=ROUND_TRIP_COMMAND, n=invokes)
        result = session.wait_report(timeout=300, kind="bench-result", tag=tag)
    finally:
        app.stop()
    expected_error = f"Command {ROUND_TRIP_COMMAND} not found"
    if result["failures"] != invokes or result["lastError"] != expected_error:
        raise harness.HarnessError(f"{argv[0]} answered the round trip unexpectedly: {result}")
    return {"startup_ms": startup_ms, "memory_mib": memory_kib / 1024.0,
            "round_trip_us": result["mean_ms"] * 1000.0}


def run(programs, runs, invokes):
    samples = {name: [] for name in programs}
    with harness.DesktopSession() as session:
        for index in range(runs):
            order = list(programs) if index % 2 == 0 else list(reversed(programs))
            for name in order:
                samples[name].append(measure_once(session, programs[name], invokes))
    return {name: {metric: statistics.median(sample[metric] for sample in runs_of)
                   for metric in runs_of[0]}
            for name, runs_of in samples.items()}


def print_table(medians, runs, invokes):
    rows = [("start-up to loaded page", "startup_ms", "ms"),
            ("resident memory (process tree)", "memory_mib", "MiB"),
            (f"page round trip (mean of {invokes})", "round_trip_us", "us")]
    print(f"median of {runs} runs each")
    print(f"{'':34}{'application':>14}{'minimal':>14}{'ratio':>8}")
    for title, metric, unit in rows:
        app, minimal = medians["application"][metric], medians["minimal"][metric]
        ratio = app / minimal if minimal else float("inf")
        print(f"{title:34}{app:>10.1f} {unit:<3}{minimal:>10.1f} {unit:<3}{ratio:>8.2f}")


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
