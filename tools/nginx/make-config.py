#!/usr/bin/python3
"""Writes an nginx configuration that serves the built web site as it should be served.

    make-config.py --site DIR --port N --upstream ADDR [--upstream ADDR ...] --prefix DIR
                   [--host ADDR] [--read-timeout S] [--workers N] [--access-log] [--out FILE]

The site's files come straight from DIR; the maker's API paths (/appli/, /applist/) go to
the upstream info servers (ADDR: HOST:PORT or unix:/PATH; for local use the one local info
server), so the page and the API share one origin. With more than one, a request whose server fails or
does not answer within the read time-out is asked of the next.
Everything nginx writes (pid, logs, temporary files) goes below --prefix; no system file is
read or written, so it runs as any user:

    nginx -p PREFIX -c PREFIX/nginx.conf -e PREFIX/error.log

What it gives, the same as `info-server --site` does:
  * the site's Content-Security-Policy (from web/content-security-policy.txt) and nosniff
    on every site file;
  * a Content-Type for every kind of file the site has;
  * the precompressed F.br / F.gz beside F when the browser takes them, with
    Content-Encoding and Vary: Accept-Encoding (gzip_static, and brotli_static when
    libnginx-mod-http-brotli-static is installed);
  * Cache-Control "public, max-age=31536000, immutable" for content-hashed names
    (STEM.HASH.EXT, HASH ten lowercase hex digits), "no-cache" with an ETag for all others
    (index.html, sw.js, the manifest), so those are revalidated every time;
  * 404 for hidden files, the .br/.gz files asked for by name, symlinks and folders
    without an index; no directory listings.
"""

import argparse
import os
import pwd
import grp
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CSP_FILE = os.path.join(ROOT, "web", "content-security-policy.txt")
BROTLI_MODULE = "/usr/lib/nginx/modules/ngx_http_brotli_static_module.so"

# The same types the info server gives (tools/info-server/SiteFiles.cpp).
TYPES = [
    ("text/html; charset=utf-8", "html htm"),
    ("text/javascript; charset=utf-8", "js mjs"),
    ("text/css; charset=utf-8", "css"),
    ("application/wasm", "wasm"),
    ("application/json", "json map"),
    ("application/manifest+json", "webmanifest"),
    ("text/plain; charset=utf-8", "txt"),
    ("image/png", "png"),
    ("image/jpeg", "jpg jpeg"),
    ("image/gif", "gif"),
    ("image/webp", "webp"),
    ("image/svg+xml", "svg"),
    ("image/x-icon", "ico"),
    ("audio/mp4", "m4a mp4"),
    ("audio/aac", "aac"),
    ("audio/mpeg", "mp3"),
    ("audio/ogg", "ogg oga opus"),
    ("audio/wav", "wav"),
    ("font/woff", "woff"),
    ("font/woff2", "woff2"),
    ("font/ttf", "ttf"),
    ("font/otf", "otf"),
]

HASHED = r"\.[0-9a-f]{10}\.[A-Za-z0-9]+$"
API_PREFIXES = ["/appli/", "/applist/"]


def content_security_policy(path=CSP_FILE):
    """The policy from its file: lines joined with a blank, comments and blank lines left out."""
    with open(path, encoding="utf-8") as f:
        lines = [line.strip() for line in f]
    policy = " ".join(line for line in lines if line and not line.startswith("#"))
    if re.search(r'["\\$\n]', policy):
        raise ValueError(f"{path}: no \", \\ or $ in the policy")
    return policy


def upstream_block(upstreams):
    servers = "\n".join(f"        server {u};" for u in upstreams)
    return f"""    upstream maker_api {{
{servers}
        keepalive 8;
    }}"""


