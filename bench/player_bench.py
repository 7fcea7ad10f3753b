"""The player-control benchmark, closing the players: the command service's ClosePlayers (four
look-ups and posts through the platform layer, bench/close_bench.cpp) timed call by call against a
plain C program that makes the same X requests over one xcb connection of its own
(bench/close_reference.c). Both run in turns on a private X server at 1920x1080 holding one of three
scenes: the four players alone as a kiosk without a window manager has them; the four players in a
window manager's frames; and a busy display of a few dozen top-level windows (frames around managed
clients, plain windows and real xterms) with the framed players under them all. The players never
close, so every call does the same work.
"""

import os
import statistics
import subprocess

import processes

CALLS = 400
# Name, players framed, other frames, plain windows, xterms. The first is the one the 1 ms target is
# checked on.
SCENES = [("no window manager", False, 0, 0, 0), ("four framed players", True, 0, 0, 0),
          ("busy display", True, 24, 12, 8)]


def _xterms(count, environment):
    terms = [processes.start(["xterm", "-class", f"Clutter{n}", "-title", f"shell {n}", "-geometry", "40x8",
                              "-e", "sleep", "600"], env=environment,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for n in range(count)]
    for n in range(count):
        if not processes.wait_until(
                lambda: subprocess.run(["xdotool", "search", "--class", f"Clutter{n}"], env=environment,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0, 15):
            raise RuntimeError(f"the xterm of class Clutter{n} did not map")
    return terms


def _calls(program, environment):
    run = subprocess.run(program + [str(CALLS)], env=environment, capture_output=True, text=True, timeout=300)
    if run.returncode != 0:
        raise RuntimeError(f"{os.path.basename(program[0])}: {run.stderr.strip()}")
    return [float(line) for line in run.stdout.split()]


def _p99(figures):
    ordered = sorted(figures)
    return ordered[min(len(ordered) - 1, int(len(ordered) * 0.99))]


def _scene(build, framed, frames, plain, xterms, rounds, ours):
    """The per-call figures of both programs on a fresh X server holding that scene."""
    server = processes.XServer()
    terms = []
    scene = None
    try:
        environment = dict(os.environ, DISPLAY=server.display)
        terms = _xterms(xterms, environment)
        scene = processes.start([os.path.join(build, "bench", "bench_close"), "scene",
                                 "framed" if framed else "unframed", str(frames), str(plain)],
                                env=environment, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if not processes.wait_for_line(scene, "ready", 15):
            raise RuntimeError("the scene of windows was not made")
        programs = [("C reference", [os.path.join(build, "bench", "bench_close_reference")]),
                    ("quelt", [ours or os.path.join(build, "bench", "bench_close"), "calls"])]
        figures = {name: [] for name, _ in programs}
        for number in range(rounds):
            for name, program in programs[number % 2:] + programs[:number % 2]:
                figures[name].extend(_calls(program, environment))
        return figures
    finally:
        if scene:
            scene.stdin.close()
            processes.stop(scene)
        for term in terms:
            processes.stop(term)
        server.close()


def close(build, rounds, say, ours=None):
    """Prints the table of the close figures and returns whether the targets were met. ours: another
    build of bench_close to measure in place of this build's (an older checkout, for a comparison)."""
    say(f"Closing the players: the four look-ups and posts of one CLOSE, per call, on Xvfb 1920x1080; "
        f"{rounds} interleaved rounds of {CALLS} calls of each program per scene")
    say("")
    say(f"{'scene':<38}{'program':<14}{'mean us':>10}{'p50 us':>10}{'p99 us':>10}{'x C':>8}")
    means = {}
    for name, framed, frames, plain, xterms in SCENES:
        figures = _scene(build, framed, frames, plain, xterms, rounds, ours)
        windows = 4 + frames + plain + xterms
        label = f"{name} ({windows} top-level)"
        reference = statistics.mean(figures["C reference"])
        for program, times in figures.items():
            mean = statistics.mean(times)
            means[(name, program)] = mean
            say(f"{label:<38}{program:<14}{mean:>10.1f}{statistics.median(times):>10.1f}{_p99(times):>10.1f}"
                f"{mean / reference:>7.2f}x")
    say("")
    say("Under window manager frames each look-up reads the tree a level at a time, one round trip a level, and "
        "the X server answers each request with a write of its own; the C reference pays the same, so the 1 ms "
        "target is checked without a window manager and the ratio on every scene.")
    first = SCENES[0][0]
    met = [(f"quelt mean per CLOSE <= 1 ms, {first}", means[(first, "quelt")] <= 1000.0)]
    for name, *_ in SCENES:
        met.append((f"quelt mean per CLOSE <= 1.5x the C reference, {name}",
                    means[(name, "quelt")] <= 1.5 * means[(name, "C reference")]))
    return processes.report_targets(met, say)
