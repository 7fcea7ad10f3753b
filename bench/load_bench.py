"""The load benchmark: quelt and its peers driven side by side by wrk with one request per connection,
interleaved round by round, medians of the rounds, with each server's processor time and context
switches per request; then each server's processor time while idle and while eleven connections are
held open. All traffic goes to 127.0.0.1.
"""

import re
import socket
import statistics
import subprocess
import time

import processes

CONCURRENCIES = (1, 10, 50)
UNITS = {"us": 1e-3, "ms": 1.0, "s": 1e3}


def parse_wrk(text):
    """Requests per second, p50 and p99 in milliseconds, requests and errors from wrk's report."""
    def number(pattern, default=0.0):
        found = re.search(pattern, text)
        return float(found.group(1)) if found else default

    def latency(percent):
        found = re.search(rf"^\s+{percent}%\s+([\d.]+)(us|ms|s)\s*$", text, re.MULTILINE)
        return float(found.group(1)) * UNITS[found.group(2)] if found else float("nan")

    socket_errors = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", text)
    errors = sum(int(n) for n in socket_errors.groups()) if socket_errors else 0
    errors += int(number(r"Non-2xx or 3xx responses: (\d+)"))
    return {"rps": number(r"Requests/sec:\s+([\d.]+)"), "p50": latency(50), "p99": latency(99),
            "requests": int(number(r"(\d+) requests in")), "errors": errors}


def run_wrk(port, connections, seconds):
    threads = min(connections, 4)
    report = subprocess.run(["wrk", "-t", str(threads), "-c", str(connections), "-d", f"{seconds}s", "--latency",
                             "--timeout", "5s", "-H", "Connection: close", f"http://127.0.0.1:{port}/"],
                            capture_output=True, text=True, timeout=seconds + 30)
    return parse_wrk(report.stdout)


def cpu_of(server):
    total = 0.0
    for pid in server.pids():
        try:
            total += processes.cpu_seconds(pid)
        except FileNotFoundError:
            pass
    return total


def peak_rss_kb(server):
    return sum(processes.status_field(pid, "VmHWM") for pid in server.pids())


def measure_rounds(servers, rounds, seconds, say):
    """Every server at every concurrency, once per round; the order of the servers turns each round."""
    results = {(server.name, c): [] for server in servers for c in CONCURRENCIES}
    for server in servers:
        run_wrk(server.port, 10, 1)  # warm-up: threads, pools and caches as in steady use
    for round_number in range(rounds):
        turn = servers[round_number % len(servers):] + servers[:round_number % len(servers)]
        for c in CONCURRENCIES:
            for server in turn:
                switches = processes.ContextSwitches(server.pids())
                before = cpu_of(server)
                result = run_wrk(server.port, c, seconds)
                result["cpu"] = cpu_of(server) - before
                result["switches"] = switches.count()
                results[(server.name, c)].append(result)
                per_request = (f"{result['switches'] / result['requests']:.2f}"
                               if result["switches"] is not None and result["requests"] else "-")
                say(f"  round {round_number + 1} c={c:<2} {server.name:<9} {result['rps']:>9.0f} req/s "
                    f"p50 {result['p50']:.3f} ms p99 {result['p99']:.3f} ms errors {result['errors']} "
                    f"switches/req {per_request}")
    return results


def summarise(runs):
    """Medians of the rounds; CPU time and context switches per request over all rounds together."""
    requests = sum(run["requests"] for run in runs)
    counted = all(run["switches"] is not None for run in runs)
    return {"rps": statistics.median(run["rps"] for run in runs),
            "p50": statistics.median(run["p50"] for run in runs),
            "p99": statistics.median(run["p99"] for run in runs),
            "errors": sum(run["errors"] for run in runs),
            "cpu_us": 1e6 * sum(run["cpu"] for run in runs) / requests if requests else float("nan"),
            "switches": sum(run["switches"] for run in runs) / requests if requests and counted else float("nan")}


def quiet_cpu(server, held, seconds):
    """Processor time (ms) and context switches of a server over a time, with `held` connections open
    that send nothing."""
    connections = [socket.create_connection(("127.0.0.1", server.port)) for _ in range(held)]
    try:
        time.sleep(0.3)  # the accepts and hand-offs of the held connections settle first
        before = [processes.thread_figures(pid) for pid in server.pids()]
        time.sleep(seconds)
        after = [processes.thread_figures(pid) for pid in server.pids()]
    finally:
        for connection in connections:
            connection.close()
    run_ns = sum(a[0] - b[0] for a, b in zip(after, before))
    switches = sum(a[1] - b[1] for a, b in zip(after, before))
    return run_ns / 1e6, switches


