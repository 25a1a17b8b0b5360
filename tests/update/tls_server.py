#!/usr/bin/env python3
"""A small HTTPS server for the updater's tests: serves /ok, and redirects /to-http and
/to-https to the addresses given. Writes its port to PORT_FILE once it listens; ends after a
minute at the latest. Usage: tls_server.py CERT KEY PORT_FILE HTTP_URL HTTPS_URL"""
import http.server
import ssl
import sys
import threading

cert, key, port_file, http_url, https_url = sys.argv[1:6]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        target = {"/to-http": http_url, "/to-https": https_url}.get(self.path)
        if target:
            self.send_response(302)
            self.send_header("Location", target)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        body = b"secure body" if self.path == "/ok" else b"not found"
        self.send_response(200 if self.path == "/ok" else 404)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
threading.Timer(60, server.shutdown).start()
with open(port_file + ".part", "w") as f:
    f.write(str(server.server_address[1]))
import os
os.replace(port_file + ".part", port_file)
server.serve_forever()
