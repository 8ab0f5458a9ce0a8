#!/usr/bin/python3
"""An HTTPS server on 127.0.0.1 for the updater's tests.

usage: feed_server.py --cert CERT.pem --key KEY.pem --root DIR [--mode serve|hang|garbage]
                      [--gate FILE]

Prints the port it listens on as the first line of standard output. "serve" answers GET with the
files under DIR (404 otherwise), "hang" reads the request and never answers, "garbage" answers
every GET with bytes that are no JSON and no zip. With --gate, a JSON file is sent only once FILE
exists (at most two minutes later): until then the answer trickles white space, which JSON allows
before a value, so that the client's time-out never ends the request. Ends on SIGTERM.
"""

import argparse
import http.server
import os
import signal
import ssl
import sys
import threading
import time

parser = argparse.ArgumentParser()
parser.add_argument("--cert", required=True)
parser.add_argument("--key", required=True)
parser.add_argument("--root", required=True)
parser.add_argument("--mode", default="serve", choices=["serve", "hang", "garbage"])
parser.add_argument("--gate")
args = parser.parse_args()
root = os.path.realpath(args.root)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *a):
        sys.stderr.write("feed_server: " + (fmt % a) + "\n")

    def send(self, code, body, kind="application/octet-stream"):
        self.send_response(code)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if args.mode == "hang":
            time.sleep(3600)
            return
        if args.mode == "garbage":
            self.send(200, b"\x89PNG\r\n\x1a\n\x00\x00garbage{\"version\":", "application/json")
            return
        path = os.path.realpath(os.path.join(root, self.path.split("?")[0].lstrip("/")))
        if not path.startswith(root + os.sep) or not os.path.isfile(path):
            self.send(404, b"not found\n", "text/plain")
            return
        with open(path, "rb") as f:
            body = f.read()
        if args.gate and path.endswith(".json"):
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            deadline = time.monotonic() + 120
            while not os.path.exists(args.gate) and time.monotonic() < deadline:
                self.wfile.write(b"1\r\n \r\n")
                self.wfile.flush()
                time.sleep(0.5)
            self.wfile.write(b"%x\r\n%s\r\n0\r\n\r\n" % (len(body), body))
            return
        self.send(200, body, "application/json" if path.endswith(".json") else "application/zip")


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(args.cert, args.key)
server.socket = context.wrap_socket(server.socket, server_side=True)
signal.signal(signal.SIGTERM, lambda *_: threading.Thread(target=server.shutdown).start())
print(server.server_address[1], flush=True)
server.serve_forever()
