#!/usr/bin/env bash
# Builds the Linux plugin and host, then packs a sample file, lists, tests and extracts it,
# and compares the result with the original. Its settings live in a folder of its own, removed
# at the end, so neither the user's ~/.config/zorvent nor its aplib-config.ini is read or written.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" = 0 ]; then bash scripts/setup-debian.sh demo; fi
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)" --target zorvent aplib64 wcxhost
bin=build/linux/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
wcxhost() { "$bin/wcxhost" --ini "$work/settings" "$@"; }
# The sample: a file given on the command line, else this checkout's README.
sample=${1:-README.md}
cp "$sample" "$work/sample"
wcxhost info
wcxhost pack "$work/sample.apl" "$work/sample"
wcxhost list "$work/sample.apl"
wcxhost test "$work/sample.apl"
mkdir "$work/out"
wcxhost extract "$work/sample.apl" "$work/out"
cmp "$work/sample" "$work/out/sample"
echo "round trip OK: $(stat -c %s "$work/sample") bytes -> $(stat -c %s "$work/sample.apl") bytes"
