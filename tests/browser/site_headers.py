"""The headers a server gives for each kind of site file: nginx with the configuration of
tools/nginx/make-config.py, or the info server's own --site.

    python3 -m pytest 'site_headers.py::test_headers[nginx]' --info-server BIN [--nginx BIN]
        [--site DIR]

A small fixture site shows every rule (precompressed siblings, content-hashed names, hidden
files, links, folders); with --site the built site is checked file by file as well. Without
nginx (or gzip, brotli) the test skips.
"""

import http.client
import importlib.util
import os
import random
import re
import shutil
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import pytest  # noqa: E402
from harness import require  # noqa: E402
from nginxsite import Nginx, wait_for_port  # noqa: E402

YEAR = "public, max-age=31536000, immutable"

config_source = importlib.util.spec_from_file_location("make_config", os.path.join(ROOT, "tools", "nginx", "make-config.py"))
make_config = importlib.util.module_from_spec(config_source)
config_source.loader.exec_module(make_config)
CSP = make_config.content_security_policy()
TYPES = {ext: t for t, exts in make_config.TYPES for ext in exts.split()}

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)


def get(port, path, headers=None, method="GET"):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    conn.request(method, path, headers=headers or {})
    res = conn.getresponse()
    body = res.read()
    conn.close()
    return res.status, {k.lower(): v for k, v in res.getheaders()}, body


def raw(port, request):
    """A request sent as these very bytes (http.client always adds a Host); the status and
    every header line, repeated ones kept."""
    with socket.create_connection(("127.0.0.1", port), timeout=30) as sock:
        sock.sendall(request)
        res = http.client.HTTPResponse(sock)
        res.begin()
        body = res.read()
        return res.status, res.getheaders(), body


def every(headers, name):
    return [v for k, v in headers if k.lower() == name]


def kept_for_long(cache_controls):
    """Whether any Cache-Control line lets a cache keep this answer for longer than a
    moment (a max-age or immutable; no-store beside it does not make it right)."""
    directives = [d.strip().lower() for v in cache_controls for d in v.split(",")]
    return "immutable" in directives or any(
        m and int(m.group(1)) > 0 for m in (re.fullmatch(r"(?:s-)?max-age=(\d+)", d) for d in directives))


def check_error(port, what, request, want_status, server):
    """An error answer: the policy and nosniff like every other answer, and never kept."""
    status, headers, body = raw(port, request)
    check(status == want_status, f"{what}: status {status}, want {want_status}")
    check(b"SECRET" not in body, f"{what}: served a secret")
    cache = every(headers, "cache-control")
    check(not kept_for_long(cache), f"{what}: an error kept by caches: Cache-Control {cache}")
    if server == "nginx":  # the info server's own error answers are plain text of its own
        csp = every(headers, "content-security-policy")
        check(csp and all(v == CSP for v in csp), f"{what}: CSP {csp}")
        nosniff = every(headers, "x-content-type-options")
        check(nosniff and all(v == "nosniff" for v in nosniff), f"{what}: nosniff {nosniff}")


def make_fixture(site, outside):
    """Every kind of file the site has; compressed forms of other sizes than the plain ones."""
    files = {
        "index.html": "<!DOCTYPE html><title>t</title>",
        "sw.js": "self.addEventListener('fetch', () => {});",
        "manifest.webmanifest": '{"name": "x"}',
        "app.0123456789.css": "body { margin: 0 }",
        "reversi.3f2a9c01bd.js": "var Module = {};",
        "reversi.3f2a9c01bd.wasm": "\0asm" + "x" * 100,
        "assets/index.json": '{"a": 1}',
        "assets/title.0a1b2c3d4e.webp": "RIFF....WEBP",
        "assets/se_turn.5b5b5b5b5b.mp3": "ID3" + "m" * 20,
        "assets/bgm_main.6c6c6c6c6c.wav": "RIFF....WAVE",
        "assets/logo.svg": "<svg xmlns='http://www.w3.org/2000/svg'/>",
        "icon-192.png": "\x89PNG....",
        "stage/index.html": "stage index",
        ".env": "SECRET-CONTENT",
        "assets/.hidden.json": "SECRET-CONTENT",
    }
    for name, text in files.items():
        path = os.path.join(site, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="latin-1") as f:
            f.write(text)
    for name in ("index.html", "sw.js", "manifest.webmanifest", "app.0123456789.css",
                 "reversi.3f2a9c01bd.js", "reversi.3f2a9c01bd.wasm", "assets/index.json"):
        plain = os.path.join(site, name)
        subprocess.run(["gzip", "-k", "-n", "-9", plain], check=True)
        if name != "assets/index.json":  # one file with gzip only
            subprocess.run(["brotli", "-k", "-q", "5", plain], check=True)
    os.makedirs(os.path.join(site, "empty"))
    os.makedirs(outside)
    with open(os.path.join(outside, "secret.txt"), "w") as f:
        f.write("SECRET-CONTENT")
    os.symlink(os.path.join(site, "index.html"), os.path.join(site, "alias.html"))
    os.symlink(outside, os.path.join(site, "outside"))


