#!/usr/bin/env python3
"""Serves fixed HTTP answers (and one HTTPS answer with a self-signed certificate) on 127.0.0.1
while it runs a command, for the HTTP client tests of the Windows build, which run under wine
and so reach the servers of this machine. The command finds them in PLAKON_TEST_HTTP and
PLAKON_TEST_HTTPS_SELF. Usage: http_script_server.py COMMAND ARGS..."""
import http.server
import os
import ssl
import subprocess
import sys
import tempfile
import threading
import time

BIG = b"x" * 5000


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def answer(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if not any(name == "Transfer-Encoding" for name, _ in headers):
            self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def chunked(self, pieces):
        self.send_response(200)
        self.send_header("Transfer-Encoding", "chunked")
        self.send_header("Connection", "close")
        self.end_headers()
        for piece in pieces:
            self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
        self.wfile.write(b"0\r\n\r\n")

    def do_GET(self):
        self.close_connection = True
        path = self.path
        if path == "/ok":
            self.answer(200, b"plain body.")
        elif path == "/chunked":
            self.chunked([b"abc", b"defg"])
        elif path == "/missing":
            self.answer(404, b"no such file")
        elif path == "/big":
            self.answer(200, BIG)
        elif path == "/big-chunked":
            self.chunked([BIG[:1000]] * 5)
        elif path == "/short":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"only ten b")
        elif path == "/redirect":
            self.answer(302, b"", [("Location", "/ok")])
        elif path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "10")
            self.end_headers()
            self.wfile.write(b"ab")
            self.wfile.flush()
            time.sleep(8)
        else:
            self.answer(404, b"unknown")

    def log_message(self, *args):
        pass


def serve(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
secure = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with tempfile.TemporaryDirectory() as folder:
    cert, key = os.path.join(folder, "self.pem"), os.path.join(folder, "self.key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", key, "-out", cert], check=True, capture_output=True)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    secure.socket = context.wrap_socket(secure.socket, server_side=True)
os.environ["PLAKON_TEST_HTTP"] = f"http://127.0.0.1:{serve(plain)}"
os.environ["PLAKON_TEST_HTTPS_SELF"] = f"https://127.0.0.1:{serve(secure)}"
sys.exit(subprocess.run(sys.argv[1:]).returncode)
