#!/usr/bin/env bash
# Installs what is missing, builds the game twice (a normal build and an AddressSanitizer +
# UndefinedBehaviorSanitizer build) and the web site, and runs every test in both builds (the
# browser tests of the one web site in the normal build only). It also fails when a C++ file drifts from .clang-format
# (tools/check-format.sh names it; `--fix` formats it).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
jobs=${REVERSI_JOBS:-$(nproc)} # a shared machine can ask for fewer

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DREVERSI_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
# The web site, for the browser tests (headless Chromium, tests/browser/); where there is no
# site they skip and say so.
if [ -f tools/build-web.sh ]; then
  bash tools/build-web.sh build-web
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
echo "== format"
bash tools/check-format.sh || status=1
echo "== tests (normal build)"
ctest --test-dir build --output-on-failure -j"$jobs" || status=1
echo "== tests (ASan + UBSan build)"
ctest --test-dir build-asan --output-on-failure -j"$jobs" || status=1
exit $status
