#!/usr/bin/python3
"""Installs the build into a temporary DESTDIR and makes the Debian package, then checks what a
packager and a player get: the installed game runs from any folder and shows its title, the
menu entry and the AppStream metadata validate, the icons have their sizes, the package's
dependencies come from the libraries it links, lintian finds no error, and the unpacked
package runs where it was unpacked."""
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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    tmp = tempfile.mkdtemp(prefix="reversi-package-")
    try:
        root = os.path.join(tmp, "root")
        env = dict(os.environ, DESTDIR=root)
        r = run(["cmake", "--install", build, "--prefix", "/usr"], env=env)
        if not check(r.returncode == 0, "cmake --install into a DESTDIR"):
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

        elsewhere = os.path.join(tmp, "elsewhere")
        os.makedirs(elsewhere)
        check_runs(game, elsewhere, "installed")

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
