"""Loopback HTTPS server for the updater tests.

usage: https_server.py ROOT CERT KEY -- prints the port on the first line, then serves until killed.

Routes (NAME is a file under ROOT):
  /status/CODE                  answers CODE with an empty body
  /redirect/N/REST              redirects N times, then to /REST
  /http-redirect/REST           redirects to plain http (must be refused)
  /file/NAME                    the file with Content-Length
  /chunked/NAME                 the file in three chunks (Transfer-Encoding: chunked)
  /nolength/NAME                the file without a length, ended by closing the connection
  /gated/NAME                   the file with Content-Length: two thirds at once, the rest once ROOT/NAME.gate exists
  /truncated/NAME               announces 100 bytes more than it sends, then closes
  /short-length/NAME            announces 100 bytes fewer than it sends
  /truncated-chunked/NAME       one chunk, then closes without the final chunk
  /echo/...                     JSON with the request's path, Accept and User-Agent
  /silent/...                   reads the request and never answers
  /headers-then-silence/NAME    the headers of /file/NAME, then nothing
  /stall/NAME                   the headers and two thirds of /file/NAME, then nothing
  /trickle/NAME                 the headers of /file/NAME, then its bytes one at a time, 20 a second
  /flood/...                    an endless body without a length
The last five go on until the client gives up and closes the connection.
Every request path is appended to ROOT/requests.log.
"""
import json
import os
import ssl
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT, CERT, KEY = sys.argv[1], sys.argv[2], sys.argv[3]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def body_of(self, name):
        with open(os.path.join(ROOT, name), "rb") as f:
            return f.read()

    def head(self, code, headers):
        self.send_response(code)
        for key, value in headers.items():
            self.send_header(key, value)
        self.end_headers()

    def do_GET(self):
        with open(os.path.join(ROOT, "requests.log"), "a") as log:
            log.write(self.path + "\n")
        parts = self.path.lstrip("/").split("/", 1)
        route, rest = parts[0], parts[1] if len(parts) > 1 else ""
        getattr(self, "route_" + route.replace("-", "_"), self.not_found)(rest)

    def not_found(self, _rest):
        self.head(404, {"Content-Length": "0"})

    def route_status(self, rest):
        code = int(rest)
        self.head(code, {} if code == 204 else {"Content-Length": "0"})

    def route_redirect(self, rest):
        count, target = rest.split("/", 1)
        location = f"/redirect/{int(count) - 1}/{target}" if int(count) > 1 else "/" + target
        self.head(302, {"Location": location, "Content-Length": "0"})

    def route_http_redirect(self, rest):
        self.head(302, {"Location": f"http://127.0.0.1:{self.server.server_port}/{rest}", "Content-Length": "0"})

    def route_file(self, rest):
        body = self.body_of(rest)
        self.head(200, {"Content-Length": str(len(body))})
        self.wfile.write(body)

    def route_chunked(self, rest):
        body = self.body_of(rest)
        self.head(200, {"Transfer-Encoding": "chunked"})
        third = max(1, (len(body) + 2) // 3)
        for start in range(0, len(body), third):
            piece = body[start:start + third]
            self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.flush()
        self.wfile.write(b"0\r\n\r\n")

    def route_nolength(self, rest):
        body = self.body_of(rest)
        self.head(200, {"Connection": "close"})
        self.wfile.write(body)
        self.close_connection = True

    def route_gated(self, rest):
        body = self.body_of(rest)
        self.head(200, {"Content-Length": str(len(body))})
        cut = len(body) // 3 * 2
        self.wfile.write(body[:cut])
        self.wfile.flush()
        while not os.path.exists(os.path.join(ROOT, rest + ".gate")):
            time.sleep(0.02)
        self.wfile.write(body[cut:])

    def route_truncated(self, rest):
        body = self.body_of(rest)
        self.head(200, {"Content-Length": str(len(body) + 100), "Connection": "close"})
        self.wfile.write(body)
        self.close_connection = True

    def route_short_length(self, rest):
        body = self.body_of(rest)
        self.head(200, {"Content-Length": str(len(body) - 100), "Connection": "close"})
        self.wfile.write(body)
        self.close_connection = True

    def route_truncated_chunked(self, rest):
        body = self.body_of(rest)
        self.head(200, {"Transfer-Encoding": "chunked"})
        self.wfile.write(b"%x\r\n%s\r\n" % (len(body), body))
        self.wfile.flush()
        self.close_connection = True

    def until_client_leaves(self):
        try:
            while self.rfile.read(1):
                pass
        except OSError:
            pass
        self.close_connection = True

    def route_silent(self, _rest):
        self.until_client_leaves()

    def route_headers_then_silence(self, rest):
        self.head(200, {"Content-Length": str(len(self.body_of(rest)))})
        self.wfile.flush()
        self.until_client_leaves()

    def route_stall(self, rest):
        body = self.body_of(rest)
        self.head(200, {"Content-Length": str(len(body))})
        self.wfile.write(body[: len(body) // 3 * 2])
        self.wfile.flush()
        self.until_client_leaves()

    def route_trickle(self, rest):
        body = self.body_of(rest)
        self.head(200, {"Content-Length": str(len(body))})
        try:
            for i in range(len(body)):
                self.wfile.write(body[i : i + 1])
                self.wfile.flush()
                time.sleep(0.05)
        except OSError:
            pass
        self.close_connection = True

    def route_flood(self, _rest):
        self.head(200, {"Connection": "close"})
        block = b"[" * 65536
        try:
            while True:
                self.wfile.write(block)
        except OSError:
            pass
        self.close_connection = True

    def route_echo(self, _rest):
        body = json.dumps({"path": self.path, "accept": self.headers.get("Accept"),
                           "user_agent": self.headers.get("User-Agent")}).encode()
        self.head(200, {"Content-Length": str(len(body)), "Content-Type": "application/json"})
        self.wfile.write(body)


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(CERT, KEY)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_port, flush=True)
server.serve_forever()
