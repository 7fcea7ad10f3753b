"""What the benchmark's drivers share: starting and ending the programs they measure, the X server, the
staged quelt folder, and the figures read from /proc.

Every process started here is remembered and ended by its own id when the driver ends.
"""

import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
COMMAND_PORT = 10080
LOG_PORT = 19800

_started = []


def start(args, **options):
    """Starts a program in a process group of its own and remembers it for end_all."""
    process = subprocess.Popen(args, start_new_session=True, **options)
    _started.append(process)
    return process


def stop(process, grace=5.0):
    """Ends one started process: SIGTERM, then SIGKILL after the grace time. Returns its exit code."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(grace)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    if process in _started:
        _started.remove(process)
    return process.returncode


def end_all():
    for process in list(reversed(_started)):
        stop(process, grace=2.0)


def wait_until(condition, timeout, step=0.02):
    """Polls condition until it holds or the time runs out; returns its last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(step)


def port_accepts(port, host="127.0.0.1"):
    try:
        with socket.create_connection((host, port), timeout=0.2):
            return True
    except OSError:
        return False


def port_is_free(port, kind=socket.SOCK_STREAM):
    """Whether a server could bind the port now. Stream servers bind with SO_REUSEADDR, as quelt does,
    so the connections a run before left in TIME_WAIT do not count."""
    with socket.socket(socket.AF_INET, kind) as probe:
        if kind == socket.SOCK_STREAM:
            probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            probe.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for_line(process, word, timeout):
    """Reads the process's standard output until a line starting with word, or the time runs out."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        line = process.stdout.readline()
        if not line:
            return None
        if line.startswith(word):
            return line
    return None


class XServer:
    """A private X server at 1920x1080 with a black root window; DISPLAY names it. With resets, it
    resets whenever its last client goes, as an X server does by default."""

    def __init__(self, resets=False):
        read_end, write_end = os.pipe()
        self.process = start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24",
                              "-nolisten", "tcp", "-br"] + ([] if resets else ["-noreset"]),
                             pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def close(self):
        stop(self.process)


def report_targets(met, say):
    """Prints the targets, each as (text, met), and returns whether all were met."""
    say("")
    say("Targets:")
    for text, ok in met:
        say(f"  {'met   ' if ok else 'MISSED'} {text}")
    return all(ok for _, ok in met)


def cpu_seconds(pid):
    """User and system time of a process and all its threads, ended ones included."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def thread_figures(pid):
    """Run time in nanoseconds and context switches summed over the live threads of a process."""
    run_ns = switches = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as stat:
                run_ns += int(stat.read().split()[0])
            with open(f"/proc/{pid}/task/{task}/status") as status:
                for line in status:
                    if "ctxt_switches" in line:
                        switches += int(line.split()[1])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return run_ns, switches


class ContextSwitches:
    """The context switches of processes and all their threads, those started and ended meanwhile
    included (which /proc does not keep), counted by `perf stat` from the construction to count().
    None without a working perf (not installed, or not allowed to watch these processes)."""

    def __init__(self, pids):
        try:
            self.process = subprocess.Popen(["perf", "stat", "-x", ",", "-e", "context-switches", "-p",
                                             ",".join(str(pid) for pid in pids)],
                                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        except FileNotFoundError:
            self.process = None
            return
        time.sleep(0.2)  # perf has attached to every thread before the counted work begins

    def count(self):
        if self.process is None:
            return None
        self.process.send_signal(signal.SIGINT)
        try:
            _, report = self.process.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.communicate()
            return None
        for line in report.splitlines():
            fields = line.split(",")
            if len(fields) > 2 and fields[2] == "context-switches" and fields[0].isdigit():
                return int(fields[0])
        return None


def status_field(pid, name):
    """A numeric field of /proc/PID/status, such as VmRSS or VmHWM (in kB) or Threads."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(name + ":"):
                return int(line.split()[1])
    return 0


def open_descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def zombie_children(pid):
    """Children of pid that have ended and were not reaped."""
    zombies = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except (FileNotFoundError, ProcessLookupError):
            continue
        if fields[0] == "Z" and int(fields[1]) == pid:
            zombies.append(int(entry))
    return zombies


class StagedQuelt:
    """quelt run from a folder of its own: a copy of the built executable with ext.ini, bin.ini and res/,
    its own XDG_RUNTIME_DIR, on the given display. Every type word starts /bin/true, so that commands
    that start players end at once and leave something to reap. Its stderr goes where stderr says
    (subprocess.PIPE to read it from the process)."""

    EXT_INI = b".ppt=ppt\r\n.mp4=video\r\n.clk=clock\r\n"
    BIN_INI = b"ppt=/bin/true\r\nvideo=/bin/true\r\nclock=/bin/true\r\n"

    def __init__(self, executable, display, stderr=subprocess.DEVNULL, emulator=(), environment=None):
        """emulator: a command that runs the executable (qemu-user for another machine's build);
        environment: more variables for it."""
        if not os.access(executable, os.X_OK):
            raise RuntimeError(executable + " is not built")
        self.folder = tempfile.mkdtemp(prefix="quelt-bench-")
        self.executable = os.path.join(self.folder, "quelt")
        shutil.copy2(executable, self.executable)
        for name, text in (("ext.ini", self.EXT_INI), ("bin.ini", self.BIN_INI)):
            with open(os.path.join(self.folder, name), "wb") as ini:
                ini.write(text)
        os.mkdir(os.path.join(self.folder, "res"))
        with open(os.path.join(self.folder, "res", "talk.ppt"), "wb"):
            pass
        runtime = os.path.join(self.folder, "runtime")
        os.mkdir(runtime, 0o700)
        self.environment = dict(os.environ, DISPLAY=display, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="xcb",
                                **(environment or {}))
        self.stderr = stderr
        self.emulator = list(emulator)
        self.process = None

    def start(self, timeout=15.0, step=0.02):
        """Starts quelt and waits until its command port accepts, looking every step seconds. Returns
        False if it never did."""
        # Tests of other checkouts on this machine take the port for moments at a time.
        if not wait_until(lambda: port_is_free(COMMAND_PORT), 120, step=0.2):
            raise RuntimeError(f"port {COMMAND_PORT} is taken by another program")
        self.process = start(self.emulator + [self.executable], cwd=self.folder, env=self.environment,
                             stdout=subprocess.DEVNULL, stderr=self.stderr)
        return wait_until(lambda: self.process.poll() is not None or port_accepts(COMMAND_PORT), timeout, step) \
            and self.process.poll() is None

    @property
    def pid(self):
        return self.process.pid

    def close(self):
        code = stop(self.process) if self.process else None
        shutil.rmtree(self.folder, ignore_errors=True)
        return code
