"""The start-up benchmark: the time from exec to the first painted frame, and the peak resident memory,
of quelt against a minimal Qt 6 program and a bare Xlib program that paint the same picture. Runs on a
private X server at 1920x1080 with a black root window, the programs' runs interleaved; medians.
"""

import os
import statistics
import subprocess

import processes


def probe(build, picture, program, environment):
    report = subprocess.run([os.path.join(build, "bench", "bench_first_frame"), picture] + program,
                            capture_output=True, text=True, env=environment, timeout=60)
    if report.returncode != 0:
        raise RuntimeError(f"{os.path.basename(program[0])}: {report.stderr.strip()}")
    fields = report.stdout.split()
    return float(fields[1]), int(fields[3]) / 1024


def run(build, picture, runs, say):
    picture = os.path.abspath(picture)
    server = processes.XServer()
    quelt = None
    try:
        quelt = processes.StagedQuelt(os.path.join(build, "app", "quelt"), server.display)
        programs = [("Xlib", [os.path.join(build, "bench", "bench_startup_xlib"), picture]),
                    ("Qt", [os.path.join(build, "bench", "bench_startup_qt"), picture]),
                    ("quelt", [quelt.executable])]
        figures = {name: [] for name, _ in programs}
        say(f"Start-up: exec to first painted frame on Xvfb 1920x1080, {runs} interleaved runs each, medians")
        for number in range(runs):
            turn = programs[number % 3:] + programs[:number % 3]
            for name, program in turn:
                figures[name].append(probe(build, picture, program, quelt.environment))
        medians = {name: (statistics.median(f[0] for f in runs_of), statistics.median(f[1] for f in runs_of))
                   for name, runs_of in figures.items()}
        say("")
        say(f"{'program':<10}{'first frame ms':>16}{'min':>8}{'max':>8}{'x Xlib':>9}{'peak RSS MB':>14}")
        for name, (frame, rss) in medians.items():
            times = [f[0] for f in figures[name]]
            say(f"{name:<10}{frame:>16.1f}{min(times):>8.1f}{max(times):>8.1f}{frame / medians['Xlib'][0]:>8.2f}x"
                f"{rss:>14.1f}")
        met = [("quelt first frame <= 1.3x bare Xlib", medians["quelt"][0] <= 1.3 * medians["Xlib"][0]),
               ("quelt peak RSS <= 45 MB", medians["quelt"][1] <= 45.0)]
        return processes.report_targets(met, say)
    finally:
        if quelt:
            quelt.close()
        server.close()
