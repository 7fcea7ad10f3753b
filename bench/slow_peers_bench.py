"""The slow-peer run: quelt from its staged folder while peers that carry nothing out hold connections to
its command port, 10 and then 50 of each kind: silent ones, ones that send a line holding a space every
1 to 4 s, and ones that send "X Y" every 4.9 s. Each peer connects anew as soon as it is answered. Beside
them, three controllers, one after another, send "OPEN <name>.ppt" and the empty line: the time until
their OPEN is carried out (its "filename=" line in the run log) and until their reply arrives. At the same
time one controller sends 100 OPEN lines on one connection, one every 200 ms: when each is carried out,
counted from its sending, or for the lines sent while its connection waited for a worker, from when the first
was carried out. Targets: every controller's OPEN carried out and answered within 10 s; all 100 lines of the
other carried out, the first (which waits for a worker, as the others do) within 10 s and each later one
within 1 s.
"""

import os
import random
import select
import socket
import statistics
import threading
import time

import processes

KINDS = (("silent", b"", 1.0, 1.0), ("space line every 1-4 s", b" \r\n", 1.0, 4.0),
         ("X Y every 4.9 s", b"X Y\r\n", 4.9, 4.9))
COUNTS = (10, 50)
CONTROLLERS = 3
LINES = 100
LINE_GAP = 0.2
SETTLE = 3.0  # the peers hold every worker by then, and the listen queue holds the rest
ANSWER_LIMIT = 40.0  # how long a controller waits before it counts as never answered


class LogTimes:
    """A run-log listener on 127.0.0.1:19800 that notes when each "filename=" line arrived."""

    def __init__(self):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.bind(("127.0.0.1", processes.LOG_PORT))
        self.socket.settimeout(0.2)
        self.arrived = {}
        self.lock = threading.Lock()
        self.stopping = False
        self.thread = threading.Thread(target=self._receive, daemon=True)
        self.thread.start()

    def _receive(self):
        while not self.stopping:
            try:
                data = self.socket.recv(65536)
            except socket.timeout:
                continue
            marker = data.find(b"] filename=")
            if marker >= 0:
                with self.lock:
                    self.arrived.setdefault(data[marker + 11:].rstrip(b"\r\n").decode("latin-1"), time.monotonic())

    def time_of(self, name, wait=1.0):
        """When the line for name arrived; waits a little for a datagram still on its way."""
        deadline = time.monotonic() + wait
        while True:
            with self.lock:
                if name in self.arrived or time.monotonic() >= deadline:
                    return self.arrived.get(name)
            time.sleep(0.01)

    def close(self):
        self.stopping = True
        self.thread.join()
        self.socket.close()


class Peers:
    """Count peers, each a thread: connect, send line after a pause of shortest to longest seconds, again and
    again; connect anew once answered or closed."""

    def __init__(self, count, line, shortest, longest):
        self.line, self.shortest, self.longest = line, shortest, longest
        self.stop = threading.Event()
        self.answers = 0
        self.lock = threading.Lock()
        self.threads = [threading.Thread(target=self._run, args=(seed,), daemon=True) for seed in range(count)]
        for thread in self.threads:
            thread.start()

    def _run(self, seed):
        rnd = random.Random(seed)
        while not self.stop.is_set():
            try:
                peer = socket.create_connection(("127.0.0.1", processes.COMMAND_PORT), timeout=2)
            except OSError:
                time.sleep(0.05)
                continue
            answered = False
            due = time.monotonic() + rnd.uniform(self.shortest, self.longest)
            while not self.stop.is_set():
                readable, _, _ = select.select([peer], [], [], 0.05)
                if readable:
                    try:
                        data = peer.recv(4096)
                    except OSError:
                        break
                    if not data:
                        break
                    if not answered:
                        with self.lock:
                            self.answers += 1
                    answered = True
                elif time.monotonic() >= due:
                    if self.line:
                        try:
                            peer.send(self.line)
                        except OSError:
                            break
                    due = time.monotonic() + rnd.uniform(self.shortest, self.longest)
            peer.close()

    def close(self):
        self.stop.set()
        for thread in self.threads:
            thread.join()


def converse(request, limit):
    """Sends request on a new connection and reads until the peer closes; returns (reply, seconds)."""
    started = time.monotonic()
    reply = b""
    try:
        with socket.create_connection(("127.0.0.1", processes.COMMAND_PORT), timeout=limit) as controller:
            controller.sendall(request)
            while time.monotonic() - started < limit:
                controller.settimeout(max(0.01, limit - (time.monotonic() - started)))
                data = controller.recv(4096)
                if not data:
                    break
                reply += data
    except OSError:
        pass
    return reply, time.monotonic() - started


