"""The built site behind nginx, with the local info server as the upstream of the maker's API:
the way the site is meant to be served. Used by the browser tests (--nginx) and the header
test. Every port is a free ephemeral one; everything nginx writes stays in `work`."""

import os
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
MAKE_CONFIG = os.path.join(ROOT, "tools", "nginx", "make-config.py")


def free_port():
    """A port nobody listens on right now (bound to 0 and let go)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, seconds, alive=lambda: True):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if not alive():
            return False
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return True
        except OSError:
            time.sleep(0.05)
    return False


class Nginx:
    """nginx serving `site` on a free loopback port, the API going to `upstream_port`."""

    def __init__(self, binary, site, upstream_port, work, workers=2):
        self.prefix = os.path.join(work, "nginx")
        os.makedirs(self.prefix, exist_ok=True)
        self.proc = None
        last = ""
        # nginx cannot be told to pick a port itself: take a free one, and another should
        # some other process take it first.
        for _ in range(5):
            self.port = free_port()
            subprocess.run([sys.executable if sys.executable else "/usr/bin/python3", MAKE_CONFIG,
                            "--site", site, "--port", str(self.port),
                            "--upstream", f"127.0.0.1:{upstream_port}", "--prefix", self.prefix,
                            "--workers", str(workers)],
                           check=True, stdout=subprocess.DEVNULL)
            conf = os.path.join(self.prefix, "nginx.conf")
            log = os.path.join(self.prefix, "error.log")
            for stale in (os.path.join(self.prefix, "nginx.pid"), log):
                if os.path.exists(stale):
                    os.remove(stale)  # what a try before this one left
            self.proc = subprocess.Popen([binary, "-p", self.prefix, "-c", conf, "-e", log],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
            if self._listening():
                self.origin = f"http://127.0.0.1:{self.port}"
                return
            last = self.log()
            self.close()
        raise RuntimeError(f"nginx did not start:\n{last}")

    def _listening(self):
        """Whether this nginx holds the port. An answer on the port alone is not enough: on a
        busy machine another process may have taken the free port first, and nginx goes on
        retrying its bind for a while, so a connection would reach someone else's server.
        nginx writes its pid file only once it listens."""
        pid_file = os.path.join(self.prefix, "nginx.pid")
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and self.proc.poll() is None:
            if "Address already in use" in self.log():
                return False
            if os.path.exists(pid_file) and wait_for_port(self.port, 1, lambda: self.proc.poll() is None):
                return "Address already in use" not in self.log()
            time.sleep(0.05)
        return False

    def log(self):
        try:
            with open(os.path.join(self.prefix, "error.log"), encoding="utf-8", errors="replace") as f:
                return f.read()[-4000:]
        except OSError:
            return ""

    def close(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()  # SIGTERM: nginx's fast shutdown
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None
