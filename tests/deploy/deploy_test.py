#!/usr/bin/python3
"""The maker's side as it is deployed (docs/deploying.md), each check on loopback only:

  operator   the info server's operator mode: answers from a file checked with --check,
             read again on SIGHUP without dropping a connection (a bad file refused), no
             /__scenario, a Unix socket and systemd's socket, one log line a request that
             holds nothing a player sent;
  upstreams  two info servers behind the project's nginx: one stopped during 2,000
             requests, the other given new answers: no request fails, and every answer
             after the reload is the new one;
  site-swap  tools/deploy/deploy-site.sh under nginx while players load pages: every page
             finds every file it names, before, during and after the swaps;
  systemd    the unit files pass `systemd-analyze verify` without a word;
  taken-port tools/serve-site.sh on a port another program holds says so, exits 1 and
             prints no address; on a free port it prints its own.

Exit 77 (skipped) with a message where a tool it needs is not installed."""
import argparse
import http.client
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
MAKE_CONFIG = os.path.join(ROOT, "tools", "nginx", "make-config.py")
DEPLOY_SITE = os.path.join(ROOT, "tools", "deploy", "deploy-site.sh")
GET_DATA = "/appli/AppProperty/mysql_GetData.php"
FORM = {"Content-Type": "application/x-www-form-urlencoded"}
SKIP = 77

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def write_json(path, value):
    """Written whole and renamed into place, as an operator's editor or deploy would."""
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        json.dump(value, f)
    os.replace(path + ".tmp", path)


def answers(country, size):
    return {"country": country, "commonInfo": [{"Kind": "iPhoneSize", "Data": size}]}


class UnixConnection(http.client.HTTPConnection):
    def __init__(self, path, timeout=10):
        super().__init__("localhost", timeout=timeout)
        self.path = path

    def connect(self):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(self.timeout)
        self.sock.connect(self.path)


def ask(conn, method, path, body=None):
    conn.request(method, path, body=body, headers=FORM if body is not None else {})
    r = conn.getresponse()
    return r.status, r.read().decode("utf-8", "replace")