def report(servers, summary, quiet, say):
    names = [server.name for server in servers]
    block = lambda cells: "".join(f"{cell:>9}" for cell in cells) + "   "
    say("")
    say(f"{'':<14}" + "".join(f"{'c=' + str(c):>27}   " for c in CONCURRENCIES) + "errors")
    say(f"{'server':<14}" + block(["req/s", "p50 ms", "p99 ms"]) * len(CONCURRENCIES))
    for name in names:
        cells = "".join(block([f"{summary[(name, c)]['rps']:.0f}", f"{summary[(name, c)]['p50']:.3f}",
                               f"{summary[(name, c)]['p99']:.3f}"]) for c in CONCURRENCIES)
        say(f"{name:<14}{cells}{sum(summary[(name, c)]['errors'] for c in CONCURRENCIES):>6}")
    if "quelt" in names:
        for peer in (name for name in names if name != "quelt"):
            ratios = "".join(block([f"{summary[('quelt', c)]['rps'] / summary[(peer, c)]['rps']:.2f}x"
                                    if summary[(peer, c)]["rps"] else "-", "", ""]) for c in CONCURRENCIES)
            say(f"{'quelt/' + peer:<16}{ratios}")
    say("")
    say("CPU time per request (us, user+system, all processes of the server, from /proc):")
    for name in names:
        say(f"  {name:<12}" + "".join(f"c={c}: {summary[(name, c)]['cpu_us']:>7.1f}    " for c in CONCURRENCIES))
    say("Context switches per request (all threads of the server, from perf stat; nan without perf):")
    for name in names:
        say(f"  {name:<12}" + "".join(f"c={c}: {summary[(name, c)]['switches']:>7.2f}    " for c in CONCURRENCIES))
    say("Peak RSS (MB): " + "   ".join(f"{server.name} {peak_rss_kb(server) / 1024:.1f}" for server in servers))
    say("")
    say(f"Processor time over 3 s: {'idle':>24}   {'eleven connections held':>28}")
    for name in names:
        idle, held = quiet[name]
        say(f"  {name:<12}{idle[0]:>23.2f} ms {idle[1]:>5} switches {held[0]:>10.2f} ms {held[1]:>5} switches")


def targets(summary, quiet):
    """The targets quelt is held to, each as (text, met)."""
    q = lambda c: summary[("quelt", c)]
    handoff = summary[("C handoff", 50)]
    return [
        ("c=50: quelt >= 1.0x nginx", q(50)["rps"] >= 1.0 * summary[("nginx", 50)]["rps"]),
        ("c=50: quelt >= 0.6x C reference", q(50)["rps"] >= 0.6 * summary[("C ref", 50)]["rps"]),
        ("c=50: quelt >= 0.9x C hand-off", q(50)["rps"] >= 0.9 * handoff["rps"]),
        ("c=50: quelt CPU per request <= 1.2x C hand-off", q(50)["cpu_us"] <= 1.2 * handoff["cpu_us"]),
        ("c=50: quelt <= 1.5 context switches per request", q(50)["switches"] <= 1.5),
        ("c=10: quelt p99 <= 0.5 ms", q(10)["p99"] <= 0.5),
        ("c=1: quelt p50 <= 0.3 ms", q(1)["p50"] <= 0.3),
        ("quelt: zero errors", sum(q(c)["errors"] for c in CONCURRENCIES) == 0),
        # One clock tick of accounting noise is allowed; a thread that spins or polls takes far more.
        ("quelt: zero CPU while idle", quiet["quelt"][0][0] < 1.0),
        ("quelt: zero CPU while eleven connections are held", quiet["quelt"][1][0] < 1.0),
    ]


def run(servers, rounds, seconds, say):
    say(f"Load: wrk -H 'Connection: close' -c 1/10/50, {seconds} s per run, {rounds} rounds interleaved, medians")
    results = measure_rounds(servers, rounds, seconds, say)
    summary = {key: summarise(runs) for key, runs in results.items()}
    time.sleep(1)
    quiet = {server.name: (quiet_cpu(server, 0, 3), quiet_cpu(server, 11, 3)) for server in servers}
    report(servers, summary, quiet, say)
    if not any(server.name == "quelt" for server in servers):
        say("")
        say("Targets: not checked, quelt was not measured.")
        return False
    return processes.report_targets(targets(summary, quiet), say)
