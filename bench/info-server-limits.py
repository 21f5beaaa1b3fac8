#!/usr/bin/python3
"""The info server at its limits, measured once on loopback, for one or more builds side by side:

  * at its open-file limit (256) with 150 clients fetching a 64 MiB file without reading:
    the server's CPU over 2 s and a fresh GET's answer time, then the same once the clients
    have gone, and whether SIGTERM then stops it;
  * its memory with 10 and 40 clients that do not read a 64 MiB scenario answer, and a
    fresh request's answer time meanwhile.

    bench/info-server-limits.py [--info-server build/info-server] [--info-server OTHER ...]
"""

import argparse
import os
import resource
import socket
import subprocess
import sys
import tempfile
import time

MIB = 1024 * 1024


sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
rss_kib = __import__("info-server-hostile").rss_kib


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def cpu_percent(pid, seconds=2.0):
    start = cpu_seconds(pid)
    time.sleep(seconds)
    return (cpu_seconds(pid) - start) / seconds * 100


def timed(port, request, timeout=5.0):
    """Seconds to the status line, and the status; (None, reason) without an answer."""
    start = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            s.sendall(request)
            line = s.recv(64).split(b"\r\n", 1)[0].decode(errors="replace")
        if not line:
            return None, "closed"
        return time.monotonic() - start, line[9:12]
    except OSError as e:
        return None, type(e).__name__


def show(answer):
    seconds, status = answer
    return f"none ({status})" if seconds is None else f"{seconds * 1000:.1f} ms ({status})"


def start(exe, work, flags, file_limit=None):
    port_file = os.path.join(work, "port")
    if os.path.exists(port_file):
        os.remove(port_file)

    def limit():
        if file_limit:
            resource.setrlimit(resource.RLIMIT_NOFILE, (file_limit, file_limit))

    server = subprocess.Popen([exe, "--port", "0", "--port-file", port_file] + flags,
                              stderr=subprocess.DEVNULL, preexec_fn=limit)
    for _ in range(400):
        if os.path.exists(port_file):
            break
        time.sleep(0.05)
    return server, int(open(port_file).read())


def stop(server):
    server.send_signal(15)
    try:
        return f"exit {server.wait(5)}"
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()
        return "no exit in 5 s (killed)"


def clients(port, count, request):
    held = []
    for _ in range(count):
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.connect(("127.0.0.1", port))
        s.sendall(request)
        held.append(s)
    return held


def at_the_descriptor_limit(exe, work):
    site = os.path.join(work, "site")
    os.makedirs(site, exist_ok=True)
    with open(os.path.join(site, "big.bin"), "wb") as f:
        f.truncate(64 * MIB)
    with open(os.path.join(site, "index.html"), "w") as f:
        f.write("index")
    server, port = start(exe, work, ["--site", site], file_limit=256)
    get = b"GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"
    out = {}
    try:
        held = clients(port, 150, b"GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        time.sleep(1)
        out["fresh GET at the limit"] = show(timed(port, get))
        out["CPU at the limit"] = f"{cpu_percent(server.pid):.1f} %"
        for s in held:
            s.close()
        time.sleep(1)
        out["CPU after the clients went"] = f"{cpu_percent(server.pid):.1f} %"
        out["fresh GET after"] = show(timed(port, get))
    finally:
        out["SIGTERM"] = stop(server)
    return out


def shared_answer(exe, work, counts=(10, 40)):
    scenario = os.path.join(work, "big.json")
    with open(scenario, "w") as f:
        f.write('{"bodyBytes": {"commonInfo": 67108864}}')
    form = b"Mode=CommonInfo"
    post = (b"POST /appli/AppProperty/mysql_GetData.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            b"Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
            + str(len(form)).encode() + b"\r\n\r\n" + form)
    get = b"GET /appli/ipcheck_v2.php HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"
    out = {}
    for count in counts:
        server, port = start(exe, work, ["--scenario", scenario])
        try:
            base = rss_kib(server.pid, "VmRSS:")
            held = clients(port, count, post)
            for s in held:
                s.settimeout(30)
                s.recv(64)
            out[f"{count} clients: fresh request"] = show(timed(port, get))
            rss = rss_kib(server.pid, "VmRSS:")
            peak = rss_kib(server.pid, "VmHWM:")
            out[f"{count} clients: RSS (peak)"] = \
                f"{(rss - base) / 1024:.0f} MB ({(peak - base) / 1024:.0f} MB)"
            for s in held:
                s.close()
        finally:
            stop(server)
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--info-server", action="append")
    args = parser.parse_args()
    builds = args.info_server or ["build/info-server"]
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 8192), hard))
    results = []
    for exe in builds:
        with tempfile.TemporaryDirectory() as work:
            row = at_the_descriptor_limit(exe, work)
            row.update(shared_answer(exe, work))
            results.append(row)
    width = max(len(k) for k in results[0])
    print(f"{'':{width}}  " + "  ".join(f"{b:>32}" for b in builds))
    for key in results[0]:
        print(f"{key:{width}}  " + "  ".join(f"{r[key]:>32}" for r in results))
    return 0


if __name__ == "__main__":
    sys.exit(main())
