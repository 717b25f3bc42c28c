#!/usr/bin/env python3
"""Remakes the golden archives in tests/golden, their manifests and README.md.

    python3 tests/golden/make_golden.py build/linux/bin [build/windows/bin]

Archives "our release makes" come from the built wcxhost and plugin (the Windows ones,
under wine, only when a Windows build folder is given); the others are put together here
byte by byte. The committed files are the reference: the host tests compare every archive
with the CRC-32 its manifest gives, so remaking them shows up in the diff and in the tests.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
VECTORS = HERE.parent / "data" / "vectors"
DATE = 0x42B473C5  # 20 May 2013, 14:30:10, as a DOS date and time
DATE_SECONDS = 1369060210  # the same moment in UTC: the release archives are made with TZ=UTC


def crc(data):
    return zlib.crc32(data) & 0xFFFFFFFF


def number(value):
    return "$0000%08X" % (value & 0xFFFFFFFF)


def item(key, value):
    """KEY=VALUE, between double quotes (inner ones doubled) when it holds a quote, a comma
    or a code 1..32."""
    text = key.encode("latin-1") + b"=" + (value if isinstance(value, bytes) else value.encode())
    if any(c == 0x22 or c == 0x2C or 1 <= c <= 32 for c in text):
        return b'"' + text.replace(b'"', b'""') + b'"'
    return text


def join(items, separator=b","):
    return separator.join(items)


def front(text, length=None):
    length = len(text) if length is None else length
    return b"ZORVENT\0" + struct.pack("<H", length & 0xFFFF) + text


def block(safe):
    return struct.pack("<i", len(safe)) + safe


def safe(raw, data, header_size=24, tag=b"AP32", packed_size=None, packed_crc=None,
         orig_size=None, orig_crc=None, filler=b"\xA5"):
    """A safe block: the header (any extra header bytes are filler), then the raw stream."""
    header = tag + struct.pack(
        "<IIIII", header_size,
        len(raw) if packed_size is None else packed_size,
        crc(raw) if packed_crc is None else packed_crc,
        len(data) if orig_size is None else orig_size,
        crc(data) if orig_crc is None else orig_crc)
    return header + filler * (header_size - 24) + raw


def vector(name):
    return ((VECTORS / (name + ".aplib")).read_bytes(), (VECTORS / (name + ".bin")).read_bytes())


def vector_block(name, header_size=24):
    raw, data = vector(name)
    if header_size == 24:
        packed = (VECTORS / (name + ".safe")).read_bytes()
        assert packed == safe(raw, data), name
    else:
        packed = safe(raw, data, header_size)
    return block(packed), data


def metadata(name, data, stream, date=DATE, extra=(), cmt="made by hand for the golden set"):
    return join([item("CMT", cmt), item("URL", "https://zorvent.invalid/golden/")] + list(extra) +
                [item("ORIG", b"C:\\golden\\" + name), item("NAME", name),
                 item("CRC", number(crc(data))), item("DATE", number(date)),
                 item("SIZE", number(len(data))), item("CSIZE", number(len(stream)))])


def small_stream():
    """Two blocks straight from the vectors: 48 bytes of text."""
    a, da = vector_block("hello")
    b, db = vector_block("digits")
    return a + b, da + db


def escape(name):
    return "".join(chr(c) if 0x20 <= c < 0x7F and c != 0x25 else "%%%02X" % c for c in name)


class Golden:
    def __init__(self):
        self.good = []  # (file, builds, listed name, unpacked, packed, dos time, data, what)
        self.bad = []  # (file, stage, code, what)
        self.files = {}

    def add_good(self, file, archive, data, what, name=None, size=None, csize=None,
                 date=DATE, builds="all"):
        text_length = struct.unpack("<h", archive[8:10])[0]
        stream_length = len(archive) - 10 - text_length
        self.files["good/" + file] = archive
        self.good.append((file, builds, name if name is not None else b"",
                          len(data) if size is None else size,
                          stream_length if csize is None else csize, date, data, what))

    def add_bad(self, file, archive, stage, code, what):
        self.files["bad/" + file] = archive
        self.bad.append((file, stage, code, what))

    def write(self):
        for folder in ("good", "bad"):
            shutil.rmtree(HERE / folder, ignore_errors=True)
            (HERE / folder).mkdir()
        for path, data in self.files.items():
            (HERE / path).write_bytes(data)
        with open(HERE / "good.txt", "w", newline="\n") as out:
            out.write("# file\tarchive CRC\tbuilds\tlisted name\tunpacked\tpacked\tDOS time"
                      "\tdata size\tdata CRC\n")
            for file, builds, name, size, csize, date, data, _ in self.good:
                out.write("%s\t%08X\t%s\t%s\t%d\t%d\t%08X\t%d\t%08X\n" % (
                    file, crc(self.files["good/" + file]), builds, escape(name), size, csize,
                    date & 0xFFFFFFFF, len(data), crc(data)))
        with open(HERE / "bad.txt", "w", newline="\n") as out:
            out.write("# file\tarchive CRC\tstage\tcode\n")
            for file, stage, code, _ in self.bad:
                out.write("%s\t%08X\t%s\t%s\n" % (file, crc(self.files["bad/" + file]), stage, code))
        self.write_readme()

    def write_readme(self):
        lines = [
            "# Golden archives",
            "",
            "Archives that every build must read exactly so. `good/` holds archives our release",
            "made and archives put together by hand in every form a reader must accept; `bad/` holds",
            "every form a reader must refuse. `good.txt` and `bad.txt` are the manifests that",
            "`tests/host/golden_test.cpp` reads, on Linux and under wine: for a good archive the",
            "listing (name, unpacked and packed size, DOS time) and the extracted bytes' size and",
            "CRC-32; for a bad one the step that refuses it and the answer it gives. Both give the",
            "CRC-32 of each archive file too, so an archive that changes fails the tests.",
            "",
            "The committed bytes are the reference. `make_golden.py` made them and can make them",
            "again (`python3 tests/golden/make_golden.py build/linux/bin build/windows/bin`, from",
            "built Linux and Windows presets; only `release-mempack.apl` then differs, as its date",
            "is the moment it was packed). A change to a good archive's listing or bytes is a",
            "change of format, to be reviewed as one. The format itself: `docs/format.md`.",
            "",
            "Steps: `open` is OpenArchive (its OpenResult), `list` the first ReadHeader, `test`",
            "both ProcessFile with PK_TEST and with PK_EXTRACT after a sound listing. Every bad",
            "archive is held to its answer at its step, and every step before it must succeed.",
            "",
            "## good/",
            "",
            "| file | builds | what | lists as |",
            "|---|---|---|---|",
        ]
        for file, builds, name, size, csize, date, data, what in self.good:
            lines.append("| `%s` | %s | %s | `%s`, %d bytes, packed %d, DOS time %08X |" % (
                file, builds, what, escape(name), size, csize, date & 0xFFFFFFFF))
        lines += ["", "## bad/", "", "| file | what | refused at | answer |", "|---|---|---|---|"]
        for file, stage, code, what in self.bad:
            lines.append("| `%s` | %s | %s | %s |" % (file, what, stage, code))
        (HERE / "README.md").write_text("\n".join(lines) + "\n")


# --- archives our release makes ------------------------------------------------------------

def text_data(size, seed):
    words = [b"archive ", b"block ", b"entry ", b"plugin ", b"packer ", b"stream ", b"header ",
             b"folder ", b"file ", b"data\r\n"]
    out = bytearray()
    state = seed
    while len(out) < size:
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        out += words[(state >> 16) % len(words)]
    return bytes(out[:size])


def release_archives(golden, linux_bin, windows_bin):
    # A fixed folder: the archives record the packed file's path.
    work = Path(tempfile.gettempdir()) / "zorvent-golden"
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir()
    env = dict(os.environ, TZ="UTC", WINEDEBUG="-all")
    env.pop("DISPLAY", None)

    def run(host, *args, block_size=65536, stdin=None):
        (work / "aplib-config.ini").write_text("[packer_options]\nblock_size=%d\n" % block_size)
        subprocess.run(host + ["--ini", "wcx.ini", "--progress", "off"] + list(args),
                       check=True, env=env, cwd=work, input=stdin, stdout=subprocess.DEVNULL)

    def check(archive, name, data, date=DATE):
        """What the release wrote must be what the manifest will say."""
        text = archive[10:10 + struct.unpack("<h", archive[8:10])[0]]
        for key, value in ((b"NAME=", name), (b"SIZE=", number(len(data)).encode()),
                           (b"CRC=", number(crc(data)).encode()),
                           (b"DATE=", number(date).encode() if date is not None else b"$")):
            if key + value not in text:
                sys.exit("the release's archive lacks %r: %r" % (key + value, text))

    def source(name, data):
        path = work / name
        path.write_bytes(data)
        os.utime(path, (DATE_SECONDS, DATE_SECONDS))
        return path

    linux_bin = Path(linux_bin).resolve()
    linux = [str(linux_bin / "wcxhost"), "--plugin", str(linux_bin / "zorvent.wcx")]
    cases = [
        ("release-text.apl", "notes.txt", text_data(20000, 1), 4096,
         "20,000 bytes of text in blocks of 4,096"),
        ("release-empty.apl", "empty.txt", b"", 65536, "an empty file: one header-only block"),
        ("release-block-1.apl", "tiny.txt", b"block size one", 1,
         "block size 1: one block a byte"),
        ("release-block-1mib.apl", "big.bin", bytes(1 << 20) + text_data(3000, 2), 1 << 20,
         "block size 1 MiB: a full block of zeros and a short one"),
    ]
    for file, name, data, block_size, what in cases:
        run(linux, "pack", file, source(name, data).name, block_size=block_size)
        check((work / file).read_bytes(), name.encode(), data)
        golden.add_good(file, (work / file).read_bytes(), data, "Linux build: " + what,
                        name=name.encode())
    data = text_data(3000, 3)
    run(linux, "mempack", "release-mempack.apl", stdin=data)
    check((work / "release-mempack.apl").read_bytes(), b"release-mempack.tar", data, date=None)
    golden.add_good("release-mempack.apl", (work / "release-mempack.apl").read_bytes(), data,
                    "Linux build, packed in memory: named after the archive, as a TAR",
                    name=b"release-mempack.tar", date=None)
    if windows_bin:
        wine = ["wine", str(Path(windows_bin).resolve() / "wcxhost.exe")]
        data = text_data(9000, 4)
        source("windows.txt", data)
        run(wine, "pack", "windows.apl", "windows.txt", block_size=4096)
        check((work / "windows.apl").read_bytes(), b"windows.txt", data)
        golden.add_good("release-windows.apl", (work / "windows.apl").read_bytes(), data,
                        "Windows build (code page 1252), blocks of 4,096", name=b"windows.txt")
    shutil.rmtree(work)
    # A memory job's date is the moment it ran: the manifest takes it from the archive.
    fixed = []
    for entry in golden.good:
        if entry[5] is None:
            archive = golden.files["good/" + entry[0]]
            text = archive[10:10 + struct.unpack("<h", archive[8:10])[0]]
            date = int(text.split(b"DATE=$")[1][:12], 16)
            entry = entry[:5] + (date,) + entry[6:]
        fixed.append(entry)
    golden.good = fixed


# --- good archives made by hand ------------------------------------------------------------

def hand_made_good(golden):
    stream, data = small_stream()

    def add(file, text, what, name, stream=stream, data=data, **listing):
        golden.add_good(file, front(text) + stream, data, what, name=name, **listing)

    add("plain.apl", metadata(b"plain.txt", data, stream),
        "every item bare, two blocks from the independent packer", b"plain.txt")
    name = b'my "best", file.txt'
    add("quoted-items.apl",
        join([item("CMT", "a comment,\r\nwith a line break"), item("ORIG", b"C:\\My Files\\" + name),
              item("NAME", name), item("CRC", number(crc(data))), item("DATE", number(DATE)),
              item("SIZE", number(len(data))), item("CSIZE", number(len(stream)))]),
        "items with spaces, commas, quotes and a line break, quoted whole", name)
    items = metadata(b"separators.txt", data, stream).split(b",")
    add("separators.apl",
        b" \t\r\n" + items[0] + b", " + items[1] + b"\r\n," + b" ,".join(items[2:5]) + b"\t,\t" +
        b",".join(items[5:]) + b",",
        "blanks and line breaks around the commas, blanks first, a comma last", b"separators.txt")
    add("keys-any-case.apl",
        join([b"csize=" + number(len(stream)).encode(), b"Size=" + number(len(data)).encode(),
              b"NoEquals", b"EXTRA=ignored", b"date=" + number(DATE).encode(),
              b"crc=" + number(crc(data)).encode(), b"name=first.txt", b"NAME=second.txt"]),
        "keys in any case and order, unknown keys, an item without =, the first NAME counts",
        b"first.txt")
    add("numbers-hex.apl",
        join([item("NAME", "hex.txt"), b"CRC=0x%X" % crc(data), b"DATE=x%x" % DATE,
              b"SIZE=$%X" % len(data), b"CSIZE=0X%016X" % len(stream)]),
        "numbers as 0x, x, $ and 0X with few digits, and a CSIZE of 16 (leading zeros)", b"hex.txt")
    add("numbers-decimal.apl",
        join([item("NAME", "decimal.txt"), b"CRC=%d" % crc(data), b"DATE=%d" % DATE,
              b"SIZE=+%d" % len(data), item("CSIZE", " %d" % len(stream))]),
        "numbers in decimal, with a plus sign, and after spaces", b"decimal.txt")
    add("no-date.apl",
        join([item("NAME", "undated.txt"), item("CRC", number(crc(data))),
              item("SIZE", number(len(data)))]),
        "no DATE and no CSIZE: both read as 0", b"undated.txt", date=0, csize=0)
    add("date-unknown.apl", metadata(b"unknown-date.txt", data, stream, date=-1),
        "DATE of -1: the writer could not read the file's time", b"unknown-date.txt", date=-1)
    add("csize-differs.apl", metadata(b"csize.txt", data, b"x" * 7),
        "a CSIZE that is not the stream's length: listed, the stream still runs to the end",
        b"csize.txt", csize=7)
    add("no-name.apl",
        join([item("CRC", number(crc(data))), item("SIZE", number(len(data))),
              item("CSIZE", number(len(stream)))]),
        "no NAME: listed under the archive's name less its extension", b"no-name", date=0)
    add("name-with-folders.apl", metadata(b"folder\\sub/last:entry.txt", data, stream),
        "a NAME with folders: listed by its last part", b"entry.txt")
    add("name-utf8.apl", metadata("caf\u00e9 \u0436.txt".encode(), data, stream),
        "a UTF-8 name, as the Linux build writes it", "caf\u00e9 \u0436.txt".encode(),
        builds="linux")
    add("name-cp1252.apl", metadata(b"caf\xe9.txt", data, stream),
        "a name in code page 1252, as the Windows build writes it there", b"caf\xe9.txt",
        builds="windows")

    empty_stream = block(safe(b"", b""))
    add("empty-entry.apl", metadata(b"empty.txt", b"", empty_stream),
        "an empty entry: one header-only block", b"empty.txt", stream=empty_stream, data=b"")

    names = ["digits", "hello", "one-byte", "two-zeros", "run-ab-5000", "sparse-bytes",
             "random-4096", "records-rep", "zeros-70000"]
    blocks = [vector_block(n) for n in names]
    stream_v = b"".join(b for b, _ in blocks)
    data_v = b"".join(d for _, d in blocks)
    add("vectors.apl", metadata(b"vectors.bin", data_v, stream_v),
        "nine blocks from the independent packer, 1 to 70,000 bytes each", b"vectors.bin",
        stream=stream_v, data=data_v)
    sizes = [28, 24, 32, 64, 25]
    blocks = [vector_block(n, h) for n, h in zip(["hello", "digits", "sparse-bytes", "one-byte",
                                                   "run-ab-5000"], sizes)]
    stream_h = b"".join(b for b, _ in blocks)
    data_h = b"".join(d for _, d in blocks)
    add("long-safe-headers.apl", metadata(b"headers.bin", data_h, stream_h),
        "safe headers of 25 to 64 bytes: the packed data starts where each says", b"headers.bin",
        stream=stream_h, data=data_h)
    raw, vdata = vector("hello")
    slack = block(safe(raw, vdata) + b"\0\0\0\0")
    add("block-with-slack.apl", metadata(b"slack.txt", vdata, slack),
        "a block longer than its safe header and packed data", b"slack.txt", stream=slack,
        data=vdata)


# --- bad archives --------------------------------------------------------------------------

def bad_archives(golden):
    stream, data = small_stream()
    text = metadata(b"bad.txt", data, stream)
    raw, vdata = vector("hello")

    def with_blocks(*blocks, data=vdata, size=None, entry_crc=None):
        stream = b"".join(blocks)
        items = [item("NAME", "bad.txt"), item("CRC", number(crc(data) if entry_crc is None else entry_crc)),
                 item("DATE", number(DATE)), item("SIZE", number(len(data) if size is None else size)),
                 item("CSIZE", number(len(stream)))]
        return front(join(items)) + stream

    def bad(file, archive, stage, code, what):
        golden.add_bad(file, archive, stage, code, what)

    bad("empty-file.apl", b"", "open", "E_UNKNOWN_FORMAT", "an empty file")
    bad("six-bytes.apl", b"ZORVEN", "open", "E_UNKNOWN_FORMAT", "a file shorter than the signature")
    bad("lower-case.apl", b"zorvent\0" + front(text)[8:] + stream, "open", "E_UNKNOWN_FORMAT",
        "the signature in lower case")
    bad("six-letters.apl", b"ZORVEN\0\0" + front(text)[8:] + stream, "open", "E_UNKNOWN_FORMAT",
        "six letters of the signature and a zero")
    bad("negative-length.apl", front(text, 0x8000) + stream, "list", "E_BAD_ARCHIVE",
        "a text length field that reads as negative")
    bad("front-only.apl", front(text), "test", "E_BAD_DATA", "no block stream after the text")
    bad("cut-in-text.apl", front(text)[:10 + len(text) // 2], "test", "E_BAD_DATA",
        "the file ends inside the metadata text")
    bad("signature-only.apl", front(text)[:10], "test", "E_BAD_DATA",
        "the signature block alone")
    bad("cut-in-length.apl", front(text) + stream[:2], "test", "E_BAD_DATA",
        "the stream ends inside a block length")
    bad("trailing-bytes.apl", front(text) + stream + b"xyz", "test", "E_BAD_DATA",
        "three bytes after the last block")
    bad("length-zero.apl", front(text) + struct.pack("<i", 0) + stream, "test", "E_BAD_DATA",
        "a block length of 0")
    bad("length-negative.apl", front(text) + struct.pack("<i", -8) + stream[4:], "test",
        "E_BAD_DATA", "a negative block length")
    bad("length-past-end.apl", front(text) + struct.pack("<i", len(stream)) + stream[4:], "test",
        "E_BAD_DATA", "a block length past the end of the stream")
    bad("block-shorter-than-header.apl", with_blocks(block(b"AP32" + b"\x18\0\0\0")), "test",
        "E_BAD_DATA", "a block of 8 bytes, shorter than a safe header")
    bad("wrong-tag.apl", with_blocks(block(safe(raw, vdata, tag=b"AP31"))), "test", "E_BAD_DATA",
        "a safe header whose tag is not AP32")
    bad("header-size-23.apl", with_blocks(block(safe(raw, vdata)[:4] + struct.pack("<I", 23) +
                                                safe(raw, vdata)[8:])), "test", "E_BAD_DATA",
        "a safe header claiming 23 bytes")
    bad("packed-size-past-block.apl", with_blocks(block(safe(raw, vdata, packed_size=len(raw) + 1))),
        "test", "E_BAD_DATA", "packed data past the end of its block")
    bad("packed-crc.apl", with_blocks(block(safe(raw, vdata, packed_crc=crc(raw) ^ 1))), "test",
        "E_BAD_DATA", "a packed CRC-32 that does not match")
    bad("orig-crc.apl", with_blocks(block(safe(raw, vdata, orig_crc=crc(vdata) ^ 1))), "test",
        "E_BAD_DATA", "an unpacked CRC-32 that does not match")
    bad("orig-size-short.apl", with_blocks(block(safe(raw, vdata, orig_size=len(vdata) + 1))),
        "test", "E_BAD_DATA", "the stream ends one byte before the size its header gives")
    bad("orig-size-long.apl", with_blocks(block(safe(raw, vdata, orig_size=len(vdata) - 1))),
        "test", "E_BAD_DATA", "the stream runs one byte past the size its header gives")
    # Raw streams broken in ways only the depacker sees; both CRCs in the header fit them.
    broken = [
        ("no-end-marker.apl", b"A\x00BCDEFGHI", b"ABCDEFGHI", "a raw stream without its end marker"),
        ("offset-before-start.apl", b"A\xd8\x0a\x00", b"AAA",
         "a short match reaching before the first byte"),
        ("repeat-first.apl", b"A\x80\x00", b"AAA", "a repeat match before any match"),
        ("far-offset.apl", b"A\xa0\xff\x00\x00", b"AAA",
         "a match whose offset lies before the output"),
    ]
    for file, stream_bytes, claimed, what in broken:
        bad(file, with_blocks(block(safe(stream_bytes, claimed))), "test", "E_BAD_DATA", what)
    bad("empty-block-with-crc.apl", with_blocks(block(safe(b"", b"", orig_crc=1)), data=b""), "test",
        "E_BAD_DATA", "a header-only block whose unpacked CRC-32 is not 0")
    bad("entry-crc.apl", with_blocks(block(safe(raw, vdata)), entry_crc=crc(vdata) ^ 1), "test",
        "E_BAD_ARCHIVE", "sound blocks, but the entry's CRC-32 is not the stored one")
    big = (1 << 28) + 1
    bad("large-block-cut-short.apl", with_blocks(block(safe(raw, vdata, orig_size=big)), size=big),
        "test", "E_BAD_DATA",
        "a block claiming just over 256 MiB, as SIZE does, whose stream ends after 39 bytes")
    bad("block-past-size.apl", with_blocks(block(safe(raw, vdata)), size=20), "test", "E_BAD_DATA",
        "a sound block holding more than SIZE has left for it")
    bad("size-larger.apl", with_blocks(block(safe(raw, vdata)), size=len(vdata) + 61), "test",
        "E_BAD_DATA", "sound blocks that unpack to less than SIZE")


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    golden = Golden()
    release_archives(golden, sys.argv[1], sys.argv[2] if len(sys.argv) == 3 else None)
    hand_made_good(golden)
    bad_archives(golden)
    golden.write()
    total = sum(len(data) for data in golden.files.values())
    print("%d good and %d bad archives, %d bytes" % (len(golden.good), len(golden.bad), total))


if __name__ == "__main__":
    main()
