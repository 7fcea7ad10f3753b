"""The collector's metrics: how many lines a second mtail with the shipped program
(packaging/mtail/quelt.mtail) takes from the file of all screens, against the rate at which one busy
screen sends them. Figures only, no target.

- One busy screen: quelt under wrk at c=50 for the run's seconds, its datagrams counted by the
  benchmark's log listener; the collector writes one line per datagram, so that is the lines a
  second one screen can send at most.
- mtail over a collector file of LINES lines in two mixes: the lines of wrk's requests (what that
  busy screen sent: each of its three lines with its cmd= and filename= lines, and the empty line
  that ends it), and a controller's OPEN and CLOSE lines between runs' starts and stops, from
  twenty screens. Once in one-shot mode (the whole file, read at once: the program's own speed), and
  once live: mtail tailing the file as it starts empty while the lines are appended in blocks, timed
  from the first block until its quelt_lines_total has counted them all, with mtail's processor time.
"""

import os
import shutil
import subprocess
import tempfile
import time
import urllib.request

import load_bench
import processes

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = os.path.join(os.path.dirname(HERE), "packaging", "mtail")
LINES = 1_000_000
BLOCK = 20_000
# mtail's own log to its stderr: by default it leaves log files in the temporary folder at every run.
OWN_LOG = ["--logtostderr"]


def collector_lines(mix, count):
    """count lines of the collector's file of all screens, in one of the two mixes."""
    base = 1797600000
    lines = []
    second = 0
    while len(lines) < count:
        stamp = time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(base + second)) + ".412034+00:00"
        logged = "[" + time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(base + second)) + "] "
        if mix == "wrk":
            for text in ("GET / HTTP/1.1", "cmd=GET", "filename=/ HTTP/1.1", "Host: 127.0.0.1:10080", "cmd=HOST:",
                         "filename=127.0.0.1:10080", "Connection: close", "cmd=CONNECTION:", "filename=close", ""):
                lines.append(f"{stamp} screen-1 {logged}{text}\n")
        else:
            host = f"screen-{second % 20 + 1}"
            if second % 500 == 0:
                lines += [f"{stamp} {host} <!>\n", f"{stamp} {host} \n",
                          f"{stamp} {host} .ppt=ppt#015#012.mp4=video#015#012.clk=clock\n",
                          f"{stamp} {host} ppt=/bin/true#015#012video=/bin/true#015#012clock=/bin/true\n",
                          f"{stamp} {host} \n"]
            for text in ("OPEN talk.ppt", "cmd=OPEN", "filename=talk.ppt", "ext=.ppt", "bin=ppt", "/opt/quelt/res/",
                         "/opt/quelt/res/talk.ppt", "OPEN clip.mp4", "cmd=OPEN", "filename=clip.mp4", "ext=.mp4",
                         "bin=video", "CLOSE ", "cmd=CLOSE", "filename=", ""):
                lines.append(f"{stamp} {host} {logged}{text}\n")
            if second % 500 == 499:
                lines.append(f"{stamp} {host} [quelt] stop @ 2026-12-18 14:31:02\n")
        second += 1
    return lines[:count]


def one_shot(path):
    """Seconds of wall and processor time for mtail's one-shot run over the file."""
    started = time.perf_counter()
    before = os.times()
    subprocess.run(["mtail", "--one_shot", "--one_shot_format", "prometheus", *OWN_LOG, "--progs", PROGRAMS,
                    "--logs", path, "--address", "127.0.0.1", "--port", "0"], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=600)
    after = os.times()
    return time.perf_counter() - started, (after.children_user - before.children_user) + \
        (after.children_system - before.children_system)


def counted_lines(port):
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/metrics", timeout=2) as page:
            text = page.read().decode()
    except OSError:
        return -1
    return sum(float(line.split()[-1]) for line in text.splitlines() if line.startswith("quelt_lines_total{"))


def live(path, lines):
    """Seconds until a tailing mtail has counted every line appended, and its processor seconds."""
    open(path, "w").close()
    port = processes.free_port()
    mtail = processes.start(["mtail", *OWN_LOG, "--progs", PROGRAMS, "--logs", path, "--address", "127.0.0.1",
                             "--port", str(port)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not processes.wait_until(lambda: counted_lines(port) >= 0, 20):
            raise RuntimeError("mtail did not start")
        cpu_before = processes.cpu_seconds(mtail.pid)
        started = time.perf_counter()
        with open(path, "a") as file:
            for at in range(0, len(lines), BLOCK):
                file.write("".join(lines[at:at + BLOCK]))
                file.flush()
        if not processes.wait_until(lambda: counted_lines(port) >= len(lines), 600, step=0.05):
            raise RuntimeError(f"mtail counted {counted_lines(port):.0f} of {len(lines)} lines")
        return time.perf_counter() - started, processes.cpu_seconds(mtail.pid) - cpu_before
    finally:
        processes.stop(mtail)


def busy_screen(build, display, seconds, log_sink):
    """Datagrams a second that quelt sends under wrk at c=50, counted by the log listener."""
    sink = log_sink(build)
    quelt = processes.StagedQuelt(os.path.join(build, "app", "quelt"), display)
    try:
        if not quelt.start():
            raise RuntimeError("quelt did not open its command port")
        result = load_bench.run_wrk(processes.COMMAND_PORT, 50, seconds)
    finally:
        quelt.close()
        processes.stop(sink)
    counted = sink.stdout.read().split()
    return int(counted[counted.index("datagrams") + 1]) / seconds, result["rps"]


def run(build, display, seconds, log_sink, say):
    if shutil.which("mtail") is None:
        raise RuntimeError("mtail is not installed: scripts/install-deps.sh installs it")
    screen_rate, requests = busy_screen(build, display, seconds, log_sink)
    say(f"one busy screen: quelt under wrk -c 50, {seconds} s: {requests:.0f} requests/s, "
        f"{screen_rate:.0f} datagrams/s (collector lines/s)")
    folder = tempfile.mkdtemp(prefix="bench-metrics-")
    try:
        path = os.path.join(folder, "quelt-screens.log")
        say(f"mtail with quelt.mtail over {LINES} lines of the file of all screens:")
        say(f"  {'mix':<34} {'one-shot lines/s':>17} {'CPU us/line':>12} {'live lines/s':>13} {'CPU us/line':>12} "
            f"{'x one busy screen':>18}")
        for mix, name in (("wrk", "wrk's requests (one screen)"), ("controller", "OPEN and CLOSE, 20 screens")):
            lines = collector_lines(mix, LINES)
            with open(path, "w") as file:
                file.writelines(lines)
            wall, cpu = one_shot(path)
            live_wall, live_cpu = live(path, lines)
            live_rate = LINES / live_wall
            say(f"  {name:<34} {LINES / wall:>17.0f} {cpu / LINES * 1e6:>12.2f} {live_rate:>13.0f} "
                f"{live_cpu / LINES * 1e6:>12.2f} {live_rate / screen_rate:>18.2f}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return True
