#!/usr/bin/env bash
# Builds the release packages with the presets and checks them as a user would meet them:
#   the Windows install archive holds exactly its seven files at the root, its pluginst.inf
#   reads as an INI with the install keys, its README.txt, LICENSE.txt and wcxhost.txt (the
#   manual) are plain text with Windows line ends, and its wcxhost.exe packs and unpacks under
#   wine through the plugin beside it;
#   the Debian packages pass lintian with no error or warning; the amd64 one carries the
#   copyright file, the changelog made from CHANGELOG.md and the manual page, no maintainer
#   scripts, installs with dpkg -i, /usr/bin/wcxhost packs, lists, tests and extracts a sample
#   through the installed plugin, and dpkg -r removes every file and leaves no record of the
#   package behind.
# Run as root on Debian (dpkg -i). The machine is left without the package even on failure.
# A zorvent package that is already installed is the user's: the check refuses to run
# (exit 77, skipped) rather than remove it, except in CI (CI=true), where it is purged first.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
export WINEDEBUG=-all

if [ "$(id -u)" != 0 ]; then
  echo "check-packages: needs root (it installs and removes the .deb with dpkg)" >&2
  exit 2
fi
status=$(dpkg-query -W -f='${Status}' zorvent 2>/dev/null || true)
case "$status" in
  "" | *not-installed | "deinstall ok config-files") ;;
  *)
    if [ "${CI:-}" != true ]; then
      echo "check-packages: skipped: a zorvent package is installed here ($status), and" \
        "the check would remove it. Remove it first (apt remove zorvent), or run with CI=true." >&2
      exit 77
    fi
    echo "CI=true: purging the zorvent package already on this machine"
    dpkg -P zorvent >/dev/null
    ;;
esac

passed=0
pass() { passed=$((passed + 1)); echo "ok: $*"; }
fail() {
  echo "FAILED: $*" >&2
  echo "packages: $passed passed, 1 failed"
  exit 1
}