def check_file(port, path, want_type, cache, compressed=()):
    """One site file in each form a browser may ask for."""
    forms = [("", "", None)]
    if "br" in compressed:
        forms.append(("br, gzip", "br", ".br"))
    if "gzip" in compressed:
        forms.append(("gzip", "gzip", ".gz"))
    plain_tag = None
    for accept, coding, suffix in forms:
        what = f"{path} (Accept-Encoding: {accept or 'none'})"
        status, h, body = get(port, path, {"Accept-Encoding": accept} if accept else {})
        check(status == 200, f"{what}: status {status}")
        check(h.get("content-type") == want_type, f"{what}: Content-Type {h.get('content-type')!r}, want {want_type!r}")
        check(h.get("content-encoding", "") == coding, f"{what}: Content-Encoding {h.get('content-encoding')!r}")
        if compressed:
            check(h.get("vary", "").lower() == "accept-encoding", f"{what}: Vary {h.get('vary')!r}")
        check(h.get("cache-control") == cache, f"{what}: Cache-Control {h.get('cache-control')!r}, want {cache!r}")
        check(h.get("content-security-policy") == CSP, f"{what}: CSP {h.get('content-security-policy')!r}")
        check(h.get("x-content-type-options") == "nosniff", f"{what}: no nosniff")
        if suffix and SITE_DIR:
            name = path.lstrip("/") + ("index.html" if path.endswith("/") else "")
            with open(os.path.join(SITE_DIR, name + suffix), "rb") as f:
                check(body == f.read(), f"{what}: the body is not the {suffix} file")
        tag = h.get("etag")
        check(bool(tag), f"{what}: no ETag")
        if tag:
            headers = {"If-None-Match": tag}
            if accept:
                headers["Accept-Encoding"] = accept
            status, h2, body = get(port, path, headers)
            check(status == 304 and not body, f"{what}: revalidation gave {status}")
            if coding == "":
                plain_tag = tag
    return plain_tag


def check_alike(port, paths, asks=3000):
    """The same request gets the same answer every time: one status, one form, one ETag.
    Asked in a shuffled (but fixed) order on kept-alive connections, so each answer follows
    many different others in the server's memory."""
    rnd = random.Random(27)
    first = {}
    differ = set()
    conn = None
    for _ in range(asks):
        if conn is None or rnd.random() < 0.2:
            if conn:
                conn.close()
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        path = rnd.choice(paths)
        accept = rnd.choice(("br, gzip", "gzip, deflate, br", "gzip", "br", ""))
        conn.request("GET", path, headers={"Accept-Encoding": accept} if accept else {})
        res = conn.getresponse()
        res.read()
        answer = (res.status, res.getheader("Content-Encoding"), res.getheader("ETag"))
        if first.setdefault((path, accept), answer) != answer:
            differ.add((path, accept, answer))
    conn.close()
    for path, accept, answer in sorted(differ, key=str):
        check(False, f"{path} (Accept-Encoding: {accept or 'none'}): answered {answer}, before {first[(path, accept)]}")


SITE_DIR = None


