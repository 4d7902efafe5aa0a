#!/usr/bin/env python3
"""A local update server for running Tallvane on a machine with no network.

Listens on 127.0.0.1 only and publishes the version text at
/gengxin/kesvo/tallvane.txt (and a small toolbox page at /). Prints the host
("127.0.0.1:PORT") on the first line of standard output once it listens, so that a
caller can hand it to the program as TALLVANE_UPDATE_HOST.

It stops on SIGTERM or SIGINT, when standard input is closed (with --stop-on-eof),
and when the process that started it ends.
"""

import argparse
import ctypes
import http.server
import os
import signal
import sys
import threading

VERSION_PATH = "/gengxin/kesvo/tallvane.txt"


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0, help="port to listen on (default: a free one)")
    parser.add_argument("--version-text", default="v1.000", help='text published (default: "v1.000")')
    parser.add_argument("--stop-on-eof", action="store_true", help="stop when standard input is closed")
    return parser.parse_args()


def make_handler(version_bytes):
    toolbox = (
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Tallvane</title></head>"
        "<body><p>Local update server for Tallvane.</p></body></html>"
    ).encode("utf-8")

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        server_version = "TallvaneUpdate/1"
        sys_version = ""

        def _answer(self, status, body, content_type, send_body=True):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.send_header("Connection", "close")
            self.end_headers()
            if send_body:
                self.wfile.write(body)
            self.close_connection = True

        def _route(self, send_body):
            path = self.path.split("?", 1)[0]
            if path == VERSION_PATH:
                self._answer(200, version_bytes, "text/plain", send_body)
            elif path == "/":
                self._answer(200, toolbox, "text/html; charset=utf-8", send_body)
            else:
                self._answer(404, b"not found", "text/plain", send_body)

        def do_GET(self):
            self._route(True)

        def do_HEAD(self):
            self._route(False)

        def log_message(self, fmt, *args):
            sys.stderr.write("update-server: %s\n" % (fmt % args))

    return Handler


def stop_with_parent(stop):
    """Stops the server when the starting process ends: the kernel's parent-death
    signal where there is one, and a check of the parent id in any case."""
    parent = os.getppid()
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        PR_SET_PDEATHSIG = 1
        libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)
    except (OSError, AttributeError):
        pass
    if os.getppid() != parent:  # the parent ended before the signal was asked for
        stop()
        return

    def watch():
        while not stopped.wait(1.0):
            if os.getppid() != parent:
                stop()
                return

    stopped = threading.Event()
    threading.Thread(target=watch, daemon=True).start()
    return stopped


def main():
    args = parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), make_handler(args.version_text.encode("utf-8")))
    server.daemon_threads = True
    done = threading.Event()

    def stop(*_):
        if not done.is_set():
            done.set()
            threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    stop_with_parent(stop)
    if args.stop_on_eof:
        def wait_eof():
            try:
                while sys.stdin.buffer.read(4096):
                    pass
            except OSError:
                pass
            stop()

        threading.Thread(target=wait_eof, daemon=True).start()

    host, port = server.server_address[:2]
    print("%s:%d" % (host, port), flush=True)
    try:
        server.serve_forever(poll_interval=0.2)
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
