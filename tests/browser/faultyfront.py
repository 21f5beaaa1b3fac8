"""A small loopback HTTP server in front of the info server that answers chosen requests the
way a server or a network breaks them, for the browser tests of what the page and its service
worker keep:

    short   200 with a length that matches what is sent, but only the first half of the file
            (a file a deploy is still copying), with the real answer's other headers
    404     an empty 404
    drop    the connection closed without an answer
    stall   no answer until the network is cut (then dropped)

Everything else is passed to the info server as it is. `fault(method, path)` decides, per
request: the test sets it. `cut()` is the network gone: every request, and every stalled one,
is dropped until `restore()`. `served` lists (path, how) of every request in order.
"""

import http.client
import http.server
import socketserver
import threading
import time

# How long a file a test makes short stays short (a deploy copying it): every request for it
# meanwhile (a preload and a fetch, a first try and the next) gets the short copy.
SHORT_SECONDS = 2.0

HOP_BY_HOP = {"connection", "keep-alive", "proxy-authenticate", "proxy-authorization", "te",
              "trailer", "transfer-encoding", "upgrade", "content-length"}


class FaultyFront:
    def __init__(self, upstream_port):
        self.upstream = upstream_port
        self.online = True
        self.fault = lambda method, path: None
        self.served = []
        self.lock = threading.Lock()
        self.released = threading.Event()
        front = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                front._answer(self)

            do_POST = do_HEAD = do_GET

        class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True
            allow_reuse_address = True

            def handle_error(self, request, client_address):
                pass  # a browser that went away mid-answer (a page left, a request given up)

        self.httpd = Server(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        self.origin = f"http://127.0.0.1:{self.port}"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def cut(self):
        self.online = False
        self.released.set()

    def restore(self):
        self.released = threading.Event()
        self.online = True

    def close(self):
        self.cut()
        self.httpd.shutdown()
        self.httpd.server_close()

    def _drop(self, handler):
        handler.close_connection = True
        try:
            handler.connection.shutdown(2)
        except OSError:
            pass

    def _answer(self, handler):
        path = handler.path
        how = self.fault(handler.command, path) if self.online else "offline"
        with self.lock:
            self.served.append((path, how or "pass"))
        if how == "stall":
            self.released.wait()
            how = "offline"
        if how in ("offline", "drop"):
            self._drop(handler)
            return
        if how == "404":
            handler.send_response(404)
            handler.send_header("Content-Length", "0")
            handler.end_headers()
            return
        length = int(handler.headers.get("Content-Length") or 0)
        body = handler.rfile.read(length) if length else None
        headers = {k: v for k, v in handler.headers.items() if k.lower() not in HOP_BY_HOP}
        if how == "short":
            headers["Accept-Encoding"] = "identity"  # the bytes themselves, to cut
        upstream = http.client.HTTPConnection("127.0.0.1", self.upstream, timeout=30)
        try:
            upstream.request(handler.command, path, body=body, headers=headers)
            answer = upstream.getresponse()
            data = answer.read()
            status, reason, their = answer.status, answer.reason, answer.getheaders()
        except OSError:
            self._drop(handler)
            return
        finally:
            upstream.close()
        if how == "short" and status == 200:
            data = data[:len(data) // 2]
        handler.send_response(status, reason)
        for k, v in their:
            if k.lower() not in HOP_BY_HOP:
                handler.send_header(k, v)
        handler.send_header("Content-Length", str(len(data)))
        handler.end_headers()
        if handler.command != "HEAD":
            handler.wfile.write(data)


def once(match, how):
    """A fault rule: the first GET whose path `match(path)` accepts is answered `how`, every
    later one passes. `rule.hits` counts the faulted answers."""
    return during(match, how, 0.0)


def during(match, how, seconds):
    """A fault rule: GETs whose path `match(path)` accepts are answered `how` from the first
    of them until `seconds` later (a file a deploy takes that long to copy; 0: the first
    one only), every later one passes. `rule.hits` counts the faulted answers."""
    def rule(method, path):
        if method != "GET" or not match(path):
            return None
        now = time.monotonic()
        if rule.began is None:
            rule.began = now
        elif now - rule.began > seconds:
            return None
        rule.hits += 1
        return how
    rule.hits = 0
    rule.began = None
    return rule
