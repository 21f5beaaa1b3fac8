#!/usr/bin/env bash
# Runs the test command's tests again and again, in parallel as tools/test.sh runs them
# (`ctest -j`), to find the ones that fail now and then, and reports every failure with its
# output. A test that fails once in a while is a fault (in the test or in the game): fix its
# cause; never retry it, loosen it or make it sleep longer.
#
#   bash tools/flake-hunt.sh [--build normal|asan|both] [--cores 2|all|N] [--passes N]
#                            [--repeat N] [-j N] [-R REGEX] [-E REGEX] [--stop] [--no-build]
#
#   --build    which build's tests: build/ (normal, the default), build-asan/, or both
#   --cores    2 (the default) pins every test to CPUs 0 and 1 (`taskset -c 0,1`), as on
#              the smallest machine the test command must pass on; N pins to the first N;
#              all runs on every core
#   --passes   how many times the chosen tests run, each time all of them (default 5)
#   --repeat   within a pass, each test runs up to N times until it fails
#              (`ctest --repeat until-fail:N`; default 1)
#   -j         tests at a time (default REVERSI_JOBS, else the cores the tests may use)
#   -R / -E    the tests to run / leave out (ctest regexes); all by default
#   --stop     stop after the first pass with a failure
#   --no-build do not bring the build up to date first
#
# Every pass's log and JUnit file, and each failure's output, are kept in
# BUILD/flake-hunt/RUN/; the summary at the end gives each failed test, how often it
# failed, and where its outputs are. Exit status: 0 when every pass passed.
set -euo pipefail
cd "$(dirname "$0")/.."

builds=(normal) cores=2 passes=5 repeat=1 jobs="" include="" exclude="" stop=0 build_first=1
usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --build)
      case "${2:-}" in
        normal) builds=(normal) ;; asan) builds=(asan) ;; both) builds=(normal asan) ;;
        *) echo "flake-hunt: --build takes normal, asan or both" >&2; exit 2 ;;
      esac
      shift 2 ;;
    --cores) cores="${2:-}"; shift 2 ;;
    --passes) passes="${2:-}"; shift 2 ;;
    --repeat) repeat="${2:-}"; shift 2 ;;
    -j) jobs="${2:-}"; shift 2 ;;
    -j*) jobs="${1#-j}"; shift ;;
    -R) include="${2:-}"; shift 2 ;;
    -E) exclude="${2:-}"; shift 2 ;;
    --stop) stop=1; shift ;;
    --no-build) build_first=0; shift ;;
    -h | --help) usage ;;
    *) echo "flake-hunt: unknown argument $1" >&2; usage ;;
  esac
done
for n in "$passes" "$repeat" ${jobs:+"$jobs"}; do
  [[ "$n" =~ ^[1-9][0-9]*$ ]] || { echo "flake-hunt: $n is not a count" >&2; exit 2; }
done

pin=()
case "$cores" in
  all) ncores=$(nproc) ;;
  *)
    [[ "$cores" =~ ^[1-9][0-9]*$ ]] || { echo "flake-hunt: --cores takes 2, all or a count" >&2; exit 2; }
    [ "$cores" -le "$(nproc)" ] || { echo "flake-hunt: only $(nproc) cores here" >&2; exit 2; }
    ncores=$cores
    pin=(taskset -c "0-$((cores - 1))") ;;
esac
jobs=${jobs:-${REVERSI_JOBS:-$ncores}}

# The same environment as the test command.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

dir_of() { [ "$1" = normal ] && echo build || echo build-asan; }
for b in "${builds[@]}"; do
  d=$(dir_of "$b")
  if [ "$build_first" = 1 ]; then
    if [ "$b" = normal ]; then
      cmake -S . -B "$d" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    else
      cmake -S . -B "$d" -DCMAKE_BUILD_TYPE=Debug -DREVERSI_SANITIZE=ON >/dev/null
    fi
    cmake --build "$d" -j"${REVERSI_JOBS:-4}" >/dev/null
  fi
  [ -f "$d/CTestTestfile.cmake" ] || { echo "flake-hunt: no tests in $d (build it first)" >&2; exit 2; }
done

run="$(date -u +%Y%m%d-%H%M%S)"
filter=()
[ -n "$include" ] && filter+=(-R "$include")
[ -n "$exclude" ] && filter+=(-E "$exclude")
echo "flake hunt $run: ${builds[*]} build, ${passes} passes, cores: $cores, -j$jobs," \
  "repeat until-fail:$repeat${include:+, -R $include}${exclude:+, -E $exclude}"

status=0
for b in "${builds[@]}"; do
  d=$(dir_of "$b")
  out="$d/flake-hunt/$run"
  mkdir -p "$out"
  for ((pass = 1; pass <= passes; pass++)); do
    start=$SECONDS
    set +e
    "${pin[@]}" ctest --test-dir "$d" -j"$jobs" --output-on-failure --repeat until-fail:"$repeat" \
      --output-junit "$PWD/$out/pass-$pass.xml" "${filter[@]}" >"$out/pass-$pass.log" 2>&1
    rc=$?
    set -e
    # Each failed test's output in its own file, and one line a pass.
    /usr/bin/python3 - "$out" "$pass" "$rc" "$((SECONDS - start))" "$b" <<'EOF'
import os, sys, xml.etree.ElementTree as ET
out, npass, rc, seconds, build = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
junit = os.path.join(out, f"pass-{npass}.xml")
ran, failed = 0, []
if os.path.exists(junit):
    for case in ET.parse(junit).getroot().iter("testcase"):
        if case.get("status") == "notrun":
            continue
        ran += 1
        if case.find("failure") is not None or case.get("status") == "fail":
            name = case.get("name")
            text = "".join(case.find("system-out").itertext()) if case.find("system-out") is not None else ""
            path = os.path.join(out, f"pass-{npass}.{name}.out")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            failed.append((name, path, text))
elif rc != 0:
    failed.append(("(ctest)", os.path.join(out, f"pass-{npass}.log"), ""))
line = f"{build} pass {npass}: {ran} tests, {len(failed)} failed, {seconds} s"
print(line + "".join(f"\n  FAILED {n}  ({p})" for n, p, _ in failed), flush=True)
for name, path, text in failed:
    tail = text.strip().splitlines()[-40:]
    print(f"---- {name}, last lines of its output:\n" + "\n".join("  | " + t for t in tail), flush=True)
with open(os.path.join(out, "passes.tsv"), "a", encoding="utf-8") as f:
    f.write(f"{npass}\t{ran}\t{seconds}\t{','.join(n for n, _, _ in failed)}\n")
EOF
    if [ "$rc" -ne 0 ]; then
      status=1
      [ "$stop" = 1 ] && break
    fi
  done
  # The summary: each failed test, how often, and the passes in a row that ended the run.
  /usr/bin/python3 - "$out" "$b" <<'EOF'
import collections, os, sys
out, build = sys.argv[1], sys.argv[2]
rows = [line.rstrip("\n").split("\t") for line in open(os.path.join(out, "passes.tsv"), encoding="utf-8")]
fails = collections.Counter(n for r in rows for n in r[3].split(",") if n)
streak = 0
for r in reversed(rows):
    if r[3]:
        break
    streak += 1
print(f"== {build} build: {len(rows)} passes, {sum(1 for r in rows if not r[3])} without a failure, "
      f"the last {streak} in a row clean; logs in {out}")
for name, n in fails.most_common():
    print(f"  {name}: failed in {n} of {len(rows)} passes "
          f"({', '.join(r[0] for r in rows if name in r[3].split(','))})")
EOF
done
exit $status