class InfoServer:
    """An info server process; its standard error collected for the checks."""

    def __init__(self, binary, args, work, name, env=None, prefix=()):
        self.log_path = os.path.join(work, name + ".log")
        self.port_file = os.path.join(work, name + ".port")
        self.log_file = open(self.log_path, "w", encoding="utf-8")
        self.proc = subprocess.Popen([*prefix, binary, *args], stdout=subprocess.DEVNULL,
                                     stderr=self.log_file, env=env)

    def wait_for(self, pattern, seconds=20, after=0):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            text = self.log()[after:]
            if re.search(pattern, text):
                return True
            if self.proc.poll() is not None:
                return bool(re.search(pattern, self.log()[after:]))
            time.sleep(0.02)
        return False

    def port(self):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and self.proc.poll() is None:
            if os.path.exists(self.port_file):
                return int(open(self.port_file).read())
            time.sleep(0.02)
        raise RuntimeError("the info server did not say its port:\n" + self.log())

    def log(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log_file.close()


class Nginx:
    """nginx from a make-config.py configuration; up once its own pid file is written."""

    def __init__(self, binary, work, site, upstreams, read_timeout=5):
        self.prefix = os.path.join(work, "nginx")
        for _ in range(5):
            shutil.rmtree(self.prefix, ignore_errors=True)
            os.makedirs(self.prefix)
            with socket.socket() as s:
                s.bind(("127.0.0.1", 0))
                self.port = s.getsockname()[1]
            args = ["/usr/bin/python3", MAKE_CONFIG, "--site", site, "--port", str(self.port),
                    "--prefix", self.prefix, "--read-timeout", str(read_timeout)]
            for u in upstreams:
                args += ["--upstream", u]
            subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
            log = os.path.join(self.prefix, "error.log")
            self.proc = subprocess.Popen([binary, "-p", self.prefix, "-c",
                                          os.path.join(self.prefix, "nginx.conf"), "-e", log],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
            pid_file = os.path.join(self.prefix, "nginx.pid")
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline and self.proc.poll() is None:
                text = open(log).read() if os.path.exists(log) else ""
                if "Address already in use" in text:
                    break
                if os.path.exists(pid_file) and open(pid_file).read().strip() == str(self.proc.pid):
                    return
                time.sleep(0.02)
            self.stop()
        raise RuntimeError("nginx did not start")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=10)


def tiny_site(folder, tag="a"):
    os.makedirs(folder, exist_ok=True)
    name = f"app.{tag * 10}.js"
    with open(os.path.join(folder, "index.html"), "w") as f:
        f.write(f'<!doctype html><script src="{name}"></script>\n')
    with open(os.path.join(folder, "sw.js"), "w") as f:
        f.write(f"// worker {tag}\n")
    with open(os.path.join(folder, name), "w") as f:
        f.write(f"// build {tag}\n" + "x" * 2000)
    return folder


# --------------------------------------------------------------------------------------------

def test_operator(args, work):
    binary = args.info_server
    good = os.path.join(work, "answers.json")
    write_json(good, dict(answers("JP", "1125,2436"), delays={"property": 1.0}))
    bad = os.path.join(work, "bad.json")
    write_json(bad, {"country": "JP", "notifcation": "null"})

    r = subprocess.run([binary, "--check", good], capture_output=True, text=True)
    check(r.returncode == 0, "--check FILE takes a good file")
    r = subprocess.run([binary, "--check", bad], capture_output=True, text=True)
    check(r.returncode == 2 and bad in r.stderr and "notifcation" in r.stderr,
          "--check FILE refuses a bad one, naming the file and the key: " + r.stderr.strip())
    r = subprocess.run([binary, "--answers", good, "--host", "0.0.0.0", "--check"],
                       capture_output=True, text=True)
    check(r.returncode == 0, "the operator mode may listen on any address")
    r = subprocess.run([binary, "--scenario", good, "--host", "0.0.0.0", "--check"],
                       capture_output=True, text=True)
    check(r.returncode == 2, "the test mode stays on loopback")

    sock = os.path.join(work, "info.sock")
    server = InfoServer(binary, ["--answers", good, "--unix", sock], work, "operator")
    try:
        if not check(server.wait_for(r"listening on unix:"), "listens on a Unix socket"):
            print(server.log())
            return
        held = UnixConnection(sock)
        idle = UnixConnection(sock)
        check(ask(held, "GET", "/appli/ipcheck_v2.php") == (200, "JP"), "answers from the file")
        check(ask(idle, "GET", "/appli/ipcheck_v2.php") == (200, "JP"), "a second connection")
        status, body = ask(held, "POST", "/__scenario", json.dumps(answers("US", "1,1")))
        check(status == 404, f"no /__scenario in the operator mode ({status})")
        check(ask(held, "GET", "/appli/ipcheck_v2.php")[1] == "JP", "the answers did not switch")
        ask(held, "GET", "/appli/ipcheck_v2.php?token=s3cret")

        # A delayed answer in flight while the file is replaced and read again.
        delayed = {}

        def slow():
            c = UnixConnection(sock)
            delayed["answer"] = ask(c, "POST", GET_DATA, "Mode=Property&Bundle=secret-bundle")
            c.close()

        t = threading.Thread(target=slow)
        t.start()
        time.sleep(0.3)
        mark = len(server.log())
        write_json(good, answers("US", "1170,2532"))
        server.proc.send_signal(signal.SIGHUP)
        check(server.wait_for(r"answers read again", after=mark), "SIGHUP reads the file again")
        t.join(10)
        check(delayed.get("answer", (0,))[0] == 200, "an answer in flight over the reload is sent")
        check(ask(held, "GET", "/appli/ipcheck_v2.php") == (200, "US"),
              "a connection open over the reload keeps going, with the new answers")
        check(ask(idle, "POST", GET_DATA, "Mode=CommonInfo")[1] ==
              '[{"Kind":"iPhoneSize","Data":"1170,2532"}]', "an idle one too")

        mark = len(server.log())
        shutil.copy(bad, good)
        server.proc.send_signal(signal.SIGHUP)
        check(server.wait_for(r"kept the answers in use: .*notifcation", after=mark),
              "a bad file on SIGHUP is refused, naming the key")
        check(ask(held, "GET", "/appli/ipcheck_v2.php") == (200, "US"), "and the answers stay")
        held.close()
        idle.close()
    finally:
        server.stop()
    log = server.log()
    requests = [l for l in log.splitlines() if re.match(r"info-server: (GET|POST) /", l)]
    check(len(requests) == 9, f"one log line a request ({len(requests)} for 9)")
    check(all(re.fullmatch(r"info-server: (GET|POST) /\S* \d{3} \d+", l) for l in requests),
          "each line: method, path, status, bytes")
    check("s3cret" not in log and "secret-bundle" not in log and "Mode=" not in log,
          "no query or form body in the log")
    check(not os.path.exists(sock), "the socket file goes with the server")

    activate = shutil.which("systemd-socket-activate")
    if not activate:
        print("skip the systemd socket (systemd-socket-activate is not installed)")
        return
    write_json(good, answers("JP", "1125,2436"))
    sock2 = os.path.join(work, "activated.sock")
    server = InfoServer(binary, ["--answers", good], work, "activated",
                        prefix=[activate, "-l", sock2])
    try:
        deadline = time.monotonic() + 10
        while not os.path.exists(sock2) and time.monotonic() < deadline:
            time.sleep(0.02)
        c = UnixConnection(sock2)
        check(ask(c, "GET", "/appli/ipcheck_v2.php") == (200, "JP"),
              "serves the socket systemd hands over")
        c.close()
        check("handed over" in server.log(), "and says so")
    finally:
        server.stop()


def test_upstreams(args, work):
    binary = args.info_server
    a_file, b_file = os.path.join(work, "a.json"), os.path.join(work, "b.json")
    old, new = answers("JP", "1125,2436"), answers("US", "1170,2532")
    write_json(a_file, old)
    write_json(b_file, old)
    b_sock = os.path.join(work, "b.sock")
    a = InfoServer(binary, ["--answers", a_file, "--port", "0", "--port-file",
                            os.path.join(work, "a.port")], work, "a")
    b = InfoServer(binary, ["--answers", b_file, "--unix", b_sock], work, "b")
    nginx = None
    try:
        a_port = a.port()
        if not check(b.wait_for("listening on unix:"), "the second info server listens"):
            return
        nginx = Nginx(args.nginx, work, tiny_site(os.path.join(work, "site")),
                      [f"127.0.0.1:{a_port}", "unix:" + b_sock])
        total, workers = 2000, 4
        lock = threading.Lock()
        state = {"next": 0, "reloaded_at": None}
        results = []  # (sequence, started after the reload, kind, status, body)
        errors = []

        def body_of(kind, which):
            if kind == "country":
                return which["country"]
            return json.dumps(which["commonInfo"], separators=(",", ":"))

        def client():
            conn = http.client.HTTPConnection("127.0.0.1", nginx.port, timeout=20)
            while True:
                with lock:
                    seq = state["next"]
                    if seq >= total:
                        break
                    state["next"] += 1
                    after = state["reloaded_at"] is not None
                kind = "country" if seq % 2 else "commonInfo"
                try:
                    if kind == "country":
                        status, body = ask(conn, "GET", "/appli/ipcheck_v2.php")
                    else:
                        status, body = ask(conn, "POST", GET_DATA, "Mode=CommonInfo")
                except (OSError, http.client.HTTPException) as e:
                    errors.append(f"#{seq}: {e!r}")
                    conn.close()
                    conn = http.client.HTTPConnection("127.0.0.1", nginx.port, timeout=20)
                    continue
                with lock:
                    results.append((seq, after, kind, status, body))
            conn.close()

        threads = [threading.Thread(target=client) for _ in range(workers)]
        for t in threads:
            t.start()
        # A quarter in: the first server goes away (SIGTERM, as systemctl stop does).
        while state["next"] < total // 4:
            time.sleep(0.001)
        a.stop()
        # Half-way: the second is given new answers.
        while state["next"] < total // 2:
            time.sleep(0.001)
        mark = len(b.log())
        write_json(b_file, new)
        b.proc.send_signal(signal.SIGHUP)
        reloaded = b.wait_for("answers read again", after=mark)
        with lock:
            state["reloaded_at"] = state["next"]
        for t in threads:
            t.join(120)
        check(reloaded, "the second server read its new answers")
        check(not errors, f"no request failed at the client ({len(errors)}: {errors[:3]})")
        bad = [r[:4] for r in results if r[3] != 200]
        check(len(results) == total and not bad,
              f"all {total} requests answered 200 ({len(results)} answered, {len(bad)} not: {bad[:3]})")
        stale = [r[:3] for r in results if r[1] and r[4] != body_of(r[2], new)]
        late = [r for r in results if r[1]]
        check(late and not stale,
              f"every answer after the reload is the new one ({len(late)} after, {len(stale)} old: {stale[:3]})")
        wrong = [r[:4] for r in results if r[4] not in (body_of(r[2], old), body_of(r[2], new))]
        check(not wrong, f"every answer is one of the two ({wrong[:3]})")
        served_a = len(re.findall(r"^info-server: (GET|POST) ", a.log(), re.M))
        served_b = len(re.findall(r"^info-server: (GET|POST) ", b.log(), re.M))
        check(served_a > 0 and served_b > 0,
              f"both servers answered (first {served_a}, second {served_b})")
    finally:
        if nginx:
            nginx.stop()
        a.stop()
        b.stop()


def test_site_swap(args, work):
    root = os.path.join(work, "srv")
    builds = [tiny_site(os.path.join(work, "build-" + t), t) for t in "abcd"]
    r = subprocess.run(["bash", DEPLOY_SITE, builds[0], root], capture_output=True, text=True)
    current = os.path.join(root, "current")
    if not check(r.returncode == 0 and os.path.isdir(current) and not os.path.islink(current),
                 "the first deploy makes the folder `current` " + r.stderr.strip()):
        return
    # nginx serves `current`, as docs/deploying.md sets it up (and follows no link).
    nginx = Nginx(args.nginx, work, os.path.join(root, "current"), ["127.0.0.1:9"])
    stop = threading.Event()
    seen = {"pages": 0, "missing": [], "builds": set()}

    def player():
        conn = http.client.HTTPConnection("127.0.0.1", nginx.port, timeout=10)
        while not stop.is_set():
            status, page = ask(conn, "GET", "/")
            name = re.search(r'src="([^"]+)"', page)
            if status != 200 or not name:
                seen["missing"].append(("/", status))
                continue
            s2, _ = ask(conn, "GET", "/" + name.group(1))
            if s2 != 200:
                seen["missing"].append((name.group(1), s2))
            seen["pages"] += 1
            seen["builds"].add(name.group(1))
        conn.close()

    players = [threading.Thread(target=player) for _ in range(3)]
    try:
        for t in players:
            t.start()
        outputs = []
        for build in builds[1:]:
            time.sleep(0.3)
            r = subprocess.run(["bash", DEPLOY_SITE, build, root, "--keep", "1"],
                               capture_output=True, text=True)
            outputs.append(r)
        time.sleep(0.3)
    finally:
        stop.set()
        for t in players:
            t.join(20)
        nginx.stop()
    check(all(r.returncode == 0 for r in outputs), "three more deploys " +
          " | ".join(r.stdout.strip() + r.stderr.strip() for r in outputs))
    check(seen["pages"] > 50 and len(seen["builds"]) == 4,
          f"players loaded every build ({seen['pages']} pages, {sorted(seen['builds'])})")
    check(not seen["missing"], f"no page missed a file ({seen['missing'][:5]})")
    names = set(os.listdir(current))
    check({"app.dddddddddd.js", "app.cccccccccc.js"} <= names and "app.bbbbbbbbbb.js" not in names,
          "the live release keeps the build before it's files, one release: " + " ".join(sorted(names)))
    releases = os.listdir(os.path.join(root, "releases"))
    check(len(releases) == 1 and not any(r.endswith(".partial") for r in releases),
          f"--keep 1: one release before the live one ({releases})")
    r = subprocess.run(["bash", DEPLOY_SITE, "--rollback", root], capture_output=True, text=True)
    check(r.returncode == 0 and "app.cccccccccc.js" in open(os.path.join(current, "index.html")).read(),
          "--rollback puts the release before back " + r.stderr.strip())
    r = subprocess.run(["bash", DEPLOY_SITE, "--rollback", root], capture_output=True, text=True)
    check(r.returncode != 0 and "no release before" in r.stderr,
          "and says so when there is none before that: " + r.stderr.strip())


def test_systemd(args, work):
    analyze = shutil.which("systemd-analyze")
    if not analyze:
        print("skip: systemd-analyze is not installed (Debian's systemd package has it)")
        return SKIP
    units = []
    for name in ("reversi-info.service", "reversi-info.socket", "reversi-site.service"):
        with open(os.path.join(ROOT, "tools", "deploy", name), encoding="utf-8") as f:
            text = f.read()
        # verify looks for the programs the unit runs: this build's.
        text = text.replace("/usr/local/lib/reversi/info-server", os.path.abspath(args.info_server))
        text = text.replace("/usr/sbin/nginx", os.path.abspath(args.nginx))
        path = os.path.join(work, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        units.append(path)
    r = subprocess.run([analyze, "verify", *units], capture_output=True, text=True, timeout=60)
    said = (r.stdout + r.stderr).strip()
    check(r.returncode == 0 and not said, "systemd-analyze verify: " + (said or "clean"))
    service = open(units[0]).read()
    for line in ("NoNewPrivileges=yes", "PrivateTmp=yes", "ProtectSystem=strict", "DynamicUser=yes",
                 "PrivateNetwork=yes"):
        check(re.search("^" + re.escape(line) + "$", service, re.M) is not None, "sandbox: " + line)
    r = subprocess.run([analyze, "security", "--offline=yes", units[0]], capture_output=True, text=True,
                       timeout=60)
    level = re.search(r"Overall exposure level for \S+: ([0-9.]+)", r.stdout)
    if level:
        check(float(level.group(1)) <= 2.0, f"systemd-analyze security: exposure {level.group(1)}")


def test_taken_port(args, work):
    site_root = os.path.join(work, "web")
    tiny_site(os.path.join(site_root, "site"))
    env = dict(os.environ, BUILD_DIR=site_root, INFO_SERVER=os.path.abspath(args.info_server))
    serve = os.path.join(ROOT, "tools", "serve-site.sh")
    holder = socket.socket()
    holder.bind(("127.0.0.1", 0))
    holder.listen(8)
    taken = holder.getsockname()[1]
    try:
        for mode in (["--nginx"], []):
            label = "serve-site " + " ".join(mode + ["--port", "P"]) + " on a taken port"
            r = subprocess.run(["bash", serve, *mode, "--port", str(taken)], cwd=ROOT, env=env,
                               capture_output=True, text=True, timeout=120)
            check(r.returncode == 1 and "http://" not in r.stdout and
                  f"port {taken} is taken" in r.stderr,
                  f"{label}: says so, exits 1, prints no address ({r.returncode}, {r.stdout.strip()!r})")
    finally:
        holder.close()
    for mode in (["--nginx"], []):
        proc = subprocess.Popen(["bash", serve, *mode], cwd=ROOT, env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True, start_new_session=True)
        try:
            line = proc.stdout.readline().strip()
            m = re.fullmatch(r"http://127\.0\.0\.1:(\d+)/", line)
            ok = False
            if m:
                c = http.client.HTTPConnection("127.0.0.1", int(m.group(1)), timeout=10)
                status, page = ask(c, "GET", "/")
                ok = status == 200 and "app.aaaaaaaaaa.js" in page
            check(ok, f"serve-site {' '.join(mode)} on a free port prints its own address ({line})")
        finally:
            os.killpg(proc.pid, signal.SIGTERM)
            proc.wait(timeout=20)


TESTS = {"operator": test_operator, "upstreams": test_upstreams, "site-swap": test_site_swap,
         "systemd": test_systemd, "taken-port": test_taken_port}
NEEDS_NGINX = {"upstreams", "site-swap", "taken-port"}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--info-server", required=True)
    ap.add_argument("--nginx", default=shutil.which("nginx") or "/usr/sbin/nginx")
    ap.add_argument("test", choices=sorted(TESTS))
    args = ap.parse_args()
    if args.test in NEEDS_NGINX and not os.access(args.nginx, os.X_OK):
        print(f"skip: nginx is not installed ({args.nginx})")
        return SKIP
    work = tempfile.mkdtemp(prefix="reversi-deploy-")
    try:
        if TESTS[args.test](args, work) == SKIP:
            return SKIP
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("FAILED: " + "; ".join(failures) if failures else f"all {args.test} checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
