#!/usr/bin/python3
"""The info server under hostile clients, measured once on loopback:

  * how long a fresh GET of index.html takes while 1000 idle connections are open;
  * the server's peak RSS while 4 clients each send a request for the WebAssembly module
    with 2700 ranges (an 8 KB Range header) and never read the answer.

    bench/info-server-hostile.py [--info-server build/info-server] [--site build-web/site]
"""

import argparse
import os
import resource
import socket
import subprocess
import sys
import tempfile
import time


def rss_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field):
                return int(line.split()[1])
    return -1


def timed_get(port, path):
    start = time.monotonic()
    with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
        s.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n".encode())
        data = b""
        while chunk := s.recv(65536):
            data += chunk
    return time.monotonic() - start, data.split(b"\r\n", 1)[0].decode()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--info-server", default="build/info-server")
    parser.add_argument("--site", default="build-web/site")
    args = parser.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 8192), hard))
    wasm = next(n for n in sorted(os.listdir(args.site)) if n.startswith("reversi") and n.endswith(".wasm"))
    with tempfile.TemporaryDirectory() as work:
        port_file = os.path.join(work, "port")
        server = subprocess.Popen([args.info_server, "--port", "0", "--port-file", port_file,
                                   "--site", args.site], stderr=subprocess.DEVNULL)
        try:
            for _ in range(200):
                if os.path.exists(port_file):
                    break
                time.sleep(0.05)
            port = int(open(port_file).read())
            base = rss_kib(server.pid, "VmRSS:")

            idle = [socket.create_connection(("127.0.0.1", port)) for _ in range(1000)]
            time.sleep(0.5)
            seconds, status = timed_get(port, "/index.html")
            print(f"fresh GET /index.html with {len(idle)} idle connections open: {seconds * 1000:.1f} ms ({status})")
            for s in idle:
                s.close()

            ranges = "bytes=0-" + ",0-" * 2700
            clients = []
            for _ in range(4):
                s = socket.create_connection(("127.0.0.1", port))
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                s.sendall(f"GET /{wasm} HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: {ranges}\r\n\r\n".encode())
                clients.append(s)
            peak = 0
            for _ in range(30):
                time.sleep(0.1)
                peak = max(peak, rss_kib(server.pid, "VmHWM:"))
            seconds, status = timed_get(port, "/index.html")
            print(f"Range header of {len(ranges)} bytes ({ranges.count(',') + 1} ranges), 4 clients not reading:")
            print(f"  peak RSS {peak / 1024:.1f} MB (at start {base / 1024:.1f} MB); "
                  f"a fresh GET meanwhile: {seconds * 1000:.1f} ms ({status})")
            for s in clients:
                s.close()
        finally:
            server.terminate()
            server.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
