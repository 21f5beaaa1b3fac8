#!/usr/bin/python3
"""The headers a server gives for each kind of site file: nginx with the configuration of
tools/nginx/make-config.py, or the info server's own --site.

    site_headers.py --server nginx|info-server --info-server BIN [--nginx BIN] [--site DIR]

A small fixture site shows every rule (precompressed siblings, content-hashed names, hidden
files, links, folders); with --site the built site is checked file by file as well.
Exit status: 0 passed, 1 failed, 77 skipped (no nginx).
"""

import argparse
import http.client
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
from nginxsite import Nginx, wait_for_port  # noqa: E402

SKIP = 77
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
    # Nothing hidden, linked, listed or precompressed-by-name is served.
    for path in ["/.env", "/assets/.hidden.json", "/%2eenv", "/index.html.br", "/index.html.gz",
                 "/reversi.3f2a9c01bd.wasm.gz", "/alias.html", "/outside/secret.txt", "/outside/",
                 "/empty/", "/assets/", "/missing.js"]:
        status, h, body = get(port, path, {"Accept-Encoding": "br, gzip"})
        check(status == 404, f"{path}: status {status}, want 404")
        check(b"SECRET" not in body, f"{path}: served a secret")
    status, h, _ = get(port, "/stage")
    check(status == 301 and h.get("location", "").endswith("/stage/"), f"/stage: {status} {h.get('location')}")
    # The API is answered on the same origin.
    status, h, body = get(port, "/appli/ipcheck_v2.php")
    check(status == 200 and body == b"JP", f"the country through the site: {status} {body[:40]!r}")
    status, h, body = get(port, "/appli/privacy/en/")
    check(status == 200 and b"Privacy Policy" in body, f"the privacy page: {status}")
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


def main():
    global SITE_DIR
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--server", choices=["nginx", "info-server"], required=True)
    parser.add_argument("--info-server", required=True)
    parser.add_argument("--nginx", default="/usr/sbin/nginx")
    parser.add_argument("--site", help="the built site, checked as well when it exists")
    args = parser.parse_args()
    if args.server == "nginx" and not os.access(args.nginx, os.X_OK):
        print(f"SKIP: no nginx at {args.nginx} (bash tools/install-deps.sh installs it)")
        return SKIP
    for tool in ("gzip", "brotli"):
        if not shutil.which(tool):
            print(f"SKIP: no {tool}")
            return SKIP
    work = tempfile.mkdtemp(prefix="site-headers-")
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
            if args.server == "info-server":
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
            if args.server == "nginx":
                nginx = Nginx(args.nginx, site, info_port, os.path.join(work, kind))
                procs.append(nginx)
                port = nginx.port
            wait_for_port(port, 30)
            print(f"{args.server}: the {kind} site")
            if kind == "fixture":
                run_fixture(port, args.server)
            else:
                run_built(port, site)
    finally:
        for p in procs:
            if isinstance(p, Nginx):
                p.close()
            else:
                p.terminate()
                p.wait()
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print(f"FAIL: {len(failures)} problems")
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
