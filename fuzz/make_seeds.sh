#!/usr/bin/env bash
# Makes the seed corpora in fuzz/corpus/ from archives our own build writes:
#   fuzz/make_seeds.sh [BUILD_BIN]   (default: build/linux/bin, which holds wcxhost and the plugin)
# The seeds are committed; run this again only when the archive format changes.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/linux/bin}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src" "$work/ini" "$work/ini2" "$work/out"
: > "$work/src/empty.txt"
printf 'A' > "$work/src/one.bin"
printf 'The quick brown fox jumps over the lazy dog.\nThe quick brown fox jumps again, and again, and again.\n' > "$work/src/small.txt"
# Written whole, then cut: head closing a pipe early would fail the script under pipefail.
for i in $(seq 1 12); do printf 'Line %02d of a text cut into two blocks of 160 bytes.\n' "$i"; done > "$work/lines.txt"
head -c 300 "$work/lines.txt" > "$work/src/twoblock.txt"
# Bytes no earlier byte predicts, like an already compressed file: their stream is almost
# all literals and single bytes, which the depacker takes a tag byte at a time.
python3 -c 'import random, sys; sys.stdout.buffer.write(random.Random(28).randbytes(3000))' > "$work/src/noise.bin"
host() { "$bin/wcxhost" --progress off "$@" >/dev/null; }
for name in empty.txt one.bin small.txt noise.bin; do
  host --ini "$work/ini/wcx.ini" pack "$work/out/${name%.*}.apl" "$work/src/$name"
done
printf '[packer_options]\nblock_size=160\n' > "$work/ini2/aplib-config.ini"
host --ini "$work/ini2/wcx.ini" pack "$work/out/twoblock.apl" "$work/src/twoblock.txt"

python3 - "$work" fuzz/corpus <<'PY'
import os, struct, sys, shutil
work, out = sys.argv[1], sys.argv[2]
def put(target, name, data):
    os.makedirs(os.path.join(out, target), exist_ok=True)
    with open(os.path.join(out, target, name), 'wb') as f:
        f.write(data)
for fn in sorted(os.listdir(os.path.join(work, 'out'))):
    stem = fn[:-4]
    arc = open(os.path.join(work, 'out', fn), 'rb').read()
    length = struct.unpack_from('<H', arc, 8)[0]
    meta, stream = arc[10:10 + length], arc[10 + length:]
    put('fuzz_archive', fn, arc)
    put('fuzz_front', fn, arc[:10 + length + 8])
    put('fuzz_metadata', stem + '.txt', meta)
    put('fuzz_unpack_blocks', stem + '.blocks', stream)
    at, index = 0, 0
    while at + 4 <= len(stream):
        n = struct.unpack_from('<I', stream, at)[0]
        block = stream[at + 4:at + 4 + n]
        orig = struct.unpack_from('<I', block, 16)[0]
        header = struct.unpack_from('<I', block, 4)[0]
        put('fuzz_depack_safe', '%s.%d.safe' % (stem, index), struct.pack('<I', orig | 1) + block)
        put('fuzz_depack_raw', '%s.%d.raw' % (stem, index), struct.pack('<I', orig) + block[header:])
        at, index = at + 4 + n, index + 1
for fn in sorted(os.listdir(os.path.join(work, 'src'))):
    put('fuzz_roundtrip', fn, open(os.path.join(work, 'src', fn), 'rb').read())
PY
echo "seeds written to fuzz/corpus/"
