#!/usr/bin/python3
"""Installs the build into a temporary DESTDIR and makes the Debian package, then checks what a
packager and a player get: the install works right after the start command's build and is
stripped, the installed game runs from any folder and shows its title, its first start with
no maker's server and nothing but loopback reachable gets through its start-up checks to the
start button, the menu entry and the AppStream metadata validate, the icons have their
sizes, the package's dependencies come from the libraries it links, lintian finds no error,
and the unpacked package runs where it was unpacked."""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

APP_ID = "com.example.bramble.minireversi"
ICON_SIZES = [16, 32, 48, 64, 128, 256]
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def run(args, **kw):
    kw.setdefault("capture_output", True)
    kw.setdefault("text", True)
    kw.setdefault("timeout", 120)
    return subprocess.run(args, **kw)


def env_without_overrides():
    env = dict(os.environ)
    env.pop("REVERSI_ASSET_DIR", None)  # the installed tree must find its own
    env["SDL_AUDIODRIVER"] = "dummy"
    env["SDL_VIDEODRIVER"] = "dummy"
    return env


def check_runs(game, workdir, label):
    """--version, then a headless start from an unrelated folder that shows the title."""
    v = run([game, "--version"], cwd=workdir, env=env_without_overrides())
    check(v.returncode == 0 and v.stdout.startswith("reversi "), f"{label}: --version ({v.stdout.strip()})")
    data = os.path.join(workdir, "data-" + label)
    config = os.path.join(workdir, "offline.json")
    with open(config, "w") as f:
        json.dump({"infoServerUrl": "https://127.0.0.1:9"}, f)  # refused at once, no DNS
    shot = os.path.join(workdir, label + "-title.png")
    lines = [{"cmd": "advance", "seconds": 1.0}, {"cmd": "scene"},
             {"cmd": "screenshot", "path": shot}, {"cmd": "log"}, {"cmd": "quit"}]
    p = run([game, "--headless", "--data-dir", data, "--config", config], cwd=workdir,
            env=env_without_overrides(), input="".join(json.dumps(l) + "\n" for l in lines))
    answers = [json.loads(l) for l in p.stdout.splitlines() if l.strip()]
    check(p.returncode == 0 and len(answers) == len(lines), f"{label}: headless run ends cleanly")
    if len(answers) < 4:
        return
    title = [o for o in answers[1].get("objects", []) if o.get("name") == "TitleScene"]
    check(bool(title) and title[0].get("active"), f"{label}: the title is on screen")
    check(answers[2].get("ok") and os.path.getsize(shot) > 10000, f"{label}: the title screenshot")
    log = answers[3].get("lines", [])
    missing = [l for l in log if "build's folder" in l or "Missing" in l or "Cannot load" in l]
    check(not missing, f"{label}: pictures and sounds come from the installed tree {missing}")


ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def start_targets():
    """The targets the start command (tools/start.sh) builds, read from the script itself."""
    with open(os.path.join(ROOT, "tools", "start.sh"), encoding="utf-8") as f:
        for line in f:
            m = re.match(r"\s*cmake --build build .*--target ((?:[\w-]+ ?)+)", line)
            if m:
                return m.group(1).split()
    return []


def build_as_start_does(build):
    """Takes away what only a whole build makes (the compressed manual page and changelog),
    then builds what the start command builds: the install must work after that alone."""
    targets = start_targets()
    if not check(bool(targets), "the start command's build targets: " + " ".join(targets)):
        return False
    for name in ("reversi.6.gz", "changelog.gz"):
        path = os.path.join(build, "packaging", name)
        if os.path.exists(path):
            os.remove(path)
    r = run(["cmake", "--build", build, "-j2", "--target", *targets], timeout=600)
    return check(r.returncode == 0, "the start command's build " + r.stderr[-400:])


def installed_size(root):
    total = 0
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            if not os.path.islink(path):
                total += os.path.getsize(path)
    return total


def in_loopback_only(args):
    """args run where nothing but loopback is reachable: a network namespace of its own,
    with only `lo` (up). None where this machine cannot make one."""
    unshare = shutil.which("unshare")
    if not unshare or run([unshare, "-rn", "true"]).returncode != 0:
        return None
    return [unshare, "-rn", "sh", "-c", 'ip link set lo up 2>/dev/null; exec "$@"', "sh", *args]


