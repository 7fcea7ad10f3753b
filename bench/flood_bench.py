"""The run log's socket under a datagram flood: quelt's processor time while another program floods
the port its run log sends from, against the same time idle. The flood comes from another port of
127.0.0.1, from another address of the machine (127.0.0.2), and goes to quelt's port at another
address of the machine (127.0.0.2, as a flood from the network reaches the machine's own address).
Only the log listener's address and port may reach that socket: the system drops the rest, so quelt
spends nothing on it.
"""

import os
import subprocess
import time

import processes

CASES = (
    ("from another port of 127.0.0.1", "127.0.0.1", "127.0.0.1"),
    ("from another address, 127.0.0.2", "127.0.0.2", "127.0.0.1"),
    ("to the port at 127.0.0.2", "127.0.0.1", "127.0.0.2"),
)


def udp_ports(pid):
    """The local ports of the process's UDP sockets over IPv4."""
    inodes = set()
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[8:-1])
    ports = []
    with open(f"/proc/{pid}/net/udp") as table:
        next(table)
        for line in table:
            fields = line.split()
            if fields[9] in inodes:
                ports.append(int(fields[1].split(":")[1], 16))
    return ports


def run_time(pid, seconds, flood=None):
    """quelt's run time (ms) and context switches over the time, and the flood's datagrams a second."""
    sender = subprocess.Popen(flood + [str(seconds)], stdout=subprocess.PIPE, text=True) if flood else None
    before = processes.thread_figures(pid)
    time.sleep(seconds)
    after = processes.thread_figures(pid)
    rate = 0.0
    if sender:
        out, _ = sender.communicate(timeout=seconds + 10)
        words = out.split()
        rate = int(words[1]) / float(words[3]) if len(words) == 4 else 0.0
    return (after[0] - before[0]) / 1e6, after[1] - before[1], rate


def run(build, display, seconds, say, executable=None):
    executable = executable or os.path.join(build, "app", "quelt")
    flooder = os.path.join(build, "bench", "bench_udp_flood")
    say(f"Flood: datagrams of 64 bytes as fast as one sender can, {seconds} s per case, at the port quelt's run log "
        f"sends from; quelt's run time (all threads, from schedstat)")
    quelt = processes.StagedQuelt(executable, display)
    try:
        if not quelt.start():
            raise RuntimeError("quelt did not open its command port")
        ports = udp_ports(quelt.pid)
        if len(ports) != 1:
            raise RuntimeError(f"quelt has {len(ports)} UDP sockets, not the run log's one")
        time.sleep(0.5)
        rows = [("idle", run_time(quelt.pid, seconds))]
        for name, source, target in CASES:
            rows.append((name, run_time(quelt.pid, seconds, [flooder, source, target, str(ports[0])])))
        alive = quelt.process.poll() is None and processes.port_accepts(processes.COMMAND_PORT)
    finally:
        quelt.close()
    say("")
    say(f"  {'case':<34}{'quelt run time':>16}{'switches':>10}{'datagrams/s':>14}")
    for name, (ms, switches, rate) in rows:
        say(f"  {name:<34}{ms:>13.2f} ms{switches:>10}{rate:>14.0f}")
    # One millisecond in the whole time, as the load benchmark's idle target: a socket that took the
    # flood would cost a busy core.
    met = [(f"{name}: quelt spends under 1 ms in {seconds} s", rows[i + 1][1][0] < 1.0)
           for i, (name, _, _) in enumerate(CASES)]
    met.append(("quelt still serves after the floods", alive))
    return processes.report_targets(met, say)
