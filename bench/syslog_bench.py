"""The operators' part: what the system log drop-in takes and what the firewall script costs, measured in
a network namespace of its own (so it needs root), so that the machine's firewall, system log and ports
stay untouched.

- The datagram rate that rsyslogd with the drop-in (packaging/rsyslog/quelt.conf, its file moved to a
  scratch folder) writes without loss: bench_log_flood sends quelt's ten lines of a request, ten at a
  time, for 5 s at each rate, and the lines in the file are counted. With the drop-in's receive buffer
  and with the system's default.
- quelt under wrk at c=50 for 5 s with that rsyslogd as its log listener: the datagrams quelt sent (an
  nftables counter on the namespace's output) against the lines written.
- The time scripts/allow-controllers.sh takes to load a list of 1, 10, 100 and 1000 addresses (half
  IPv4, half IPv6), and to remove the table; medians of five.

    python3 bench/syslog_bench.py --inner BUILD_DIR    (what run() starts under unshare -n)
"""

import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import load_bench  # noqa: E402
import processes  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
DROP_IN = os.path.join(SOURCE, "packaging", "rsyslog", "quelt.conf")
SCRIPT = os.path.join(SOURCE, "scripts", "allow-controllers.sh")
RATES = (25000, 50000, 75000, 100000, 125000, 150000, 175000, 200000, 250000)
SECONDS = 5
LIST_SIZES = (1, 10, 100, 1000)


def say(text):
    print(text, flush=True)


class Rsyslogd:
    """rsyslogd with the drop-in as shipped, its file in a scratch folder; with the system's default
    receive buffer when default_buffer is set. Ready once it holds 127.0.0.1:19800."""

    def __init__(self, default_buffer=False):
        self.folder = tempfile.mkdtemp(prefix="bench-rsyslog-")
        self.log = os.path.join(self.folder, "quelt.log")
        with open(DROP_IN) as shipped:
            text = shipped.read()
        text, moved = re.subn(r'file="/var/log/quelt\.log"', f'file="{self.log}"', text)
        buffers = 0
        if default_buffer:
            text, buffers = re.subn(r'\s+rcvbufSize="[^"]*"', "", text)
        if moved != 1 or (default_buffer and buffers != 1):
            raise RuntimeError("the drop-in no longer has the file and buffer this benchmark rewrites")
        os.mkdir(os.path.join(self.folder, "work"))
        with open(os.path.join(self.folder, "quelt.conf"), "w") as included:
            included.write(text)
        config = os.path.join(self.folder, "rsyslog.conf")
        with open(config, "w") as main:
            main.write(f'global(workDirectory="{self.folder}/work")\ninclude(file="{self.folder}/quelt.conf")\n')
        self.process = processes.start(["rsyslogd", "-n", "-f", config, "-i", os.path.join(self.folder, "pid")],
                                       stderr=subprocess.PIPE, text=True)
        ready = processes.wait_until(
            lambda: self.process.poll() is not None or
            not processes.port_is_free(processes.LOG_PORT, kind=socket.SOCK_DGRAM), 10)
        if not ready or self.process.poll() is not None:
            raise RuntimeError("rsyslogd did not start")

    def lines(self):
        """The lines written once rsyslogd has written all it took: the file stops growing."""
        size = -1
        while True:
            time.sleep(1.0)
            now = os.path.getsize(self.log) if os.path.exists(self.log) else 0
            if now == size:
                break
            size = now
        with open(self.log, "rb") as log:
            return log.read().count(b"\n")

    def close(self):
        processes.stop(self.process)
        shutil.rmtree(self.folder, ignore_errors=True)


def lossless_rate(build, default_buffer):
    """The highest rate of RATES that rsyslogd writes whole, and what each rate lost."""
    flood = os.path.join(build, "bench", "bench_log_flood")
    best, losses = 0, []
    for rate in RATES:
        rsyslogd = Rsyslogd(default_buffer)
        try:
            count = rate * SECONDS
            run = subprocess.run([flood, str(count), str(rate)], capture_output=True, text=True, timeout=120)
            sent = int(run.stdout.split()[1])
            lost = sent - rsyslogd.lines()
        finally:
            rsyslogd.close()
        losses.append((rate, lost, sent))
        if lost:
            break
        best = rate
    return best, losses