def run_fixture(port, server):
    global SITE_DIR
    # (type, cache, compressed forms) by path
    cases = [
        ("/", "text/html; charset=utf-8", "no-cache", ("br", "gzip")),
        ("/index.html", "text/html; charset=utf-8", "no-cache", ("br", "gzip")),
        ("/sw.js", "text/javascript; charset=utf-8", "no-cache", ("br", "gzip")),
        ("/manifest.webmanifest", "application/manifest+json", "no-cache", ("br", "gzip")),
        ("/app.0123456789.css", "text/css; charset=utf-8", YEAR, ("br", "gzip")),
        ("/reversi.3f2a9c01bd.js", "text/javascript; charset=utf-8", YEAR, ("br", "gzip")),
        ("/reversi.3f2a9c01bd.wasm", "application/wasm", YEAR, ("br", "gzip")),
        ("/assets/index.json", "application/json", "no-cache", ("gzip",)),
        ("/assets/title.0a1b2c3d4e.webp", "image/webp", YEAR, ()),
        ("/assets/se_turn.5b5b5b5b5b.mp3", "audio/mpeg", YEAR, ()),
        ("/assets/bgm_main.6c6c6c6c6c.wav", "audio/wav", YEAR, ()),
        ("/assets/logo.svg", "image/svg+xml", "no-cache", ()),
        ("/icon-192.png", "image/png", "no-cache", ()),
        ("/stage/", "text/html; charset=utf-8", "no-cache", ()),
    ]
    for path, want_type, cache, compressed in cases:
        check_file(port, path, want_type, cache, compressed)
    # Nothing hidden, linked, listed or precompressed-by-name is served; nor a file that is
    # not there yet, whose name may be a content-hashed one.
    missing = ["/.env", "/assets/.hidden.json", "/%2eenv", "/index.html.br", "/index.html.gz",
               "/reversi.3f2a9c01bd.wasm.gz", "/alias.html", "/outside/secret.txt", "/outside/",
               "/empty/", "/assets/", "/missing.js", "/missing.0123456789.js",
               "/assets/gone.0a1b2c3d4e.webp"]
    for path in missing:
        check_error(port, path, f"GET {path} HTTP/1.1\r\nHost: x\r\nAccept-Encoding: br, gzip\r\n"
                    "Connection: close\r\n\r\n".encode(), 404, server)
    check_alike(port, [path for path, _, _, _ in cases] + missing)
    # Other errors, on names that are otherwise kept for a year as well.
    if server == "nginx":
        for what, request, want in [
            ("POST of a file", b"POST /index.html HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", 405),
            ("POST of a hashed file", b"POST /app.0123456789.css HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", 405),
            ("a range past the end", b"GET /reversi.3f2a9c01bd.wasm HTTP/1.1\r\nHost: x\r\n"
             b"Range: bytes=100000-\r\nConnection: close\r\n\r\n", 416),
            ("two Hosts", b"GET /app.0123456789.css HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400),
            ("a body too large", b"POST /app.0123456789.css HTTP/1.1\r\nHost: x\r\n"
             b"Content-Length: 1000000\r\nConnection: close\r\n\r\n", 413),
        ]:
            check_error(port, what, request, want, server)
    status, h, _ = get(port, "/stage")
    check(status == 301 and h.get("location", "").endswith("/stage/"), f"/stage: {status} {h.get('location')}")
    # The API is answered on the same origin.
    status, h, body = get(port, "/appli/ipcheck_v2.php")
    check(status == 200 and body == b"JP", f"the country through the site: {status} {body[:40]!r}")
    status, h, body = get(port, "/appli/privacy/en/")
    check(status == 200 and b"Privacy Policy" in body, f"the privacy page: {status}")
    # An HTTP/1.0 client may send no Host at all.
    status, _, body = raw(port, b"GET /appli/ipcheck_v2.php HTTP/1.0\r\n\r\n")
    check(status == 200 and body == b"JP", f"the country for HTTP/1.0 without Host: {status} {body[:40]!r}")
    if server == "nginx":
        status, _, _ = get(port, "/__scenario", method="POST")
        check(status == 404, f"the scenario switch through nginx: {status}")
    # Files are only read.
    status, _, _ = get(port, "/index.html", method="POST")
    check(status == 405, f"POST of a file: {status}")


def run_built(port, site):
    """Every file of the built site: its type, its cache rule, and its compressed forms."""
    count = 0
    for folder, _, names in os.walk(site):
        for name in names:
            if name.endswith((".br", ".gz")) or name.startswith("."):
                continue
            full = os.path.join(folder, name)
            if os.path.islink(full):
                continue
            path = "/" + os.path.relpath(full, site)
            ext = name.rsplit(".", 1)[-1].lower() if "." in name else ""
            want_type = TYPES.get(ext, "application/octet-stream")
            stem = name.rsplit(".", 1)[0] if "." in name else name
            hashed = len(stem) > 11 and stem[-11] == "." and all(c in "0123456789abcdef" for c in stem[-10:])
            compressed = tuple(c for c, s in (("br", ".br"), ("gzip", ".gz")) if os.path.exists(full + s))
            check_file(port, path, want_type, YEAR if hashed else "no-cache", compressed)
            count += 1
    print(f"checked {count} files of the built site")


@pytest.mark.parametrize("server", ["nginx", "info-server"])
def test_headers(server, args, work):
    global SITE_DIR
    nginx_binary = args.nginx or "/usr/sbin/nginx"
    if server == "nginx" and not os.access(nginx_binary, os.X_OK):
        pytest.skip(f"no nginx at {nginx_binary} (bash tools/install-deps.sh installs it)")
    for tool in ("gzip", "brotli"):
        if not shutil.which(tool):
            pytest.skip(f"no {tool}")
    failures.clear()
    procs = []
    try:
        sites = [("fixture", os.path.join(work, "site"))]
        make_fixture(sites[0][1], os.path.join(work, "outside"))
        if args.site and os.path.isfile(os.path.join(args.site, "index.html")):
            sites.append(("built", os.path.realpath(args.site)))
        else:
            print(f"note: no built site at {args.site}; only the fixture is checked")
        for kind, site in sites:
            SITE_DIR = site
            port_file = os.path.join(work, f"{kind}.port")
            argv = [args.info_server, "--port", "0", "--port-file", port_file]
            if server == "info-server":
                argv += ["--site", site]
            info = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            procs.append(info)
            deadline = time.monotonic() + 30
            while not (os.path.exists(port_file) and open(port_file).read().strip()):
                if time.monotonic() > deadline or info.poll() is not None:
                    raise RuntimeError("the info server did not start")
                time.sleep(0.05)
            info_port = int(open(port_file).read())
            port = info_port
            if server == "nginx":
                nginx = Nginx(nginx_binary, site, info_port, os.path.join(work, kind))
                procs.append(nginx)
                port = nginx.port
            wait_for_port(port, 30)
            print(f"{server}: the {kind} site")
            if kind == "fixture":
                run_fixture(port, server)
            else:
                run_built(port, site)
    finally:
        for p in procs:
            if isinstance(p, Nginx):
                p.close()
            else:
                p.terminate()
                p.wait()
    require(not failures, f"{len(failures)} problems:\n" + "\n".join(failures))
