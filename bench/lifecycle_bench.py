"""quelt's start and end under conditions that once broke them.

starts: quelt started again and again on a bare Xvfb, one that resets whenever its last client goes
(the display check's own connection was once that last client, and a toolkit that connected during
the reset it caused aborted). Each start must come as far as answering on the command port, end in
order on SIGTERM with exit code 0, print nothing but its notice of what keeps the screen on, and send
its stop line.

storm: the end asked for by a storm of SIGTERM, SIGINT and SIGHUP (harness/signal_storm_main.cpp
at about 300 000 a second, kept up until quelt has gone), with quelt idle and with its X server
stopped (SIGSTOP: a display that no longer answers). The end, orderly or cut short at its deadline,
must come within 5 s of the first signal, and the stop line must still be sent.
"""

import os
import socket
import subprocess
import time

import processes

STORM_RATE = 300000
STORM_LIMIT_MS = 20000
END_TARGET_MS = 5000


class RunLog:
    """The run log's listener on 127.0.0.1:19800, read by this driver: each run's datagrams are looked at."""

    def __init__(self):
        if not processes.wait_until(lambda: processes.port_is_free(processes.LOG_PORT, kind=socket.SOCK_DGRAM),
                                    120, step=0.2):
            raise RuntimeError(f"UDP port {processes.LOG_PORT} is taken by another program")
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.bind(("127.0.0.1", processes.LOG_PORT))

    def drain(self, wait=0.0):
        """The datagrams received so far (waiting up to wait seconds for the first), as texts."""
        texts = []
        self.socket.settimeout(wait if wait > 0 else None)
        self.socket.setblocking(wait > 0)
        try:
            while True:
                texts.append(self.socket.recv(65536).decode("latin-1"))
                self.socket.setblocking(False)
        except (BlockingIOError, socket.timeout):
            return texts

    def close(self):
        self.socket.close()


def stop_line_sent(log):
    return any(" stop @ " in text for text in log.drain(wait=1.0))


def one_start(quelt, log):
    """Starts quelt, ends it with SIGTERM; returns None for a clean run, or what went wrong."""
    log.drain()
    try:
        answered = quelt.start(timeout=15.0)
    except RuntimeError as taken:
        return str(taken)
    process = quelt.process
    if answered:
        process.send_signal(processes.signal.SIGTERM)
    try:
        code = process.wait(10)
    except subprocess.TimeoutExpired:
        processes.stop(process)
        return "did not end within 10 s of SIGTERM"
    processes.stop(process)
    # Its one notice of what keeps the screen on is what a start prints.
    error = "\n".join(line for line in process.stderr.read().decode(errors="replace").splitlines()
                      if not line.startswith(("quelt: the screen is kept on by ", "quelt: nothing keeps the screen on")))
    if code != 0 or error or not answered:
        reason = f"killed by signal {-code}" if code < 0 else f"exit code {code}"
        return f"{reason}: {error.splitlines()[0] if error else 'nothing on stderr'}"
    if not stop_line_sent(log):
        return "no stop line"
    return None


def starts(build, runs, say):
    # A bare server: no -noreset, no other client; quelt is its only client, as on a kiosk's own X.
    server = processes.XServer(resets=True)
    log = RunLog()
    quelt = processes.StagedQuelt(os.path.join(build, "app", "quelt"), server.display, stderr=subprocess.PIPE)
    # The toolkit's X11 platform is quelt's own choice: nothing names it.
    quelt.environment.pop("QT_QPA_PLATFORM")
    failures = {}
    try:
        say(f"Starts on a bare Xvfb (resets when its last client goes): {runs} starts, each to the command port, "
            "then SIGTERM")
        began = time.monotonic()
        for _ in range(runs):
            failure = one_start(quelt, log)
            if failure:
                failures[failure] = failures.get(failure, 0) + 1
            # Each start meets a server that has finished the reset of the run before.
            time.sleep(0.3)
        say(f"  {runs - sum(failures.values())} of {runs} starts clean in {time.monotonic() - began:.0f} s")
        for failure, count in sorted(failures.items(), key=lambda item: -item[1]):
            say(f"  {count:>4} x {failure}")
        return processes.report_targets([(f"0 of {runs} starts failed", not failures)], say)
    finally:
        quelt.close()
        log.close()
        server.close()


def storm_end(build, quelt, server, log, stopped):
    """One end under a storm; returns (milliseconds from the first signal to the end, exit code, stop line)."""
    log.drain()
    if not quelt.start():
        raise RuntimeError("quelt did not start: " + quelt.process.stderr.read().decode(errors="replace").strip())
    if stopped:
        os.kill(server.process.pid, processes.signal.SIGSTOP)
    try:
        storm = subprocess.run([os.path.join(build, "harness", "quelt_signal_storm"), str(quelt.pid),
                                str(STORM_RATE), str(STORM_LIMIT_MS)], capture_output=True, text=True, timeout=60)
        code = quelt.process.wait(10)
    finally:
        if stopped:
            os.kill(server.process.pid, processes.signal.SIGCONT)
    processes.stop(quelt.process)
    words = storm.stdout.split()
    sent = int(words[1])
    ended_ms = float(words[4]) if storm.returncode == 0 else float("inf")
    return ended_ms, sent, code, stop_line_sent(log)


def shown(milliseconds):
    """A time in milliseconds as the table shows it; an end that the storm's limit did not see, as such."""
    return f"{milliseconds:.0f}" if milliseconds != float("inf") else f">{STORM_LIMIT_MS}"


def storm(build, rounds, say):
    server = processes.XServer()
    log = RunLog()
    quelt = processes.StagedQuelt(os.path.join(build, "app", "quelt"), server.display, stderr=subprocess.PIPE)
    met = []
    try:
        say(f"End under a storm of SIGTERM, SIGINT and SIGHUP (about {STORM_RATE} a second until quelt has gone), "
            f"{rounds} rounds each")
        say("")
        say(f"{'quelt':<22}{'end ms after 1st':>18}{'worst':>8}{'signals/s':>11}{'exit':>6}{'stop line':>11}")
        for name, stopped, code_wanted in (("idle", False, 0), ("X server stopped", True, 1)):
            ends = [storm_end(build, quelt, server, log, stopped) for _ in range(rounds)]
            times = sorted(end[0] for end in ends)
            rate = sum(end[1] for end in ends) / max(sum(min(end[0], STORM_LIMIT_MS) for end in ends) / 1000, 1e-3)
            codes = sorted({end[2] for end in ends})
            lines = all(end[3] for end in ends)
            say(f"{name:<22}{shown(times[len(times) // 2]):>18}{shown(times[-1]):>8}{rate:>11.0f}"
                f"{','.join(map(str, codes)):>6}{'all' if lines else 'MISSING':>11}")
            met.append((f"{name}: every end within {END_TARGET_MS} ms of the first signal, exit code {code_wanted}, "
                        "stop line sent", times[-1] <= END_TARGET_MS and codes == [code_wanted] and lines))
        return processes.report_targets(met, say)
    finally:
        quelt.close()
        log.close()
        server.close()