def quelt_under_load(build):
    """quelt driven by wrk at c=50 with the drop-in's rsyslogd as its log listener."""
    subprocess.run(["nft", "-f", "-"], check=True, text=True, input=(
        "table inet bench_count {\n  chain out {\n    type filter hook output priority 0; policy accept\n"
        "    udp dport 19800 counter\n  }\n}\n"))
    server = processes.XServer()
    rsyslogd = Rsyslogd()
    quelt = processes.StagedQuelt(os.path.join(build, "app", "quelt"), server.display)
    try:
        if not quelt.start():
            raise RuntimeError("quelt did not open its command port")
        result = load_bench.run_wrk(processes.COMMAND_PORT, 50, SECONDS)
        processes.stop(quelt.process)  # its stop line is the last datagram
        written = rsyslogd.lines()
    finally:
        quelt.close()
        rsyslogd.close()
        server.close()
    listing = subprocess.run(["nft", "list", "table", "inet", "bench_count"], capture_output=True, text=True).stdout
    sent = int(re.search(r"counter packets (\d+)", listing).group(1))
    return result, sent, written


def firewall_times():
    """Median seconds to load a list of each size, and to remove the table."""
    def timed(arguments):
        started = time.perf_counter()
        subprocess.run([SCRIPT] + arguments, check=True, stdout=subprocess.DEVNULL)
        return time.perf_counter() - started

    times = {}
    for size in LIST_SIZES:
        addresses = [f"198.18.{n // 256}.{n % 256}" if n % 2 == 0 else f"2001:db8:{n:x}::/64" for n in range(size)]
        times[size] = statistics.median(timed(addresses) for _ in range(5))
    loads_then_off = []
    for _ in range(5):
        timed(["198.18.0.1"])
        loads_then_off.append(timed(["--off"]))
    times["--off"] = statistics.median(loads_then_off)
    return times


def inner(build):
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    say(f"rsyslogd with the drop-in, quelt's ten lines of a request ten at a time, {SECONDS} s at each rate:")
    found = {}
    for default_buffer, name in ((False, "the drop-in's buffer"), (True, "the default buffer")):
        best, losses = lossless_rate(build, default_buffer)
        found[default_buffer] = best
        steps = ", ".join(f"{rate // 1000}k/s lost {lost}" for rate, lost, _ in losses)
        say(f"  {name:<22} lossless up to {best} datagrams/s   ({steps})")

    result, sent, written = quelt_under_load(build)
    rate = sent / SECONDS
    say(f"quelt under wrk -c 50, {SECONDS} s, rsyslogd with the drop-in as its log listener:")
    say(f"  {result['rps']:.0f} requests/s, {sent} datagrams sent ({rate:.0f}/s), {written} lines written, "
        f"{sent - written} lost")

    times = firewall_times()
    say("allow-controllers.sh, median of five:")
    for size in LIST_SIZES:
        say(f"  {size:>5} addresses: {times[size] * 1000:7.1f} ms")
    say(f"  --off:           {times['--off'] * 1000:7.1f} ms")

    met = [("the drop-in writes every datagram of quelt under wrk -c 50", sent == written),
           ("the drop-in's lossless rate is above quelt's rate in that run", found[False] >= rate)]
    return processes.report_targets(met, say)


def run(build, say_outer):
    """Runs the measurements in a network namespace of their own; needs root."""
    if os.geteuid() != 0:
        say_outer("The syslog part needs root, for the network namespace it runs in: left out.")
        return False
    for tool in ("rsyslogd", "nft", "wrk", "unshare"):
        if shutil.which(tool) is None:
            raise RuntimeError(f"{tool} is not installed: scripts/install-deps.sh --bench installs it")
    measured = subprocess.run(["unshare", "-n", sys.executable, os.path.abspath(__file__), "--inner", build],
                              timeout=1200)
    return measured.returncode == 0


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--inner":
        try:
            sys.exit(0 if inner(sys.argv[2]) else 1)
        finally:
            processes.end_all()
    sys.exit(__doc__)
