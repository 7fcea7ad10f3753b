"""Runs quelt's benchmarks and prints their tables: the load benchmark against nginx, the two C++
references (without and with a hand-off to a pool) and the Python peer (with the idle and eleven-held
processor check), the start-up benchmark against a minimal Qt program and a minimal Xlib program,
repeated starts on a bare X server and the end under a signal storm, the soak run, slow peers beside
controllers, player control (closing players' windows and starting a player, each against a C
program), the times of closing players through a Wayland compositor (desktops: figures only, no
target), quelt's processor time under a datagram flood at its run log's socket (flood), the
operators' part (the system log drop-in's lossless rate beside quelt's, and the firewall script's
time; as root only), quelt.exe under wine beside the Linux quelt (wine: figures only; needs root and
a Windows build, scripts/build-windows.sh), the collector's metrics (metrics: mtail's lines a second
on the file of all screens against the rate of one busy screen; figures only), and the arm64 build
under qemu-user beside the amd64 one (arm64: figures only; needs scripts/build-arm64.sh), and the
start's cost of keeping the screen on, the X server's part and the session bus's (screenon).

    python3 bench/bench.py --build BUILD_DIR [--rounds 3] [--seconds 5] [--starts 300] [load] [startup] [starts] [storm]
        [soak] [slowpeers] [player] [desktops] [flood] [syslog] [wine] [metrics] [screenon] [arm64]

With no part named, all but syslog, wine and arm64 run. Exits 1 when a target was missed or a part failed.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import processes  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def say(text):
    print(text, flush=True)


def with_display(body):
    """Runs body(display) on the session's display, or on a private X server when there is none."""
    if os.environ.get("DISPLAY"):
        return body(os.environ["DISPLAY"])
    server = processes.XServer()
    try:
        return body(server.display)
    finally:
        server.close()


def log_sink(build):
    if not processes.wait_until(lambda: processes.port_is_free(processes.LOG_PORT, kind=processes.socket.SOCK_DGRAM),
                                120, step=0.2):
        raise RuntimeError(f"UDP port {processes.LOG_PORT} is taken by another program")
    sink = processes.start([os.path.join(build, "bench", "bench_log_sink")], stdout=processes.subprocess.PIPE, text=True)
    if not processes.wait_for_line(sink, "listening", 10):
        raise RuntimeError("the log listener did not start")
    return sink


def load(arguments):
    import load_bench
    import peers

    sink = log_sink(arguments.build)

    def body(display):
        servers = []
        try:
            try:
                servers.append(peers.Quelt(os.path.join(arguments.build, "app", "quelt"), display))
            except RuntimeError as missing:
                say(f"quelt is left out of the load benchmark: {missing}")
            servers.append(peers.Nginx())
            servers.append(peers.Reference("C ref", os.path.join(arguments.build, "bench", "bench_reference_server")))
            servers.append(peers.Reference("C handoff", os.path.join(arguments.build, "bench", "bench_handoff_server")))
            servers.append(peers.Python(os.path.join(HERE, "python_peer.py")))
            return load_bench.run(servers, arguments.rounds, arguments.seconds, say)
        finally:
            for server in servers:
                server.close()

    try:
        return with_display(body)
    finally:
        processes.stop(sink)
        say("Log listener: " + sink.stdout.read().strip())


def startup(arguments):
    import startup_bench

    return startup_bench.run(arguments.build, os.path.join(HERE, "..", "resources", "background.jpg"),
                             arguments.startup_runs, say)


def soak(arguments):
    import soak_bench

    sink = log_sink(arguments.build)
    try:
        return with_display(lambda display: soak_bench.run(arguments.build, display, arguments.connections, say))
    finally:
        processes.stop(sink)


def slowpeers(arguments):
    import slow_peers_bench

    return with_display(lambda display: slow_peers_bench.run(arguments.build, display, say))


def player(arguments):
    import player_bench
    import start_bench

    closes = player_bench.close(arguments.build, arguments.rounds, say)
    starts = start_bench.run(arguments.build, arguments.rounds, say)
    return closes and starts


