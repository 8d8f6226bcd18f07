#!/usr/bin/python3
"""Page-call round trips of the application's bridge beside a bare WebKit script message with
reply, on the same page in the same run.

A: `invoke("plugin:event|emit", {event})` through the bridge (key check, parse, command check,
event facility, answer through the reply). B: the same handler's bare message with reply (a
hello, which the application answers at once without any of that). The page alternates A and B
in every repetition: `--n` sequential round trips of each, every one timed, and `--inflight` of
each started at once, timed until all have answered. The page's clock ticks in milliseconds, so
sequential round trips are timed in blocks of 20 and each block counts as 20 equal samples. Printed: the sequential median and p99 and
the in-flight time of each side (medians over repetitions), and the median of the per-repetition
ratios A / B.
"""

import argparse
import os
import pathlib
import statistics
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "integration"))

import harness  # noqa: E402

SETTLE_SECONDS = 2.0


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def chunks(values, count):
    size = len(values) // count
    return [values[i * size:(i + 1) * size] for i in range(count)]


def measure(reps, n, inflight):
    with harness.DesktopSession() as session:
        app = session.launch_app()
        try:
            session.wait_page_loaded(timeout=60)
            time.sleep(SETTLE_SECONDS)
            tag = session.queue("round-trips", cmd="plugin:event|emit",
                                args={"event": "bench-round-trip"}, n=n, inflight=inflight,
                                reps=reps)
            return session.wait_report(timeout=600, kind="round-trips-result", tag=tag)
        finally:
            app.stop()


def print_table(result, reps, n, inflight):
    rows = []
    for name, pick in (("sequential median", lambda run: statistics.median(run)),
                       ("sequential p99", lambda run: percentile(run, 0.99))):
        per_rep = {side: [pick(run) * 1000.0 for run in chunks(result["sequential"][side], reps)]
                   for side in ("invoke", "bare")}
        rows.append((f"{name} ({n} calls)", per_rep, "us"))
    rows.append((f"{inflight} in flight", {side: result["inflight"][side]
                                          for side in ("invoke", "bare")}, "ms"))
    print(f"median of {reps} repetitions, A and B alternated; ratio: median of the per-repetition "
          "ratios A / B")
    print(f"{'':32}{'A: invoke':>14}{'B: bare reply':>16}{'ratio':>8}")
    for title, per_rep, unit in rows:
        a = statistics.median(per_rep["invoke"])
        b = statistics.median(per_rep["bare"])
        ratio = statistics.median(x / y if y else float("inf")
                                  for x, y in zip(per_rep["invoke"], per_rep["bare"]))
        print(f"{title:32}{a:>10.1f} {unit:<3}{b:>12.1f} {unit:<3}{ratio:>8.2f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--reps", type=int, default=5)
    parser.add_argument("--n", type=int, default=1000)
    parser.add_argument("--inflight", type=int, default=10000)
    args = parser.parse_args()
    if not os.environ.get("SCRIVAN_BINARY"):
        parser.error("set SCRIVAN_BINARY to the application binary")
    print_table(measure(args.reps, args.n, args.inflight), args.reps, args.n, args.inflight)
    return 0


if __name__ == "__main__":
    sys.exit(main())
