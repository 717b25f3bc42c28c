#!/usr/bin/env bash
# Sets up, checks the format, builds every preset (Linux, Windows, the sanitizer builds, arm64,
# the portable codec, the strict warnings) and runs every test suite once (the ThreadSanitizer
# build: only the tests of packing on several workers); then the Double Commander end-to-end
# test, the package check and the fuzzing smoke.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" = 0 ]; then bash scripts/setup-debian.sh all; fi
jobs=$(nproc)

# Every C++ file keeps the repository's format (.clang-format; Debian 12's clang-format 14).
echo "=== format"
if git rev-parse --git-dir >/dev/null 2>&1; then
  git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
  echo "format: every file as .clang-format lays it out"
else
  echo "format: skipped, not a git checkout"
fi
export WINEDEBUG=-all
unset DISPLAY
# A fresh machine has no wine prefix yet: make it now, not inside the first test's time limit.
# Then one wine server for the whole run, with wine's own services started under it here:
# each test program starts in a fraction of a second, and no service started by a test keeps
# that test's output open (ctest would wait for it for ever).
timeout 600 wineboot -u >/dev/null 2>&1 || true
wineserver -w 2>/dev/null || true
wineserver -p 2>/dev/null || true
timeout 300 wineboot -u >/dev/null 2>&1 || true
trap 'wineserver -k 2>/dev/null || true' EXIT

# linux-tsan: ThreadSanitizer, only the tests of packing on several workers;
# linux-arm64: cross-built, tests under qemu-user; linux-portable: the codec without
# compiler or CPU specifics, with its own tests only; linux-warnings: the product's code
# with -Wshadow -Wconversion as errors, built only.
for preset in linux windows linux-sanitize linux-tsan linux-arm64 linux-portable linux-warnings; do
  echo "=== $preset: build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
# Wine's desktop process too, with no output of ours: the first test that shows a message box
# would otherwise start it with that test's output pipe, and ctest would wait on that pipe
# long after the test ended.
if ! pgrep -f 'explorer.exe /desktop' >/dev/null; then
  (setsid wine explorer.exe /desktop </dev/null >/dev/null 2>&1 &)
  for _ in $(seq 1 60); do pgrep -f 'explorer.exe /desktop' >/dev/null && break; sleep 1; done
fi
for preset in linux windows linux-sanitize linux-tsan linux-arm64 linux-portable; do
  echo "=== $preset: tests"
  # Wine now and then fails a test program as it exits, after all its tests passed (an
  # assertion in the host's loader, not in the program): such a program runs once more.
  retry=()
  if [ "$preset" = windows ]; then retry=(--repeat until-pass:2); fi
  ctest --preset "$preset" -j "$jobs" --timeout 900 "${retry[@]}"
done

# The Linux plugin inside Double Commander, driven through its own hotkeys under Xvfb.
# Exit 77: no X server could start here; the script has said so, as skipped, not passed.
echo "=== linux: Double Commander end to end"
status=0
bash tests/e2e/doublecmd/run.sh build/linux/bin || status=$?
if [ "$status" != 0 ] && [ "$status" != 77 ]; then exit "$status"; fi

# The release packages: the Windows install archive and the Debian package, built with the
# presets, installed, used and removed again (dpkg needs root). Exit 77: a zorvent package
# of the user's is installed here, which the check leaves alone; it has said so, as skipped.
echo "=== packages"
if [ "$(id -u)" = 0 ]; then
  status=0
  bash scripts/check-packages.sh || status=$?
  if [ "$status" != 0 ] && [ "$status" != 77 ]; then exit "$status"; fi
else
  echo "packages: skipped, dpkg -i needs root"
fi

# Fuzzing smoke: each libFuzzer target for a minute (fuzz/README.md says how to run longer).
echo "=== fuzz"
bash fuzz/run.sh 60
