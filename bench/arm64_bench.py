"""quelt for arm64 under qemu-user beside the amd64 build of the same checkout on this machine: the time
from the exec to a command port that accepts, and sequential requests per second: wrk at -c 1, one
request per connection as in the load benchmark (an HTTP client's request line carries out nothing,
so that the figure is quelt's and not the X server's). Both run
from a staged folder on the same X server, in turns, several rounds; medians. The arm64 quelt runs as
qemu-aarch64-static -L ROOT (quelt starts no other program here, so binfmt_misc is not needed; Qt
is pointed at the root's plugins). Figures only: no target, since the emulator is not a board.
"""

import os
import statistics
import time

import load_bench
import processes


def _one_run(executable, display, seconds, emulator=(), environment=None):
    staged = processes.StagedQuelt(executable, display, emulator, environment)
    try:
        began = time.monotonic()
        if not staged.start(timeout=30, step=0.001):
            raise RuntimeError(f"{executable} did not open its command port")
        listening = time.monotonic() - began
        return listening, load_bench.run_wrk(processes.COMMAND_PORT, 1, seconds)["rps"]
    finally:
        staged.close()


def run(build, arm64_build, root, rounds, seconds, display, say):
    qemu = "/usr/bin/qemu-aarch64-static"
    for needed in (qemu, os.path.join(root, "usr", "bin", "env"), os.path.join(arm64_build, "app", "quelt")):
        if not os.path.exists(needed):
            raise RuntimeError(f"{needed} is missing: run scripts/build-arm64.sh")
    plugins = os.path.join(root, "usr", "lib", "aarch64-linux-gnu", "qt6", "plugins")
    builds = [("amd64, native", os.path.join(build, "app", "quelt"), (), None),
              ("arm64, qemu-user", os.path.join(arm64_build, "app", "quelt"), (qemu, "-L", root),
               {"QT_PLUGIN_PATH": plugins})]
    figures = {name: ([], []) for name, *_ in builds}
    for number in range(rounds):
        for name, executable, emulator, environment in builds[number % 2:] + builds[:number % 2]:
            listening, rate = _one_run(executable, display, seconds, emulator, environment)
            figures[name][0].append(listening * 1000)
            figures[name][1].append(rate)
    cores = len(os.sched_getaffinity(0))
    say(f"quelt under qemu-user: {rounds} interleaved runs of each build, {seconds} s of sequential requests a run, "
        f"on {cores} cores")
    say("")
    say(f"{'build':<20}{'to listening ms':>17}{'requests/s':>12}")
    for name, (listening, rates) in figures.items():
        say(f"{name:<20}{statistics.median(listening):>17.0f}{statistics.median(rates):>12.0f}")
    native, emulated = (statistics.median(figures[name][1]) for name, *_ in builds)
    say("")
    say(f"Under qemu-user quelt serves {emulated / native:.2f}x the native rate; a real board is neither.")
    return True
