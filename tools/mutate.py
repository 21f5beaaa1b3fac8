#!/usr/bin/python3
"""Plants one small fault at a time and says which ones the tests catch.

    /usr/bin/python3 tools/mutate.py [--list tools/mutants.txt] [--build build]
        [--web-build build-web] [--area AREA ...] [--only N ...] [--max-minutes M]
        [--dry-run]

The list (tools/mutants.txt) holds one JSON object a line ('#' starts a comment):

    {"area": "rules", "ctest": "MatchRules|Keyboard"}          the tests an area runs
    {"area": "rules", "file": "src/match/BoxMng.cpp", "line": 92,
     "from": "if (c->Stone == mine)", "to": "if (c->Stone != mine)"}

A mutant replaces the first `from` on the line nearest `line` that holds it (within 40 lines,
so the list survives small edits above it; a mutant whose text is gone is reported as
"missing", never planted elsewhere). Each mutant is planted alone: the file is changed, what
it touches is rebuilt (the native build; the web site too for src/web/ and web/), the area's
tests run (`ctest -R` of the area's pattern; a mutant may name its own "ctest"), and the
file is put back byte for byte, also on Ctrl+C or a failure; the script then checks that
the file is as it was (and, where git knew it clean, that `git diff` is empty).

A mutant is "caught" when a test fails, "survived" when all pass, "no-build" when the code
does not build (a slip the compiler catches; not counted). At the end a table gives, by
area, caught / planted. It is not part of the test command: run it before a big change
lands, and look at what survived.
"""

import argparse
import json
import os
import signal
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SEARCH_LINES = 40


class Stop(Exception):
    """Raised by SIGTERM, so the file being mutated is restored like on Ctrl+C."""


def load_list(path):
    areas, mutants = {}, []
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            try:
                entry = json.loads(line)
            except json.JSONDecodeError as error:
                sys.exit(f"{path}:{number}: {error}")
            if "file" in entry:
                for key in ("area", "line", "from", "to"):
                    if key not in entry:
                        sys.exit(f"{path}:{number}: a mutant needs \"{key}\"")
                entry["where"] = f"{path}:{number}"
                mutants.append(entry)
            else:
                areas[entry["area"]] = entry
    for m in mutants:
        if m["area"] not in areas and "ctest" not in m:
            sys.exit(f"{m['where']}: area {m['area']} names no tests")
    return areas, mutants


def locate(lines, near, text):
    """The index of the line nearest `near` (1-based) that holds `text`, or None."""
    best = None
    for i, line in enumerate(lines):
        if text in line and abs(i + 1 - near) <= SEARCH_LINES:
            if best is None or abs(i + 1 - near) < abs(best + 1 - near):
                best = i
    return best


def git_clean(path):
    rel = os.path.relpath(path, ROOT)
    return subprocess.run(["git", "-C", ROOT, "diff", "--quiet", "HEAD", "--", rel]).returncode == 0


def run(argv, log, timeout):
    """Runs a command, its output appended to `log`; True when it exits 0."""
    with open(log, "ab") as out:
        out.write(("\n$ " + " ".join(argv) + "\n").encode())
        out.flush()
        try:
            proc = subprocess.Popen(argv, cwd=ROOT, stdout=out, stderr=subprocess.STDOUT,
                                    start_new_session=True)
        except OSError as error:
            out.write(f"cannot start: {error}\n".encode())
            return False
        try:
            return proc.wait(timeout=timeout) == 0
        except (subprocess.TimeoutExpired, KeyboardInterrupt, Stop):
            # The whole group: ctest's tests and their browsers go with it.
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            proc.wait()
            if sys.exc_info()[0] is subprocess.TimeoutExpired:
                out.write(b"timed out\n")
                return False
            raise


def touches_web(rel):
    return rel.startswith("src/web/") or rel.startswith("web/") or rel.startswith("src/main_web")


def build(args, rel, log):
    jobs = str(args.jobs)
    if not run(["cmake", "--build", args.build, "-j" + jobs], log, 1800):
        return False
    if touches_web(rel) or args.web_always:
        env_jobs = os.environ.get("REVERSI_JOBS")
        os.environ["REVERSI_JOBS"] = jobs
        try:
            return run(["bash", "tools/build-web.sh", args.web_build], log, 1800)
        finally:
            if env_jobs is None:
                os.environ.pop("REVERSI_JOBS", None)
            else:
                os.environ["REVERSI_JOBS"] = env_jobs
    return True


def test(args, pattern, log):
    return run(["ctest", "--test-dir", args.build, "-R", pattern, "-j" + str(args.jobs),
                "--timeout", str(args.test_timeout), "--output-on-failure"], log, 3600)


