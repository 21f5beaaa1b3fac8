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
    on every answer nginx makes, its own error pages too, and on the maker's API answers
    that do not bring their own;
  * a Content-Type for every kind of file the site has;
  * the precompressed F.br / F.gz beside F when the browser takes them, with
    Content-Encoding, F's own type and Vary: Accept-Encoding. The choice is made here,
    from Accept-Encoding, with try_files: Debian's brotli_static module reads the .br
    path past its end, and with disable_symlinks on what lies after it in memory decides
    whether the .br file is found, so the same request got brotli or gzip by chance;
  * Cache-Control "public, max-age=31536000, immutable" for content-hashed names
    (STEM.HASH.EXT, HASH ten lowercase hex digits), "no-cache" with an ETag for all others
    (index.html, sw.js, the manifest), so those are revalidated every time; an error is
    never kept ("no-store"), so a file that appears after its page was seen is found;
    a Range request is answered with "no-cache" (nginx adds headers before it checks the
    range, so a 416 would carry the year);
  * 404 for hidden files, the .br/.gz files asked for by name, symlinks and folders
    without an index; no directory listings;
  * the API for a client that sends no Host (HTTP/1.0): the upstream is given this
    server's own address.
"""

import argparse
import os
import pwd
import grp
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CSP_FILE = os.path.join(ROOT, "web", "content-security-policy.txt")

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

# A content-hashed name, or the precompressed form of one that try_files picked.
HASHED = r"\.[0-9a-f]{10}\.[A-Za-z0-9]+(\.br|\.gz)?$"
YEAR = "public, max-age=31536000, immutable"
API_PREFIXES = ["/appli/", "/applist/"]


def content_security_policy(path=CSP_FILE):
    """The policy from its file: lines joined with a blank, comments and blank lines left out."""
    with open(path, encoding="utf-8") as f:
        lines = [line.strip() for line in f]
    policy = " ".join(line for line in lines if line and not line.startswith("#"))
    if re.search(r'["\\$\n]', policy):
        raise ValueError(f"{path}: no \", \\ or $ in the policy")
    return policy


def accepts(coding):
    """A map from Accept-Encoding to 1 when it takes `coding` (q=0 refuses it), else 0."""
    return "\n".join([
        f"    map $http_accept_encoding $site_takes_{coding} {{",
        f'        "~*(^|,)\s*{coding}\s*;\s*q\s*=\s*0(\.0*)?\s*(,|$)" 0;',
        f'        "~*(^|,)\s*{coding}\s*(;|,|$)" 1;',
        "        default 0;",
        "    }",
    ])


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
    types = "\n".join(f'        "{t}" {exts};' for t, exts in TYPES)
    listen = f"[{host}]:{port}" if ":" in host else f"{host}:{port}"
    hidden_and_compressed = "\n".join([
        "        # Hidden files, and the compressed forms asked for by their own names.",
        r"        location ~ /\. { return 404; }",
        r"        location ~ \.(br|gz)$ { return 404; }",
    ])
    # One location a kind of file: try_files may answer F with F.br or F.gz, whose own
    # extension would give the wrong type, so each kind names its type itself.
    kinds = "\n".join(
        f'        location ~* "\\.({"|".join(exts.split())})$" {{\n'
        f'            types {{ }}\n'
        f'            default_type "{t}";\n'
        "            try_files $uri$site_first $uri$site_second $uri =404;\n"
        "        }" for t, exts in TYPES)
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
    autoindex off;
    disable_symlinks on;
    absolute_redirect off;

    # The precompressed form a browser takes: brotli before gzip. try_files looks for
    # $uri$site_first, then $uri$site_second, then the file itself (an empty suffix just
    # looks at the file again).
{accepts("br")}
{accepts("gzip")}
    map "$site_takes_br$site_takes_gzip" $site_first {{
        11 .br;
        10 .br;
        01 .gz;
        default "";
    }}
    map "$site_takes_br$site_takes_gzip" $site_second {{
        11 .gz;
        default "";
    }}

    # The headers of every answer, looked up when the answer goes out (volatile: by then
    # try_files may have changed $uri, and an error its status). An API answer keeps the
    # upstream's own (its $upstream_addr is set); one without them gets ours.
    map "$status:$upstream_addr:$uri" $site_encoding {{
        volatile;
        "~^20[06]::.*\\.br$" br;
        "~^20[06]::.*\\.gz$" gzip;
        default "";
    }}
    map $upstream_addr $site_vary {{
        volatile;
        "" Accept-Encoding;
        default "";
    }}
    # A year for a content-hashed name, revalidation for every other answer; an error is
    # never kept, so a file that appears later is found at once. nginx adds these headers
    # before it checks a Range against the file, so a range gets "no-cache" too: a 416
    # would otherwise carry the file's year beside its "no-store".
    map "$status|$http_range|$uri" $site_cache_control {{
        volatile;
        "~^(200|206|304)\|\|.*{HASHED}" "{YEAR}";
        "~^[23]" "no-cache";
        default "no-store";
    }}
    map $upstream_http_cache_control $served_cache_control {{
        volatile;
        "" $site_cache_control;
        default "";
    }}
    map $upstream_http_content_security_policy $served_csp {{
        volatile;
        "" "{csp}";
        default "";
    }}
    map $upstream_http_x_content_type_options $served_nosniff {{
        volatile;
        "" nosniff;
        default "";
    }}

{upstream_block(upstreams)}
    # A client without Host (HTTP/1.0) still reaches the API: the upstream speaks
    # HTTP/1.1, which needs one, so it gets this server's own address.
    map $http_host $site_api_host {{
        "" "{listen}";
        default $http_host;
    }}
    proxy_http_version 1.1;
    proxy_set_header Connection "";
    proxy_set_header Host $site_api_host;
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
        # Every answer, nginx's own error pages too (no location below adds a header, so
        # each takes these; an empty value adds nothing).
        add_header Content-Security-Policy $served_csp always;
        add_header X-Content-Type-Options $served_nosniff always;
        add_header Cache-Control $served_cache_control always;
        add_header Content-Encoding $site_encoding;
        add_header Vary $site_vary;
        # A symlink or a folder without an index is simply not there.
        error_page 403 =404 @missing;
        location @missing {{ return 404; }}

        # The maker's API and pages; the scenario switch stays on the info server's own port.
{api}
        location = /__scenario {{ return 404; }}

{hidden_and_compressed}

        # Each kind of site file, in its precompressed form where the browser takes one.
{kinds}
        # Folders (their index.html comes back through the kinds above) and files of no
        # known kind.
        location / {{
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