def check_first_start(game, workdir):
    """The installed game's first start, no settings anywhere: the start-up checks run (the
    game answers them itself) and the title's start button leads to the start menu."""
    home = os.path.join(workdir, "first-home")
    os.makedirs(home, exist_ok=True)
    env = env_without_overrides()
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_DATA_HOME=os.path.join(home, "data"), XDG_CACHE_HOME=os.path.join(home, "cache"))
    lines = [{"cmd": "advance", "seconds": 2.0}, {"cmd": "tap", "name": "StartButton"},
             {"cmd": "advance", "seconds": 3.0}, {"cmd": "tap", "name": "StartBtn"},
             {"cmd": "log"}, {"cmd": "quit"}]
    args = [game, "--headless"]
    isolated = in_loopback_only(args)
    if isolated is None:
        print("note: no network namespace here (unshare -rn refused); the first start runs "
              "on this machine's network")
    p = run(isolated or args, cwd=workdir, env=env,
            input="".join(json.dumps(l) + "\n" for l in lines))
    answers = [json.loads(l) for l in p.stdout.splitlines() if l.strip().startswith("{")]
    if not check(p.returncode == 0 and len(answers) == len(lines),
                 f"first start ends cleanly ({p.stderr.strip()[-300:]})"):
        return
    check(answers[1].get("hit") == "StartButton", f"first start: the title's StartButton ({answers[1]})")
    check(answers[3].get("hit") == "StartBtn", f"first start: the start menu's StartBtn ({answers[3]})")
    log = answers[4].get("lines", [])
    check("country_code: JP" in log and "Notification is null" in log,
          "first start: the start-up checks ran and were answered " + str(log[:6]))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    tmp = tempfile.mkdtemp(prefix="reversi-package-")
    try:
        if not build_as_start_does(build):
            return 1
        root = os.path.join(tmp, "root")
        env = dict(os.environ, DESTDIR=root)
        # The README's install line.
        r = run(["cmake", "--install", build, "--prefix", "/usr", "--strip"], env=env)
        if not check(r.returncode == 0, "cmake --install --strip into a DESTDIR right after the start command's build"):
            print(r.stdout, r.stderr)
            return 1
        usr = os.path.join(root, "usr")
        game = os.path.join(usr, "games", "reversi")
        desktop = os.path.join(usr, "share", "applications", APP_ID + ".desktop")
        metainfo = os.path.join(usr, "share", "metainfo", APP_ID + ".metainfo.xml")
        for path in [game, desktop, metainfo,
                     os.path.join(usr, "share", "games", "reversi", "assets", "manifest.json"),
                     os.path.join(usr, "share", "man", "man6", "reversi.6.gz"),
                     os.path.join(usr, "share", "doc", "reversi", "copyright"),
                     os.path.join(usr, "share", "doc", "reversi", "changelog.gz")]:
            check(os.path.isfile(path), "installed " + os.path.relpath(path, root))
        for size in ICON_SIZES:
            icon = os.path.join(usr, "share", "icons", "hicolor", f"{size}x{size}", "apps", "reversi.png")
            f = run(["file", "-b", icon])
            check(f"{size} x {size}" in f.stdout, f"icon {size}x{size} ({f.stdout.strip()})")

        f = run(["file", "-b", game])
        check("not stripped" not in f.stdout and "stripped" in f.stdout, "the installed game is stripped: " + f.stdout.strip())
        size = installed_size(root)
        print(f"installed size: {size / 1e6:.2f} MB (the game {os.path.getsize(game) / 1e6:.2f} MB)")
        check(os.path.getsize(game) < 8e6, "the installed game is small (stripped)")

        elsewhere = os.path.join(tmp, "elsewhere")
        os.makedirs(elsewhere)
        check_runs(game, elsewhere, "installed")
        check_first_start(game, elsewhere)

        a = run(["appstreamcli", "validate", "--no-net", metainfo])
        check(a.returncode == 0, "appstreamcli validate: " + a.stdout.strip().splitlines()[-1] if a.stdout.strip() else "appstreamcli validate")
        if shutil.which("desktop-file-validate"):
            d = run(["desktop-file-validate", desktop])
            check(d.returncode == 0 and not d.stdout.strip(), "desktop-file-validate " + d.stdout.strip())
        else:
            print("skip desktop-file-validate (desktop-file-utils not installed)")
        m = run(["man", "--warnings", "-l", "-Tutf8", os.path.join(usr, "share", "man", "man6", "reversi.6.gz")])
        text = re.sub(".\b", "", m.stdout).replace("\u2010", "-")  # overstrikes, hyphens
        check(m.returncode == 0 and "SYNOPSIS" in text and not m.stderr.strip(),
              "man page renders " + m.stderr.strip())
        flags = set(re.findall(r"^\s+(--[a-z-]+)", run([game, "--help"]).stdout, re.M))
        undocumented = sorted(f for f in flags if f not in text)
        check(flags and not undocumented, "man page names every flag of --help " + " ".join(undocumented))

        debdir = os.path.join(tmp, "deb")
        c = run(["cpack", "-G", "DEB", "-B", debdir, "--config", os.path.join(build, "CPackConfig.cmake")],
                cwd=build, timeout=300)
        debs = [os.path.join(debdir, f) for f in os.listdir(debdir) if f.endswith(".deb")] if os.path.isdir(debdir) else []
        if not check(c.returncode == 0 and len(debs) == 1, "cpack -G DEB makes one .deb"):
            print(c.stdout, c.stderr)
            return 1
        deb = debs[0]
        info = run(["dpkg-deb", "-f", deb, "Depends"]).stdout.strip()
        check(re.search(r"libsdl2-2\.0-0 \(>=", info) is not None and "libcurl4" in info and "libc6" in info,
              "dependencies from dpkg-shlibdeps: " + info)
        # The game loads SDL_mixer itself at its first sound, past dpkg-shlibdeps' sight.
        check(re.search(r"(^|, )libsdl2-mixer-2\.0-0( \(>=[^)]*\))?(,|$)", info) is not None,
              "depends on the sound library it loads at run time: " + info)
        l = run(["lintian", "--no-tag-display-limit", deb], timeout=300)
        errors = [x for x in l.stdout.splitlines() if x.startswith("E:")]
        check(not errors, "lintian reports no errors " + " | ".join(errors))
        for x in l.stdout.splitlines():
            print("     lintian: " + x)
        unpacked = os.path.join(tmp, "unpacked")
        run(["dpkg-deb", "-x", deb, unpacked])
        check_runs(os.path.join(unpacked, "usr", "games", "reversi"), elsewhere, "unpacked")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    print("FAILED: " + "; ".join(failures) if failures else "all package checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