def controllers(log, tag, results):
    """CONTROLLERS controllers one after another: (seconds until carried out or None, seconds until answered
    or None) each."""
    for number in range(CONTROLLERS):
        name = f"{tag}-{number}.ppt"
        sent = time.monotonic()
        reply, seconds = converse(f"OPEN {name}\r\n\r\n".encode(), ANSWER_LIMIT)
        carried = log.time_of(name)
        results.append((carried - sent if carried else None,
                        seconds if reply.startswith(b"HTTP/1.1 200 OK") and reply.endswith(b"OK\r\n") else None))


def line_by_line(log, tag, results):
    """One connection, LINES OPEN lines LINE_GAP apart, then the empty line; the delay of each line."""
    names = [f"{tag}-line-{number}.xyz" for number in range(LINES)]
    sent = []
    try:
        with socket.create_connection(("127.0.0.1", processes.COMMAND_PORT), timeout=5) as controller:
            start = time.monotonic()
            for number, name in enumerate(names):
                time.sleep(max(0.0, start + number * LINE_GAP - time.monotonic()))
                sent.append(time.monotonic())
                controller.sendall(f"OPEN {name}\r\n".encode())
            controller.sendall(b"\r\n")
            controller.settimeout(ANSWER_LIMIT)
            while controller.recv(4096):
                pass
    except OSError:
        pass
    # Lines sent while the connection waited for a worker are all read at once when it gets one;
    # from then on each is counted from its sending.
    first = log.time_of(names[0]) if sent else None
    for name, at in zip(names, sent):
        carried = log.time_of(name)
        results.append(carried - max(at, first) if carried and first and name != names[0] else
                       carried - at if carried else None)


def seconds_text(value):
    return f"{value:.2f}" if value is not None else "never"


def run(build, display, say):
    if not processes.wait_until(lambda: processes.port_is_free(processes.LOG_PORT, kind=socket.SOCK_DGRAM), 120,
                                step=0.2):
        raise RuntimeError(f"UDP port {processes.LOG_PORT} is taken by another program")
    log = LogTimes()
    say(f"Slow peers: {CONTROLLERS} controllers one after another (OPEN and the empty line) and one sending {LINES} "
        f"OPEN lines {LINE_GAP * 1000:.0f} ms apart on one connection, beside peers that carry nothing out; "
        f"times in s from the sending")
    say(f"{'peers':<28}{'OPEN carried out':>17}{'answered':>10}{'lines carried':>15}{'first line':>12}"
        f"{'others p50':>12}{'max':>7}{'peer answers':>14}{'CPU s':>7}")
    met = []
    try:
        for count in COUNTS:
            for kind, line, shortest, longest in KINDS:
                quelt = processes.StagedQuelt(os.path.join(build, "app", "quelt"), display)
                try:
                    if not quelt.start():
                        raise RuntimeError(f"quelt did not open its command port {processes.COMMAND_PORT}")
                    tag = f"{count}-{kind.split()[0]}"
                    peers = Peers(count, line, shortest, longest)
                    time.sleep(SETTLE)
                    cpu_before = processes.cpu_seconds(quelt.pid)
                    opens, lines = [], []
                    workers = [threading.Thread(target=controllers, args=(log, tag, opens)),
                               threading.Thread(target=line_by_line, args=(log, tag, lines))]
                    for worker in workers:
                        worker.start()
                    for worker in workers:
                        worker.join()
                    cpu = processes.cpu_seconds(quelt.pid) - cpu_before
                    peers.close()
                finally:
                    quelt.close()
                carried = [c for c, _ in opens]
                answered = [a for _, a in opens]
                worst = lambda values: None if None in values else max(values)  # noqa: E731
                done = [delay for delay in lines if delay is not None]
                others = [delay for delay in lines[1:] if delay is not None]
                say(f"{f'{count} {kind}':<28}{seconds_text(worst(carried)):>17}{seconds_text(worst(answered)):>10}"
                    f"{f'{len(done)}/{LINES}':>15}{seconds_text(lines[0] if lines else None):>12}"
                    f"{seconds_text(statistics.median(others) if others else None):>12}"
                    f"{seconds_text(max(others) if others else None):>7}{peers.answers:>14}{cpu:>7.2f}")
                met.append((f"{count} {kind}: every OPEN carried out and answered within 10 s",
                            None not in answered and None not in carried and max(answered + carried) <= 10.0))
                met.append((f"{count} {kind}: {LINES} lines carried out, the first within 10 s, each later one within 1 s",
                            len(done) == LINES and lines[0] <= 10.0 and max(others) <= 1.0))
        say("(OPEN carried out and answered: the slowest of the three controllers; first line: its wait for a worker;"
            " others: lines 2 to 100, from their sending or, when sent before the first was carried out, from then;"
            " peer answers: the connections of the peers answered meanwhile)")
    finally:
        log.close()
    return processes.report_targets(met, say)
