#!/usr/bin/env bash
# Builds the Linux plugin and host, then packs a sample file, lists, tests and extracts it,
# and compares the result with the original.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" = 0 ]; then bash scripts/setup-debian.sh demo; fi
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)" --target zorvent aplib64 wcxhost
bin=build/linux/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The sample: a file given on the command line, else this checkout's README.
sample=${1:-README.md}
cp "$sample" "$work/sample"
"$bin/wcxhost" info
"$bin/wcxhost" pack "$work/sample.apl" "$work/sample"
"$bin/wcxhost" list "$work/sample.apl"
"$bin/wcxhost" test "$work/sample.apl"
mkdir "$work/out"
"$bin/wcxhost" extract "$work/sample.apl" "$work/out"
cmp "$work/sample" "$work/out/sample"
echo "round trip OK: $(stat -c %s "$work/sample") bytes -> $(stat -c %s "$work/sample.apl") bytes"
