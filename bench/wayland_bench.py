"""The Wayland part of closing players (bench/wayland_close.cpp) timed on a headless sway with a runtime
folder of its own and a few other windows open: one answer of the compositor over a fresh connection,
the whole look-up when no window matches (connect, list), and the whole call when one does (connect,
list, close, the answer after the close), each of a fresh window. Prints the median and the largest of
each over the rounds. Figures only, no target.

sway refuses to run as root: as root, sway and its windows run as nobody.
"""

import json
import os
import pwd
import shutil
import statistics
import subprocess
import tempfile

import processes

OTHER_WINDOWS = 5


def _words(path):
    """The words of a file; none while it does not exist."""
    try:
        with open(path) as file:
            return file.read().split()
    except FileNotFoundError:
        return []


class _Sway:
    """A headless sway on one 1920x1080 output, run as User (a passwd entry) or as the caller."""

    def __init__(self, folder, user):
        self._user = user
        self._windows = []
        runtime = os.path.join(folder, "runtime")
        os.mkdir(runtime, 0o700)
        ready = os.path.join(runtime, "ready")
        config = os.path.join(folder, "sway.config")
        with open(config, "w") as file:
            file.write("xwayland disable\n"
                       "output HEADLESS-1 resolution 1920x1080\n"
                       f"exec sh -c 'echo \"$WAYLAND_DISPLAY $SWAYSOCK\" > {ready}'\n")
        if user:
            for path in (folder, runtime, config):
                os.chown(path, user.pw_uid, user.pw_gid)
        self._log = open(os.path.join(folder, "sway.log"), "w+")
        environment = {name: value for name, value in os.environ.items() if name not in ("WAYLAND_DISPLAY", "DISPLAY")}
        environment.update(HOME=folder, XDG_RUNTIME_DIR=runtime, WLR_BACKENDS="headless", WLR_HEADLESS_OUTPUTS="1",
                           WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman")
        self.process = self.start(["sway", "--config", config], environment, stderr=self._log)
        words = processes.wait_until(lambda: _words(ready), 10)
        if len(words) != 2:
            processes.stop(self.process)
            raise RuntimeError(f"sway did not start: {self.log()}")
        self.environment = dict(environment, WAYLAND_DISPLAY=os.path.join(runtime, words[0]), SWAYSOCK=words[1])

    def start(self, command, environment, **options):
        """Starts a program as the session's user."""
        user = {"user": self._user.pw_uid, "group": self._user.pw_gid, "extra_groups": []} if self._user else {}
        return processes.start(command, env=environment, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               **user, **options)

    def lists(self, app_id):
        """Whether sway shows a window of that app id."""
        tree = subprocess.run(["swaymsg", "--type", "get_tree", "--raw"], env=self.environment, capture_output=True,
                              text=True)
        if tree.returncode != 0:
            return False
        nodes = [json.loads(tree.stdout)]
        while nodes:
            node = nodes.pop()
            if node.get("app_id") == app_id:
                return True
            nodes.extend(node.get("nodes", []) + node.get("floating_nodes", []))
        return False

    def open_window(self, app_id):
        """Opens a window and returns as soon as sway shows it: a close is timed while the compositor still
        draws the window's first frames, as when a player that has just started is closed."""
        window = self.start(["foot", f"--app-id={app_id}", "sleep", "60"], self.environment,
                            stderr=subprocess.DEVNULL)
        self._windows.append(window)
        if not processes.wait_until(lambda: self.lists(app_id), 10, step=0.001):
            raise RuntimeError(f"no window from foot: {self.log()}")
        return window

    def log(self):
        self._log.seek(0)
        return self._log.read().strip()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        for window in self._windows:
            processes.stop(window)
        processes.stop(self.process)
        self._log.close()


def _ask(probe, line):
    probe.stdin.write(line + "\n")
    probe.stdin.flush()
    answer = probe.stdout.readline().strip()
    if answer in ("", "failed"):
        raise RuntimeError(f"bench_wayland_close: {line} failed")
    return float(answer)


def _rounds(sway, probe, rounds):
    """The times of each kind of call. The look-ups first, while the compositor is idle; then the closes, each of
    a fresh window."""
    answer, look_up, close = [], [], []
    for _ in range(rounds):
        answer.append(_ask(probe, "answer"))
        look_up.append(_ask(probe, "look-up"))
    for _ in range(rounds):
        player = sway.open_window("player")
        close.append(_ask(probe, "close player"))
        if not processes.wait_until(lambda: player.poll() is not None, 10):
            raise RuntimeError("the window asked to close stayed")
        processes.stop(player)
    return answer, look_up, close


def _report(say, what, times):
    say(f"{what:<44} {statistics.median(times):8.2f} ms {max(times):8.2f} ms")


def run(build, rounds, say):
    for tool in ("sway", "swaymsg", "foot"):
        if not shutil.which(tool):
            raise RuntimeError(f"{tool} is not installed (scripts/install-deps.sh)")
    user = pwd.getpwnam("nobody") if os.geteuid() == 0 else None
    folder = tempfile.mkdtemp(prefix="quelt-wayland-bench-")
    try:
        with _Sway(folder, user) as sway:
            for n in range(OTHER_WINDOWS):
                sway.open_window(f"other-{n}")
            probe = processes.start([os.path.join(build, "bench", "bench_wayland_close")], env=sway.environment,
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            try:
                answer, look_up, close = _rounds(sway, probe, rounds)
            finally:
                probe.stdin.close()
                processes.stop(probe)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    version = subprocess.run(["sway", "--version"], capture_output=True, text=True).stdout.split()[-1]
    say(f"sway {version} headless, {OTHER_WINDOWS + 1} windows listed, {rounds} rounds      median      largest")
    _report(say, "connect and one answer", answer)
    _report(say, "connect and list, no window matches", look_up)
    _report(say, "connect, list, close one, its answer", close)
    return True
