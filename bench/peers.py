"""The servers that the load benchmark drives: quelt from its staged folder and the four peers that
answer the same protocol. Each listens on 127.0.0.1 only and reports the processes whose time counts.
"""

import os
import subprocess
import tempfile

import processes

NGINX_CONFIG = """\
worker_processes 1;
daemon off;
master_process on;
pid {folder}/nginx.pid;
error_log {folder}/error.log warn;
events {{ worker_connections 1024; }}
http {{
  access_log off;
  keepalive_timeout 0;
  client_body_temp_path {folder}/body;
  proxy_temp_path {folder}/proxy;
  fastcgi_temp_path {folder}/fastcgi;
  uwsgi_temp_path {folder}/uwsgi;
  scgi_temp_path {folder}/scgi;
  server {{
    listen 127.0.0.1:{port};
    default_type text/plain;
    location / {{ return 200 "OK"; }}
  }}
}}
"""


def _children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as children:
            return [int(child) for child in children.read().split()]
    except FileNotFoundError:
        return []


class Server:
    name = ""
    port = 0

    def pids(self):
        """The processes whose processor time and memory are this server's."""
        return [self.process.pid]

    def close(self):
        processes.stop(self.process)


class Nginx(Server):
    name = "nginx"

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="bench-nginx-")
        self.port = processes.free_port()
        config = os.path.join(self.folder, "nginx.conf")
        with open(config, "w") as text:
            text.write(NGINX_CONFIG.format(folder=self.folder, port=self.port))
        self.process = processes.start(["nginx", "-p", self.folder, "-c", config, "-e", self.folder + "/error.log"],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not processes.wait_until(lambda: processes.port_accepts(self.port), 10):
            raise RuntimeError("nginx did not start; see " + self.folder + "/error.log")

    def pids(self):
        return [self.process.pid] + _children(self.process.pid)


class Reference(Server):
    """One of the C++ references: ten threads in accept() (C ref), or one accept thread handing each
    connection to a pool of ten (C handoff)."""

    def __init__(self, name, executable):
        self.name = name
        self.port = processes.free_port()
        # The references listen with a backlog like nginx's own.
        self.process = processes.start([executable, str(self.port), "511"], stdout=subprocess.PIPE, text=True)
        if not processes.wait_for_line(self.process, "listening", 10):
            raise RuntimeError(f"the {name} reference did not start")


class Python(Server):
    name = "Python"

    def __init__(self, script):
        self.port = processes.free_port()
        self.process = processes.start(["/usr/bin/python3", script, str(self.port)], stdout=subprocess.PIPE, text=True)
        if not processes.wait_for_line(self.process, "listening", 10):
            raise RuntimeError("the Python peer did not start")


class Quelt(Server):
    name = "quelt"
    port = processes.COMMAND_PORT

    def __init__(self, executable, display):
        self.staged = processes.StagedQuelt(executable, display)
        if not self.staged.start():
            self.staged.close()
            raise RuntimeError("quelt did not open its command port " + str(self.port))
        self.process = self.staged.process

    def close(self):
        self.staged.close()
