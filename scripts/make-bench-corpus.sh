#!/usr/bin/env bash
# Makes a benchmark corpus of five files from what a Debian system holds, in DIR (default
# build/bench-corpus in this checkout), for bench/'s programs:
#   man.txt      8 MiB of manual pages (their roff source), else other documentation
#   code.tar     8 MiB of a tar of source text: Python's standard library, Perl's modules,
#                C headers
#   programs.bin 8 MiB of the executables in /usr/bin, one after the other
#   gzips.gz     about 1 MB of gzip files (already compressed: they barely shrink)
#   licence.txt  the Apache licence text, about 11 KB
# With --large also large.bin: the five repeated up to exactly 256 MiB, for plugin-bench.
# The files differ from machine to machine; only sizes and speeds measured on the same
# files compare. Nothing here needs root.
# No pipefail: every pipe here ends in head, which cuts its writers short on purpose.
set -eu

usage() { echo "usage: make-bench-corpus.sh [--large] [DIR]" >&2; exit 2; }
large=no
dir=$(dirname "$0")/../build/bench-corpus
for argument in "$@"; do
  case "$argument" in
    --large) large=yes ;;
    --help | -h) echo "usage: make-bench-corpus.sh [--large] [DIR]"; exit 0 ;;
    -*) usage ;;
    *) dir=$argument ;;
  esac
done
mkdir -p "$dir"
mib8=$((8 * 1024 * 1024))

# Regular files below the given folders whose names match the pattern, sorted, NUL-separated.
files_under() {
  local pattern=$1
  shift
  local existing=()
  for folder in "$@"; do [ -d "$folder" ] && existing+=("$folder"); done
  [ ${#existing[@]} -gt 0 ] || return 0
  find "${existing[@]}" -type f -name "$pattern" -print0 2>/dev/null | LC_ALL=C sort -z
}

# Manual pages, unpacked; documentation texts where the manual pages run short.
{
  files_under '*.gz' /usr/share/man/man1 /usr/share/man/man5 /usr/share/man/man8 |
    xargs -0r zcat -f 2>/dev/null || true
  files_under '*.gz' /usr/share/doc | xargs -0r zcat -f 2>/dev/null || true
} | head -c "$mib8" > "$dir/man.txt"

python_stdlib=$(python3 -c 'import sysconfig; print(sysconfig.get_paths()["stdlib"])' 2>/dev/null || true)
{
  files_under '*.py' ${python_stdlib:+"$python_stdlib"}
  files_under '*.pm' /usr/share/perl /usr/share/perl5 /usr/lib/x86_64-linux-gnu/perl-base
  files_under '*.h' /usr/include
} | tar -c --null -T - --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 \
      -f - 2>/dev/null | head -c "$mib8" > "$dir/code.tar" || true

# ELF executables only (no scripts), in name order.
files_under '*' /usr/bin | while IFS= read -r -d '' file; do
  [ "$(head -c 4 "$file" 2>/dev/null | od -An -tx1 | tr -d ' ')" = 7f454c46 ] && cat "$file"
done | head -c "$mib8" > "$dir/programs.bin" || true

# Gzip files as they are, to about 1 MB (a run of gzip members is itself a gzip file).
: > "$dir/gzips.gz"
while IFS= read -r -d '' file; do
  [ "$(stat -c %s "$dir/gzips.gz")" -ge 1000000 ] && break
  cat "$file" >> "$dir/gzips.gz"
done < <(files_under '*.gz' /usr/share/doc /usr/share/man)

cp /usr/share/common-licenses/Apache-2.0 "$dir/licence.txt"

corpus=("$dir/man.txt" "$dir/code.tar" "$dir/programs.bin" "$dir/gzips.gz" "$dir/licence.txt")
if [ "$large" = yes ]; then
  rounds=$(( 268435456 / $(cat "${corpus[@]}" | wc -c) + 1 ))
  for _ in $(seq "$rounds"); do cat "${corpus[@]}"; done | head -c 268435456 > "$dir/large.bin"
  corpus+=("$dir/large.bin")
fi
for file in "${corpus[@]}"; do
  size=$(stat -c %s "$file")
  [ "$size" -gt 0 ] || echo "warning: $file is empty: this system lacks its sources" >&2
  printf '%12s  %s\n' "$size" "$file"
done
