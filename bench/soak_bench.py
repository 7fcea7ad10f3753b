"""The soak run: quelt from its staged folder takes many connections, a tenth of them malformed, first
ten and then fifty at a time. Afterwards every well-formed connection must have had its whole reply,
quelt's resident memory must be within 5% of where it was after the warm-up, its thread count and open
descriptors must be back, and no child of it may be left a zombie.
"""

import os
import subprocess
import time

import processes

WARM_UP = 5000


def figures(pid):
    return {"rss_kb": processes.status_field(pid, "VmRSS"), "threads": processes.status_field(pid, "Threads"),
            "fds": processes.open_descriptors(pid), "zombies": len(processes.zombie_children(pid))}


def settled(pid, timeout=30.0):
    """quelt's figures once connections in hand have ended: two readings half a second apart agree on
    threads and descriptors, and no started player is left to reap."""
    last = figures(pid)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        time.sleep(0.5)
        now = figures(pid)
        if (now["threads"], now["fds"]) == (last["threads"], last["fds"]) and now["zombies"] == 0:
            return now
        last = now
    return last


def drive(client, connections, concurrency, say):
    started = time.monotonic()
    run = subprocess.run([client, str(processes.COMMAND_PORT), str(connections), str(concurrency), "600"],
                         capture_output=True, text=True, timeout=660)
    seconds = time.monotonic() - started
    say(f"  {connections} connections, {concurrency} at a time: {seconds:.1f} s, {connections / seconds:.0f} per s")
    for line in run.stdout.splitlines():
        say("    " + line)
    return run.returncode == 0


def run(build, display, connections, say):
    client = os.path.join(build, "bench", "bench_soak_client")
    quelt = processes.StagedQuelt(os.path.join(build, "app", "quelt"), display)
    try:
        if not quelt.start():
            raise RuntimeError(f"quelt did not open its command port {processes.COMMAND_PORT}")
        say(f"Soak: {connections} connections to quelt, a tenth malformed; warm-up of {WARM_UP} first")
        drive(client, WARM_UP, 50, lambda _: None)
        before = settled(quelt.pid)
        half = connections // 2
        clean = drive(client, half, 10, say)
        clean = drive(client, connections - half, 50, say) and clean
        alive = quelt.process.poll() is None
        after = settled(quelt.pid) if alive else None
        say("")
        if not alive:
            say(f"quelt ended during the soak run (exit code {quelt.process.returncode})")
            return False
        growth = 100.0 * (after["rss_kb"] - before["rss_kb"]) / before["rss_kb"]
        say(f"{'':<22}{'after warm-up':>14}{'after soak':>12}")
        say(f"{'RSS (kB)':<22}{before['rss_kb']:>14}{after['rss_kb']:>12}   {growth:+.1f}%")
        for name, key in (("threads", "threads"), ("open descriptors", "fds"), ("zombie children", "zombies")):
            say(f"{name:<22}{before[key]:>14}{after[key]:>12}")
        met = [("every well-formed connection got its whole reply", clean),
               ("RSS within 5% of after warm-up", growth <= 5.0),
               ("thread count back", after["threads"] <= before["threads"]),
               ("open descriptors back", after["fds"] <= before["fds"]),
               ("no zombie", after["zombies"] == 0)]
        return processes.report_targets(met, say)
    finally:
        quelt.close()
