"""The benchmark's Python peer: what a user might write in place of quelt's command server.

A socketserver.ThreadingTCPServer on 127.0.0.1 that reads lines until the empty line, sends three
60-byte run-log datagrams per line to 127.0.0.1:19800 and answers with the fixed reply, one send per
line. Runs until it is killed.

    python3 python_peer.py PORT
"""

import socket
import socketserver
import sys
import time

LOG_TARGET = ("127.0.0.1", 19800)
DATAGRAM_SIZE = 60
log_socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)


def stamp():
    return time.strftime("%Y-%m-%d %H:%M:%S")


def log(text):
    line = b"[" + stamp().encode() + b"] " + text
    log_socket.sendto(line[:DATAGRAM_SIZE - 2].ljust(DATAGRAM_SIZE - 2) + b"\r\n", LOG_TARGET)


class CommandHandler(socketserver.StreamRequestHandler):
    timeout = 5

    def handle(self):
        try:
            while True:
                raw = self.rfile.readline(65536)
                line = raw.rstrip(b"\r\n")
                word, space, argument = line.partition(b" ")
                log(line)
                log(b"cmd=" + word)
                log(b"filename=" + argument)
                if not raw or not line:
                    break
        except OSError:
            pass
        reply = ["HTTP/1.1 200 OK", "Server: quelt", "Content-Type: text/plain; charset=UTF-8",
                 "Now: " + stamp(), "Connection: close", "Content-Length: 2", "", "OK"]
        try:
            for text in reply:
                self.wfile.write(text.encode() + b"\r\n")
        except OSError:
            pass


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


def main():
    server = Server(("127.0.0.1", int(sys.argv[1])), CommandHandler)
    print("listening", server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
