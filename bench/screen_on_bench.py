"""The start's cost of keeping the screen on (bench/screen_on_bench.cpp), part by part: the X server's
saver held off on a private Xvfb, and the desktop's idle inhibitor asked for with no session bus, on a
private bus (dbus-daemon --session) with the tests' stand-in of the screen saver service, on one with
neither service, and on a socket that takes the connection and never answers. Each is made ROUNDS
times, one after the other; median and largest. Target: the bus that never answers holds the start
no longer than its limit of 0.5 s, with a margin for a busy machine.
"""

import os
import socket
import statistics
import subprocess
import tempfile

import processes

ROUNDS = 20
SILENT_LIMIT_MS = 500
SILENT_MARGIN_MS = 100


def _timed(build, part, environment):
    """Runs the timer; returns the milliseconds of each making and the set of means that took hold."""
    run = subprocess.run([os.path.join(build, "bench", "bench_screen_on"), part, str(ROUNDS)], env=environment,
                         capture_output=True, text=True, timeout=120)
    if run.returncode != 0:
        raise RuntimeError(f"bench_screen_on {part}: {run.stderr.strip()}")
    rows = [line.split() for line in run.stdout.splitlines()]
    return [int(nanoseconds) / 1e6 for nanoseconds, _ in rows], {means for _, means in rows}


def _starts_with(path, word):
    """Whether the file begins with the word; not while it does not exist."""
    try:
        with open(path) as file:
            return file.read().startswith(word)
    except FileNotFoundError:
        return False


class _Bus:
    """A private session bus, with the stand-in screen saver service on it when asked for."""

    def __init__(self, folder, build, service):
        self.address = "unix:path=" + os.path.join(folder, "bus")
        self._processes = [processes.start(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                            "--address=" + self.address], stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL)]
        if not processes.wait_until(lambda: os.path.exists(os.path.join(folder, "bus")), 10):
            raise RuntimeError("dbus-daemon did not start")
        if service:
            records = os.path.join(folder, "records")
            self._processes.append(processes.start([os.path.join(build, "tests", "support", "quelt_inhibit_service"),
                                                    self.address, "screensaver", records]))
            if not processes.wait_until(lambda: _starts_with(records, "ready"), 10):
                raise RuntimeError("the stand-in inhibit service did not start")

    def close(self):
        for process in reversed(self._processes):
            processes.stop(process)


class _SilentBus:
    """A socket that takes every connection and never says a word."""

    def __init__(self, folder):
        path = os.path.join(folder, "silent")
        self.address = "unix:path=" + path
        self._socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._socket.bind(path)
        self._socket.listen(ROUNDS + 1)

    def close(self):
        self._socket.close()


def run(build, say):
    figures = []
    base = {name: value for name, value in os.environ.items() if name != "DBUS_SESSION_BUS_ADDRESS"}
    with tempfile.TemporaryDirectory(prefix="quelt-screen-on-") as folder:
        # No bus socket in the session folder either.
        base["XDG_RUNTIME_DIR"] = folder
        server = processes.XServer()
        try:
            figures.append(("X server's saver, local Xvfb", *_timed(build, "x11", dict(base, DISPLAY=server.display))))
        finally:
            server.close()
        figures.append(("session bus: none", *_timed(build, "bus", base)))
        for name, make in (("session bus with the screen saver service", lambda: _Bus(folder, build, True)),
                           ("session bus with neither service", lambda: _Bus(folder, build, False)),
                           ("session bus that never answers", lambda: _SilentBus(folder))):
            bus = make()
            try:
                figures.append((name, *_timed(build, "bus", dict(base, DBUS_SESSION_BUS_ADDRESS=bus.address))))
            finally:
                bus.close()
            for leftover in ("bus", "silent", "records"):
                if os.path.exists(os.path.join(folder, leftover)):
                    os.unlink(os.path.join(folder, leftover))
    say(f"Keeping the screen on at start: {ROUNDS} makings of each part, one after the other")
    say("")
    say(f"{'part':<46}{'median ms':>11}{'largest ms':>12}  means")
    for name, times, means in figures:
        say(f"{name:<46}{statistics.median(times):>11.3f}{max(times):>12.3f}  {','.join(sorted(means))}")
    silent = figures[-1][1]
    return processes.report_targets(
        [(f"a bus that never answers holds the start at most {SILENT_LIMIT_MS} ms (+{SILENT_MARGIN_MS} ms margin): "
          f"largest {max(silent):.0f} ms", max(silent) <= SILENT_LIMIT_MS + SILENT_MARGIN_MS)], say)
