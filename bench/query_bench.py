#!/usr/bin/env python3
"""Times queries against Vesk's search.cgi and Xapian omega, both run as CGI
programs the way a web server runs them (one process per query).

    bench/query_bench.py --vesk OUTPUT_FOLDER [--omega-config FILE --omega-db NAME] \
        [--rounds N] KIND=QUERY ...

A QUERY is the visitor's text; KIND names it in the table. For each query
and engine it prints the median wall time of N runs and the largest peak
resident memory of one more run (GNU time), the median of a trivial process
(/bin/true) started the same way right after each of Vesk's runs (so that
both see the same machine load), and Vesk's ratios. The last line holds the
medians over all queries. Without --omega-config only Vesk is timed.
"""
import argparse
import os
import statistics
import subprocess
import time
import urllib.parse


def run(argv, env, cwd=None):
    """Wall milliseconds of one run of argv."""
    start = time.perf_counter()
    subprocess.run(argv, env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return (time.perf_counter() - start) * 1000


def peak_kib(argv, env, cwd=None):
    """Peak resident KiB of one run, from GNU time (a small parent, so the
    child's high-water mark is its own)."""
    out = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", "/dev/stdout"] + argv, env=env, cwd=cwd,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    return int(out.strip().splitlines()[-1])


TRIVIAL = ["/bin/true"]


def measure(argv, env, rounds, cwd=None, trivial_times=None):
    """Median wall milliseconds of rounds runs of argv and the peak KiB of
    one more. With a list as trivial_times, each run is followed by one of
    the trivial process, whose times are appended to it."""
    times = []
    for _ in range(rounds):
        times.append(run(argv, env, cwd))
        if trivial_times is not None:
            trivial_times.append(run(TRIVIAL, env, cwd))
    return statistics.median(times), peak_kib(argv, env, cwd)


def cgi_env(query_string, extra=None):
    env = {"GATEWAY_INTERFACE": "CGI/1.1", "REQUEST_METHOD": "GET", "QUERY_STRING": query_string,
           "SCRIPT_NAME": "/search.cgi", "PATH": "/usr/bin:/bin"}
    env.update(extra or {})
    return env


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vesk", required=True, help="the output folder holding search.cgi")
    parser.add_argument("--omega-config")
    parser.add_argument("--omega-db", default="default")
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("queries", nargs="+", help="KIND=QUERY")
    args = parser.parse_args()
    cgi = os.path.join(args.vesk, "search.cgi")
    omega = "/usr/lib/cgi-bin/omega/omega"
    trivial_times = []
    rows = []
    for item in args.queries:
        kind, _, query = item.partition("=")
        vesk_qs = "vesk_query=" + urllib.parse.quote_plus(query)
        omega_qs = "DB=%s&P=%s" % (args.omega_db, urllib.parse.quote_plus(query))
        if kind.startswith("all"):
            vesk_qs += "&vesk_and=1"
            omega_qs += "&DEFAULTOP=AND"
        vesk_ms, vesk_kib = measure([cgi], cgi_env(vesk_qs), args.rounds, cwd=args.vesk, trivial_times=trivial_times)
        if not args.omega_config:
            rows.append((kind, query, vesk_ms, None, vesk_kib, None))
            continue
        omega_ms, omega_kib = measure([omega], cgi_env(omega_qs, {"OMEGA_CONFIG_FILE": args.omega_config}),
                                      args.rounds)
        rows.append((kind, query, vesk_ms, omega_ms, vesk_kib, omega_kib))
    no_query_ms, no_query_kib = measure([cgi], cgi_env(""), args.rounds, cwd=args.vesk, trivial_times=trivial_times)
    trivial = statistics.median(trivial_times)
    if not args.omega_config:
        print("| query | Vesk ms | Vesk peak KiB |")
        print("|---|---|---|")
        for kind, query, vms, _, vk, _ in rows:
            print("| %s `%s` | %.2f | %d |" % (kind, query, vms, vk))
        print("| median | %.2f | %d |" % (statistics.median(r[2] for r in rows), max(r[4] for r in rows)))
        print()
        print("Trivial process (/bin/true): %.2f ms; Vesk without a query: %.2f ms, %d KiB" %
              (trivial, no_query_ms, no_query_kib))
        print("Goal peak memory under 10 MB: %.1f MiB" % (max(r[4] for r in rows) / 1024))
        return
    print("| query | Vesk ms | omega ms | Vesk/omega | Vesk peak KiB | omega peak KiB |")
    print("|---|---|---|---|---|---|")
    for kind, query, vms, oms, vk, ok in rows:
        print("| %s `%s` | %.2f | %.2f | %.2f | %d | %d |" % (kind, query, vms, oms, vms / oms, vk, ok))
    vmed = statistics.median(r[2] for r in rows)
    omed = statistics.median(r[3] for r in rows)
    print("| median | %.2f | %.2f | %.2f | %d | %d |" % (vmed, omed, vmed / omed, max(r[4] for r in rows),
                                                     max(r[5] for r in rows)))
    print()
    print("Trivial process (/bin/true): %.2f ms; Vesk without a query: %.2f ms, %d KiB" %
          (trivial, no_query_ms, no_query_kib))
    print("Goal median query <= 0.5x omega: %.2fx; <= 1.5x a trivial process: %.2fx" % (vmed / omed, vmed / trivial))
    slowest = max(rows, key=lambda r: r[2] / r[3])
    print("Goal no query kind slower than omega: slowest %s at %.2fx; peak memory under 10 MB: %.1f MiB" %
          (slowest[0], slowest[2] / slowest[3], max(r[4] for r in rows) / 1024))


if __name__ == "__main__":
    main()