work=$(mktemp -d /tmp/zorvent-packages.XXXXXX)
installed_here=no
cleanup() {
  if [ "$installed_here" = yes ]; then
    echo "removing the zorvent package this check installed"
    dpkg -P zorvent >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# --- build both packages, as a release would
for preset in linux windows; do
  echo "=== $preset: package"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target package -j "$jobs" | grep -E '^CPack: - package' || true
done

cache_version() { sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "build/$1/CMakeCache.txt"; }
version=$(cache_version linux)
[ -n "$version" ] && [ "$version" = "$(cache_version windows)" ] ||
  fail "the two builds disagree on the project version ('$version', '$(cache_version windows)')"
zip="build/windows/zorvent-$version-win64.zip"
deb="build/linux/zorvent_${version}_amd64.deb"
[ -f "$zip" ] || fail "no $zip"
[ -f "$deb" ] || fail "no $deb"
pass "built $(basename "$zip") and $(basename "$deb")"

# --- the Windows install archive
expected_zip=$'LICENSE.txt\nREADME.txt\naplib64.dll\npluginst.inf\nwcxhost.exe\nwcxhost.txt\nzorvent.wcx64'
actual_zip=$(unzip -Z1 "$zip" | LC_ALL=C sort)
[ "$actual_zip" = "$expected_zip" ] || fail "the zip holds:"$'\n'"$actual_zip"$'\n'"instead of:"$'\n'"$expected_zip"
pass "the zip holds exactly the seven files at its root"

mkdir -p "$work/win"
unzip -q "$zip" -d "$work/win"
python3 - "$work/win/pluginst.inf" "$version" <<'EOF' || fail "pluginst.inf"
import configparser, sys
path, version = sys.argv[1], sys.argv[2]
ini = configparser.ConfigParser(interpolation=None)
with open(path, encoding="ascii", newline="") as f:
    text = f.read()
if "\r\n" not in text or "\n" in text.replace("\r\n", ""):
    sys.exit("pluginst.inf: not every line ends in CR LF")
ini.read_string(text)
if ini.sections() != ["plugininstall"]:
    sys.exit(f"pluginst.inf: sections {ini.sections()}, expected only [plugininstall]")
keys = dict(ini["plugininstall"])
expected = {"type": "wcx", "file": "zorvent.wcx64", "file64": "zorvent.wcx64",
            "defaultdir": "zorvent", "defaultextension": "apl"}
for key, value in expected.items():
    if keys.get(key) != value:
        sys.exit(f"pluginst.inf: {key}={keys.get(key)!r}, expected {value!r}")
if version not in keys.get("description", ""):
    sys.exit(f"pluginst.inf: description={keys.get('description')!r} does not name version {version}")
if set(keys) != set(expected) | {"description"}:
    sys.exit(f"pluginst.inf: keys {sorted(keys)}")
EOF
pass "pluginst.inf: [plugininstall] description (with $version), type=wcx, file= and file64=zorvent.wcx64, defaultdir=zorvent, defaultextension=apl"

python3 - "$work/win/README.txt" "$work/win/LICENSE.txt" LICENSE "$version" "$work/win/wcxhost.txt" <<'PY' || fail "README.txt, LICENSE.txt or wcxhost.txt"
import sys
readme_path, license_path, source_license, version, manual_path = sys.argv[1:]
def crlf_text(path):
    with open(path, encoding="ascii", newline="") as f:
        text = f.read()
    bare = text.replace("\r\n", "")
    if not text.endswith("\r\n") or "\n" in bare or "\r" in bare:
        sys.exit(f"{path}: not plain text whose every line ends in CR LF")
    return text.replace("\r\n", "\n")
readme = crlf_text(readme_path)
for heading in ("INSTALL", "USE", "SETTINGS", "LIMITS"):
    if f"\n{heading}\n" not in readme:
        sys.exit(f"README.txt: no {heading} section")
if version not in readme:
    sys.exit(f"README.txt does not name version {version}")
for markdown in ("```", "](", "**", "\n#"):
    if markdown in readme:
        sys.exit(f"README.txt holds Markdown ({markdown!r})")
with open(source_license, encoding="ascii") as f:
    if crlf_text(license_path) != f.read():
        sys.exit("LICENSE.txt is not the text of LICENSE")
manual = crlf_text(manual_path)
for heading in ("NAME", "SYNOPSIS", "COMMANDS", "OPTIONS", "EXIT STATUS"):
    if f"\n{heading}\n" not in manual:
        sys.exit(f"wcxhost.txt: no {heading} section")
if f"zorvent {version}" not in manual or "\b" in manual or "\x1b" in manual:
    sys.exit(f"wcxhost.txt: no version {version}, or overstriking or escapes left in it")
PY
pass "README.txt (plain text: version $version, install, use, settings, limits), LICENSE.txt (LICENSE's text) and wcxhost.txt (the manual) end every line in CR LF"

# The sample: text that compresses well and random bytes that don't, over several blocks.
sample="$work/sample.bin"
for _ in $(seq 40); do cat README.md; done > "$sample"
head -c 300000 /dev/urandom >> "$sample"

# The archive's own wcxhost.exe, with no --plugin: the plugin and library beside it.
(
  cd "$work/win"
  cp "$sample" sample.bin
  run() { env -u DISPLAY wine ./wcxhost.exe "$@" | tr -d '\r'; }
  [ "$(run --version)" = "wcxhost $version" ] || fail "wcxhost.exe --version: '$(run --version)'"
  run --ini wcx.ini --progress off pack sample.apl sample.bin >/dev/null
  run --ini wcx.ini --progress off test sample.apl >/dev/null
  mkdir out
  run --ini wcx.ini --progress off extract sample.apl out >/dev/null
  cmp sample.bin out/sample.bin || fail "the zip's wcxhost.exe extracted other bytes than it packed"
)
pass "the zip's wcxhost.exe (version $version) packs, tests and extracts under wine through the plugin beside it"

# --- the arm64 Debian package: the amd64 one's files, and its wcxhost, run under qemu-user
# from the unpacked package (not installed), packs and unpacks through the plugin beside it
echo "=== linux-arm64: package"
cmake --preset linux-arm64 >/dev/null
cmake --build --preset linux-arm64 --target package -j "$jobs" | grep -E '^CPack: - package' || true
deb_arm64="build/linux-arm64/zorvent_${version}_arm64.deb"
[ -f "$deb_arm64" ] || fail "no $deb_arm64"
deb_files() { dpkg-deb --fsys-tarfile "$1" | tar -t | grep -v '/$' | sed 's|^\./|/|' | LC_ALL=C sort; }
[ "$(deb_files "$deb_arm64")" = "$(deb_files "$deb")" ] ||
  fail "the arm64 .deb holds:"$'\n'"$(deb_files "$deb_arm64")"$'\n'"instead of the amd64 one's files"
[ "$(dpkg-deb -f "$deb_arm64" Architecture)" = arm64 ] ||
  fail "the arm64 .deb's Architecture is $(dpkg-deb -f "$deb_arm64" Architecture)"
(
  mkdir -p "$work/arm64/out"
  dpkg-deb -x "$deb_arm64" "$work/arm64/root"
  cd "$work/arm64"
  run() { qemu-aarch64 -L /usr/aarch64-linux-gnu root/usr/bin/wcxhost --ini wcx.ini --progress off "$@"; }
  [ "$(run --version)" = "wcxhost $version" ] || fail "the arm64 wcxhost --version: '$(run --version)'"
  run pack sample.apl "$sample" >/dev/null
  run test sample.apl >/dev/null
  run extract sample.apl out >/dev/null
  cmp "$sample" out/sample.bin || fail "the arm64 package's wcxhost extracted other bytes than it packed"
)
pass "$(basename "$deb_arm64") holds the amd64 package's files; its wcxhost packs, tests and extracts under qemu-user"

# --- the Debian packages: lintian, Debian's own check, finds no error and no warning
for package in "$deb" "$deb_arm64"; do
  tags=$(lintian --fail-on error,warning "$package" 2>/dev/null) ||
    fail "lintian on $(basename "$package"):"$'\n'"$tags"
done
pass "lintian: no error or warning in $(basename "$deb") and $(basename "$deb_arm64")"

expected_deb=$'/usr/bin/wcxhost\n/usr/lib/zorvent/aplib64.so\n/usr/lib/zorvent/zorvent.wcx\n/usr/share/doc/zorvent/README.md\n/usr/share/doc/zorvent/changelog.gz\n/usr/share/doc/zorvent/copyright\n/usr/share/man/man1/wcxhost.1.gz'
actual_deb=$(deb_files "$deb")
[ "$actual_deb" = "$expected_deb" ] || fail "the .deb holds:"$'\n'"$actual_deb"$'\n'"instead of:"$'\n'"$expected_deb"
[ "$(dpkg-deb -f "$deb" Enhances)" = "doublecmd-gtk, doublecmd-qt" ] ||
  fail "the .deb's Enhances is '$(dpkg-deb -f "$deb" Enhances)'"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6; do
  grep -q "\b$library (>=" <<<"$depends" || fail "Depends: '$depends' lacks $library"
done
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the .deb's Version is $(dpkg-deb -f "$deb" Version)"
pass "the .deb holds its seven files, enhances Double Commander and depends on: $depends"

# No configuration files and no maintainer scripts: removing the package leaves nothing.
control_members=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
[ "$control_members" = "control md5sums " ] || fail "the .deb's control part holds: $control_members"
mkdir -p "$work/deb-files"
dpkg-deb -x "$deb" "$work/deb-files"
python3 - "$work/deb-files/usr/share/doc/zorvent/copyright" LICENSE <<'PY' || fail "the .deb's copyright file"
import sys
copyright_path, source_license = sys.argv[1:]
with open(copyright_path, encoding="utf-8") as f:
    paragraphs = f.read().rstrip("\n").split("\n\n")
with open(source_license, encoding="ascii") as f:
    license_lines = f.read().rstrip("\n").split("\n")
if len(paragraphs) != 2:
    sys.exit(f"copyright: {len(paragraphs)} paragraphs, expected a header and one Files paragraph")
header, files = paragraphs[0].split("\n"), paragraphs[1].split("\n")
if header[0] != "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/":
    sys.exit(f"copyright: first line {header[0]!r}")
fields = {line.split(":", 1)[0]: line.split(":", 1)[1].strip() for line in files if not line.startswith(" ")}
if fields.get("Files") != "*" or fields.get("License") != "Zlib":
    sys.exit(f"copyright: Files/License fields {fields}")
holder = license_lines[0].removeprefix("Copyright (C) ")
if fields.get("Copyright") != holder:
    sys.exit(f"copyright: Copyright {fields.get('Copyright')!r}, LICENSE says {holder!r}")
text = ["" if line == " ." else line[1:] for line in files if line.startswith(" ")]
if text != license_lines[2:]:
    sys.exit("copyright: the licence text differs from LICENSE")
PY
pass "the .deb has no maintainer scripts or configuration files, and its copyright file (Zlib) carries LICENSE"

# The changelog's newest entry is this version, from CHANGELOG.md's first heading.
newest=$(sed -n 's/^## \([^ ]*\) - .*/\1/p' CHANGELOG.md | head -1)
changelog_head=$(zcat "$work/deb-files/usr/share/doc/zorvent/changelog.gz" | head -1)
[ "$newest" = "$version" ] && [ "$changelog_head" = "zorvent ($version) unstable; urgency=medium" ] ||
  fail "CHANGELOG.md's newest release is '$newest', the changelog starts '$changelog_head', the version is $version"
pass "changelog.gz starts with this version's entry, as CHANGELOG.md does"
MANWIDTH=80 man -l "$work/deb-files/usr/share/man/man1/wcxhost.1.gz" 2>/dev/null | grep -q "zorvent $version" ||
  fail "the .deb's wcxhost(1) does not read as the manual of version $version"
pass "wcxhost(1) reads with man as the manual of version $version"

installed_here=yes
dpkg -i "$deb" >/dev/null || fail "dpkg -i $deb"
dpkg-query -W -f='${Status}' zorvent | grep -q 'install ok installed' || fail "zorvent is not installed after dpkg -i"
installed_files=$(dpkg -L zorvent)
pass "dpkg -i installed zorvent $version"

(
  mkdir -p "$work/deb/out"
  cd "$work/deb"
  export XDG_CONFIG_HOME="$work/deb/config"
  host=/usr/bin/wcxhost
  [ "$($host --version)" = "wcxhost $version" ] || fail "$host --version: '$($host --version)'"
  grep -qx 'plugin: /usr/lib/zorvent/zorvent.wcx' <<<"$($host info)" ||
    fail "$host does not load /usr/lib/zorvent/zorvent.wcx by default: $($host info | head -1)"
  $host --progress off pack sample.apl "$sample" >/dev/null
  listing=$($host list sample.apl)
  grep -q 'sample\.bin' <<<"$listing" || fail "the listing does not show sample.bin:"$'\n'"$listing"
  $host --progress off test sample.apl >/dev/null
  $host --progress off extract sample.apl out >/dev/null
  cmp "$sample" out/sample.bin || fail "the installed plugin extracted other bytes than it packed"
  [ "$(find out -type f | wc -l)" = 1 ] || fail "extract left more than the one file: $(ls -A out)"
)
pass "/usr/bin/wcxhost (version $version) packs, lists, tests and extracts through /usr/lib/zorvent/zorvent.wcx"

dpkg -r zorvent >/dev/null || fail "dpkg -r zorvent"
installed_here=no
# With no configuration files and no postrm, dpkg forgets the package: no "rc" line in dpkg -l.
status=$(dpkg-query -W -f='${Status}' zorvent 2>/dev/null || true)
case "$status" in "" | *not-installed) ;;
  *) fail "after dpkg -r, zorvent's status is '$status' ($(dpkg -l zorvent 2>/dev/null | tail -1))" ;;
esac
left=""
while read -r path; do
  [ -n "$path" ] || continue
  if [ -d "$path" ]; then
    # Shared directories stay; the package's own go.
    case "$path" in /usr/lib/zorvent | /usr/share/doc/zorvent) left+="$path"$'\n' ;; esac
  elif [ -e "$path" ] || [ -L "$path" ]; then
    left+="$path"$'\n'
  fi
done <<<"$installed_files"
[ -z "$left" ] || fail "dpkg -r left behind:"$'\n'"$left"
pass "dpkg -r removed every file the package installed ($(grep -c . <<<"$installed_files") paths checked)"
dpkg -P zorvent >/dev/null 2>&1 || true

echo "packages: $passed passed, 0 failed"
