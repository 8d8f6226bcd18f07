#!/usr/bin/python3
"""The page's file and SQL facilities, each beside its baseline, in one private desktop
session with the application running against the stand-in service.

- read_file: the page reads a 50 MB staged drop (in its file scope) with plugin:fs|read_file,
  and fetches the same 50 MB from the stand-in service; the two alternate inside the page,
  their order swapped every round. Goal: read_file at least as fast (ratio <= 1).
- sql: the page runs 10,000 inserts with bound values (one call each) and one select of all
  rows through plugin:sql; the same statements run directly on SQLite from C++
  (bench_sql_direct) on a database of the same folder. The two alternate, order swapped
  every round. Goal: at most 1.5 times the direct time.

Medians over the rounds and the median of the per-round ratios are printed.
"""

import argparse
import hashlib
import pathlib
import statistics
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "integration"))

import harness  # noqa: E402
import standin_service  # noqa: E402

MEGABYTE = 1000 * 1000
DB = "sqlite:letters.db"


def stage_file(session, size):
    """A staged drop of `size` bytes in the page's file scope, kept from an earlier run."""
    app_data = pathlib.Path(session.env["XDG_DATA_HOME"]) / harness.application_identifier()
    staging = app_data / "dropped-audio"
    staging.mkdir(parents=True)
    staged = staging / "drop-1-0.wav"
    staged.write_bytes(standin_service.pattern_bytes(size))
    (app_data / "page-file-scope").write_bytes(str(staged).encode() + b"\0")
    return staged


def read_file_rounds(session, staged, size, rounds):
    tag = session.queue("bytes-bench", cmd="plugin:fs|read_file", args={"path": str(staged)},
                        url=f"/bytes?size={size}", n=rounds)
    result = session.wait_report(timeout=1800, kind="bytes-bench-result", tag=tag)
    expected = hashlib.sha256(standin_service.pattern_bytes(size)).hexdigest()
    if result["invoke_sha256"] != expected or result["fetch_sha256"] != expected:
        raise harness.HarnessError(f"the bytes differ: {result}")
    return result["invoke_ms"], result["fetch_ms"]


def page_sql_once(session, inserts):
    tag = session.queue("sql-bench", db=DB, n=inserts, repetitions=1)
    result = session.wait_report(timeout=1800, kind="sql-bench-result", tag=tag)
    if result["rows"] != inserts:
        raise harness.HarnessError(f"the page's select saw {result['rows']} rows")
    return result["runs_ms"][0]


def direct_sql_once(direct, database, inserts):
    out = subprocess.run([direct, str(database), str(inserts)], check=True,
                         capture_output=True, text=True).stdout.split()
    return float(out[0])


def sql_rounds(session, direct, inserts, rounds):
    database = pathlib.Path(session.env["XDG_CONFIG_HOME"]) / "bench-direct.db"
    page_ms, direct_ms = [], []
    for index in range(rounds):
        steps = [lambda: page_ms.append(page_sql_once(session, inserts)),
                 lambda: direct_ms.append(direct_sql_once(direct, database, inserts))]
        for step in steps if index % 2 == 0 else reversed(steps):
            step()
    return page_ms, direct_ms


def print_result(title, a_name, a, b_name, b, goal):
    ratios = [x / y for x, y in zip(a, b)]
    print(f"{title}: {len(a)} rounds")
    print(f"  {a_name:<24} median {statistics.median(a):10.1f} ms   {a}")
    print(f"  {b_name:<24} median {statistics.median(b):10.1f} ms   {b}")
    print(f"  median ratio {statistics.median(ratios):.2f} (goal {goal})")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--direct", required=True, help="the bench_sql_direct program")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--inserts", type=int, default=10000)
    parser.add_argument("--megabytes", type=int, default=50)
    options = parser.parse_args()
    with harness.DesktopSession() as session:
        size = options.megabytes * MEGABYTE
        staged = stage_file(session, size)
        app = session.launch_app()
        try:
            session.wait_page_loaded(timeout=60)
            invoke_ms, fetch_ms = read_file_rounds(session, staged, size, options.rounds)
            page_ms, direct_ms = sql_rounds(session, options.direct, options.inserts,
                                            options.rounds)
        except harness.HarnessError:
            print(app.stderr_text(), file=sys.stderr)
            raise
        finally:
            app.stop()
    print_result(f"read_file of {options.megabytes} MB", "plugin:fs|read_file", invoke_ms,
                 "fetch from the service", fetch_ms, "<= 1")
    print_result(f"{options.inserts} inserts and a select", "through the page", page_ms,
                 "SQLite directly", direct_ms, "<= 1.5")


if __name__ == "__main__":
    main()