def starts(arguments):
    import lifecycle_bench

    return lifecycle_bench.starts(arguments.build, arguments.starts, say)


def storm(arguments):
    import lifecycle_bench

    return lifecycle_bench.storm(arguments.build, arguments.rounds, say)


def flood(arguments):
    import flood_bench

    sink = log_sink(arguments.build)
    try:
        return with_display(lambda display: flood_bench.run(arguments.build, display, arguments.seconds, say))
    finally:
        processes.stop(sink)


def syslog(arguments):
    import syslog_bench

    return syslog_bench.run(arguments.build, say)


def wine(arguments):
    report = processes.subprocess.run([os.path.join(HERE, "wine_bench.sh"), arguments.build, arguments.windows_build,
                                       str(arguments.rounds), str(arguments.seconds)], timeout=900)
    if report.returncode != 0:
        raise RuntimeError(f"wine_bench.sh exited with {report.returncode}")
    return True


def metrics(arguments):
    import metrics_bench

    return with_display(lambda display: metrics_bench.run(arguments.build, display, arguments.seconds, log_sink, say))


def arm64(arguments):
    import arm64_bench

    root = processes.subprocess.run([os.path.join(HERE, "..", "scripts", "build-arm64.sh"), "--root-path"],
                                    capture_output=True, text=True, check=True).stdout.strip()
    return with_display(lambda display: arm64_bench.run(arguments.build, arguments.arm64_build, root, arguments.rounds,
                                                        arguments.seconds, display, say))


def screenon(arguments):
    import screen_on_bench

    return screen_on_bench.run(arguments.build, say)


def desktops(arguments):
    import wayland_bench

    return wayland_bench.run(arguments.build, 30, say)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="a build folder configured with QUELT_BUILD_BENCH=ON")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seconds", type=int, default=5, help="length of one wrk run")
    parser.add_argument("--startup-runs", type=int, default=15, help="start-up runs of each program")
    parser.add_argument("--connections", type=int, default=100000, help="connections of the soak run")
    parser.add_argument("--starts", type=int, default=300, help="starts of the starts part")
    parser.add_argument("--windows-build", default=os.path.join(HERE, "..", "build-windows"),
                        help="the Windows build of the wine part (scripts/build-windows.sh)")
    parser.add_argument("--arm64-build", default=os.path.join(HERE, "..", "build-arm64"),
                        help="the arm64 build of the arm64 part (scripts/build-arm64.sh)")
    parser.add_argument("parts", nargs="*",
                        help="load, startup, starts, storm, soak, slowpeers, player, desktops, flood, syslog, wine, metrics, "
                             "screenon or arm64; all but syslog, wine and arm64 when none is named")
    arguments = parser.parse_args()
    arguments.build = os.path.abspath(arguments.build)
    arguments.arm64_build = os.path.abspath(arguments.arm64_build)
    parts = {"load": load, "startup": startup, "starts": starts, "storm": storm, "soak": soak, "slowpeers": slowpeers,
             "player": player, "desktops": desktops, "flood": flood, "syslog": syslog, "wine": wine, "metrics": metrics,
             "arm64": arm64, "screenon": screenon}
    chosen = arguments.parts or ["load", "startup", "starts", "storm", "soak", "slowpeers", "player", "desktops", "flood",
                                 "metrics", "screenon"]
    unknown = [name for name in chosen if name not in parts]
    if unknown:
        parser.error("unknown part: " + " ".join(unknown))
    all_met = True
    try:
        for name in chosen:
            say(f"\n=== {name} ===")
            try:
                all_met = parts[name](arguments) and all_met
            except RuntimeError as failure:
                say(f"{name} failed: {failure}")
                all_met = False
    finally:
        processes.end_all()
    say("\nAll targets met." if all_met else "\nSome targets were missed or a part failed (see above).")
    return 0 if all_met else 1


if __name__ == "__main__":
    sys.exit(main())