def plant_and_test(args, m, pattern, log):
    path = os.path.join(ROOT, m["file"])
    with open(path, "rb") as f:
        original = f.read()
    clean = git_clean(path)
    lines = original.decode("utf-8").split("\n")
    at = locate(lines, int(m["line"]), m["from"])
    if at is None:
        return "missing", None
    mutated = list(lines)
    mutated[at] = mutated[at].replace(m["from"], m["to"], 1)
    try:
        with open(path, "wb") as f:
            f.write("\n".join(mutated).encode("utf-8"))
        if not build(args, m["file"], log):
            return "no-build", at + 1
        return ("survived" if test(args, pattern, log) else "caught"), at + 1
    finally:
        with open(path, "wb") as f:
            f.write(original)
        with open(path, "rb") as f:
            if f.read() != original:
                sys.exit(f"could not restore {m['file']}: restore it by hand (git checkout)")
        if clean and not git_clean(path):
            sys.exit(f"{m['file']} differs from git after restoring it")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--list", default=os.path.join(ROOT, "tools", "mutants.txt"))
    parser.add_argument("--build", default="build", help="the native build folder")
    parser.add_argument("--web-build", default="build-web", help="the web build folder")
    parser.add_argument("--web-always", action="store_true",
                        help="rebuild the site for every mutant (native code the site shares)")
    parser.add_argument("--area", action="append", help="only these areas")
    parser.add_argument("--only", type=int, action="append", help="only these mutants (1-based)")
    parser.add_argument("--jobs", type=int, default=int(os.environ.get("REVERSI_JOBS", "3")))
    parser.add_argument("--test-timeout", type=int, default=420)
    parser.add_argument("--max-minutes", type=float, default=0, help="stop planting after this")
    parser.add_argument("--log", default=None, help="build and test output (default: a temp file)")
    parser.add_argument("--dry-run", action="store_true", help="only check every mutant applies")
    args = parser.parse_args()
    sys.stdout.reconfigure(line_buffering=True)
    signal.signal(signal.SIGTERM, lambda *_: (_ for _ in ()).throw(Stop()))
    # Ctrl+C restores the file too, also where the shell started us with SIGINT ignored.
    signal.signal(signal.SIGINT, signal.default_int_handler)

    areas, mutants = load_list(args.list)
    chosen = [(i + 1, m) for i, m in enumerate(mutants)
              if (not args.area or m["area"] in args.area) and (not args.only or i + 1 in args.only)]
    log = args.log or os.path.join("/tmp", f"mutate-{os.getpid()}.log")
    print(f"{len(chosen)} mutants; build and test output in {log}")
    started = time.monotonic()
    results = []
    try:
        for number, m in chosen:
            if args.max_minutes and time.monotonic() - started > args.max_minutes * 60:
                print("out of time: the rest are not planted")
                break
            pattern = m.get("ctest") or areas[m["area"]]["ctest"]
            label = f"#{number} {m['area']} {m['file']}:{m['line']}"
            if args.dry_run:
                with open(os.path.join(ROOT, m["file"]), encoding="utf-8") as f:
                    at = locate(f.read().split("\n"), int(m["line"]), m["from"])
                outcome, line = ("ok" if at is not None else "missing"), (at + 1 if at is not None else None)
            else:
                t0 = time.monotonic()
                outcome, line = plant_and_test(args, m, pattern, log)
                label += f" ({time.monotonic() - t0:.0f} s)"
            results.append((m, outcome))
            print(f"{outcome:9} {label}  {m['from']!r} -> {m['to']!r}" + (f" [line {line}]" if line else ""))
    except (KeyboardInterrupt, Stop):
        print("interrupted: the file was restored")
    finally:
        if results and not args.dry_run:
            # The build again matches the sources.
            touched_web = any(touches_web(m["file"]) for m, _ in results)
            run(["cmake", "--build", args.build, "-j" + str(args.jobs)], log, 1800)
            if touched_web or args.web_always:
                run(["bash", "tools/build-web.sh", args.web_build], log, 1800)
    report(results)


def report(results):
    table = {}
    for m, outcome in results:
        row = table.setdefault(m["area"], {"caught": 0, "survived": 0, "no-build": 0, "missing": 0, "ok": 0})
        row[outcome] += 1
    print()
    print(f"{'area':22} {'caught / planted':>17}  survived  no-build  missing")
    total = {"caught": 0, "planted": 0}
    for area, row in table.items():
        planted = row["caught"] + row["survived"]
        total["caught"] += row["caught"]
        total["planted"] += planted
        print(f"{area:22} {row['caught']:>8} / {planted:<7} {row['survived']:>8} {row['no-build']:>9} {row['missing']:>8}")
    print(f"{'all':22} {total['caught']:>8} / {total['planted']:<7}")
    survivors = [m for m, outcome in results if outcome == "survived"]
    if survivors:
        print("\nsurvived:")
        for m in survivors:
            print(f"  {m['area']}: {m['file']}:{m['line']}  {m['from']!r} -> {m['to']!r}")


if __name__ == "__main__":
    main()
