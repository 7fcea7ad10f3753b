"""The player start benchmark: the time from the call that starts a player to its return (the program has
been executed then), of quelt's StartProgram against a C program that makes the same start, and against
one posix_spawn for scale. StartProgram is timed in both its ways: the usual one, and the second one
that it takes where the system refuses the usual one (qemu-user, some sandboxes), here forced by a
system call filter that refuses the usual start as qemu-user does. Each runs in a process made as big as quelt (40 MB written, four idle threads)
and starts a tiny static program with the design's slide parameters, one start after the other. The
starters' runs are interleaved; mean and 99th percentile over all their starts.
"""

import math
import os
import statistics
import subprocess
import tempfile

import processes

STARTS = 1000  # per run
WARM_UP = 20  # the first starts of each run, left out


def timed_starts(command):
    """Runs one starter; returns its resident kB, its thread count and the start times in microseconds."""
    run = subprocess.run(command, capture_output=True, text=True, timeout=600)
    if run.returncode != 0:
        raise RuntimeError(f"{os.path.basename(command[0])}: {run.stderr.strip()}")
    lines = run.stdout.split()
    return int(lines[1]), int(lines[3]), [int(nanoseconds) / 1000 for nanoseconds in lines[4:]][WARM_UP:]


def percentile(values, share):
    ordered = sorted(values)
    return ordered[max(0, math.ceil(share * len(ordered)) - 1)]


def run(build, rounds, say):
    bench = os.path.join(build, "bench")
    target = os.path.join(bench, "bench_start_target")
    reference = os.path.join(bench, "bench_start_reference")
    with tempfile.TemporaryDirectory(prefix="quelt-start-") as folder:
        quelt = os.path.join(bench, "bench_start_quelt")
        starters = [("quelt StartProgram", [quelt, target, str(STARTS), folder]),
                    ("quelt, second way", [quelt, "--second-way", target, str(STARTS), folder]),
                    ("C, the same start", [reference, "clone", target, str(STARTS), folder]),
                    ("C, posix_spawn, no middle", [reference, "spawn", target, str(STARTS), folder])]
        times = {name: [] for name, _ in starters}
        sizes = []
        for number in range(rounds):
            for name, command in starters[number % len(starters):] + starters[:number % len(starters)]:
                rss_kb, threads, figures = timed_starts(command)
                times[name] += figures
                sizes.append((rss_kb, threads))
    say(f"Player start: {rounds} interleaved runs of {STARTS} starts each, from a process of "
        f"{min(s[0] for s in sizes) / 1024:.0f} MB resident and {min(s[1] for s in sizes)} threads")
    say("")
    means = {name: statistics.mean(figures) for name, figures in times.items()}
    reference_mean = means["C, the same start"]
    say(f"{'starter':<28}{'mean us':>10}{'p99 us':>10}{'x C':>8}")
    for name, figures in times.items():
        say(f"{name:<28}{means[name]:>10.1f}{percentile(figures, 0.99):>10.1f}{means[name] / reference_mean:>7.2f}x")
    quelt = means["quelt StartProgram"]
    second = means["quelt, second way"]
    met = [("quelt start <= 1 ms (mean)", quelt <= 1000.0),
           ("quelt start <= 1.5x the C program's (mean)", quelt <= 1.5 * reference_mean),
           ("quelt start by the second way <= 1 ms (mean)", second <= 1000.0)]
    return processes.report_targets(met, say)