def config(site, host, port, upstream, prefix, workers=2, access_log=False, read_timeout=660):
    upstreams = [upstream] if isinstance(upstream, str) else list(upstream)
    csp = content_security_policy()
    tmp = os.path.join(prefix, "tmp")
    headers = (f'            add_header Content-Security-Policy "{csp}" always;\n'
               '            add_header X-Content-Type-Options nosniff always;\n')
    lines = [
        "# Written by tools/nginx/make-config.py for this machine; made again at every start.",
        f"worker_processes {workers};",
        "daemon off;",
        f"pid {prefix}/nginx.pid;",
        f"error_log {prefix}/error.log warn;",
    ]
    if os.geteuid() == 0:
        # Started as root, nginx would hand its workers to "nobody"; keep them the user who
        # started it, who can read the site.
        lines.append(f"user {pwd.getpwuid(os.getuid()).pw_name} {grp.getgrgid(os.getgid()).gr_name};")
    brotli = os.path.exists(BROTLI_MODULE)
    if brotli:
        lines.append(f"load_module {BROTLI_MODULE};")
    types = "\n".join(f'        "{t}" {exts};' for t, exts in TYPES)
    listen = f"[{host}]:{port}" if ":" in host else f"{host}:{port}"
    hidden_and_compressed = "\n".join([
        "        # Hidden files, and the compressed forms asked for by their own names.",
        r"        location ~ /\. { return 404; }",
        r"        location ~ \.(br|gz)$ { return 404; }",
    ])
    api = "\n".join(
        f"        location ^~ {p} {{\n"
        "            proxy_pass http://maker_api;\n"
        "        }" for p in API_PREFIXES)
    lines.append(f"""events {{
    worker_connections 1024;
}}
http {{
    types {{
{types}
    }}
    default_type application/octet-stream;
    server_tokens off;
    access_log {f'{prefix}/access.log' if access_log else 'off'};
    client_body_temp_path {tmp}/body;
    proxy_temp_path {tmp}/proxy;
    fastcgi_temp_path {tmp}/fastcgi;
    uwsgi_temp_path {tmp}/uwsgi;
    scgi_temp_path {tmp}/scgi;

    sendfile on;
    tcp_nopush on;
    tcp_nodelay on;
    keepalive_timeout 15s;
    client_header_timeout 10s;
    client_body_timeout 10s;
    send_timeout 30s;
    client_max_body_size 64k;
    large_client_header_buffers 4 8k;

    etag on;
    gzip off;
    gzip_static on;
    gzip_vary on;
{'    brotli_static on;' if brotli else '    # (no brotli: libnginx-mod-http-brotli-static is not installed)'}
    autoindex off;
    disable_symlinks on;
    absolute_redirect off;

{upstream_block(upstreams)}
    proxy_http_version 1.1;
    proxy_set_header Connection "";
    proxy_set_header Host $http_host;
    proxy_set_header X-Forwarded-For $remote_addr;
    # A server that fails, refuses, closes without an answer, answers 502/503/504 or says
    # nothing within the time-outs is passed over for the next. The check forms' POSTs only
    # read (the info server changes nothing for them), so they are as safe to send twice as
    # a GET: non_idempotent lets them be asked again too.
    proxy_next_upstream error timeout http_502 http_503 http_504 non_idempotent;
    proxy_connect_timeout 2s;
    proxy_send_timeout 10s;
    # A test scenario may hold an answer for minutes; the game itself gives up after 60 s.
    proxy_read_timeout {read_timeout}s;

    server {{
        listen {listen};
        server_name _;
        root {site};
        index index.html;
        # A symlink or a folder without an index is simply not there.
        error_page 403 =404 @missing;
        location @missing {{ return 404; }}

        # The maker's API and pages; the scenario switch stays on the info server's own port.
{api}
        location = /__scenario {{ return 404; }}

{hidden_and_compressed}

        # A content-hashed name never changes its content.
        location ~ "{HASHED}" {{
{headers}            add_header Cache-Control "public, max-age=31536000, immutable" always;
        }}
        # Everything else is revalidated at every use (a 304 while unchanged).
        location / {{
{headers}            add_header Cache-Control "no-cache" always;
        }}
    }}
}}
""")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--site", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--upstream", required=True, action="append",
                        help="HOST:PORT or unix:/PATH of an info server; more than one: each in turn")
    parser.add_argument("--read-timeout", type=int, default=660,
                        help="seconds an info server may take to answer before the next is asked")
    parser.add_argument("--prefix", required=True, help="private folder for pid, logs, temp files")
    parser.add_argument("--workers", type=int, default=2)
    parser.add_argument("--access-log", action="store_true")
    parser.add_argument("--out", help="where to write (default PREFIX/nginx.conf)")
    args = parser.parse_args()
    site = os.path.realpath(args.site)
    prefix = os.path.realpath(args.prefix)
    if not os.path.isfile(os.path.join(site, "index.html")):
        print(f"make-config: no index.html in {site}", file=sys.stderr)
        return 2
    for upstream in args.upstream:
        if not (re.fullmatch(r"[0-9A-Za-z.\[\]:-]+:[0-9]+", upstream)
                or re.fullmatch(r"unix:/[0-9A-Za-z._/-]+", upstream)):
            print(f"make-config: --upstream must be HOST:PORT or unix:/PATH, not {upstream!r}",
                  file=sys.stderr)
            return 2
    if not 1 <= args.read_timeout <= 3600:
        print("make-config: --read-timeout must be 1 to 3600 seconds", file=sys.stderr)
        return 2
    for path in (site, prefix):
        if re.search(r'[\s;{}"\'$\\]', path):
            print(f"make-config: {path}: no blanks, quotes, braces, ; or $ in the path", file=sys.stderr)
            return 2
    for sub in ("tmp/body", "tmp/proxy", "tmp/fastcgi", "tmp/uwsgi", "tmp/scgi"):
        os.makedirs(os.path.join(prefix, sub), exist_ok=True)
    text = config(site, args.host, args.port, args.upstream, prefix, args.workers, args.access_log,
                  args.read_timeout)
    out = args.out or os.path.join(prefix, "nginx.conf")
    with open(out + ".tmp", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(out + ".tmp", out)
    print(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
