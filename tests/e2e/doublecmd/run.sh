#!/usr/bin/env bash
# End to end in Double Commander: the Linux plugin, loaded by the real file manager under a
# virtual X server, driven through the file manager's own hotkeys.
#
#   run.sh BIN_DIR [SHOT_DIR]
#
# BIN_DIR holds zorvent.wcx, aplib64.so and wcxhost (build/linux/bin); DOUBLECMD_E2E_WCXHOST
# names a wcxhost elsewhere (the installed package: BIN_DIR /usr/lib/zorvent, wcxhost
# /usr/bin/wcxhost). The screenshots of the listing and of the plugin's information box go to
# SHOT_DIR (default BIN_DIR) as doublecmd-listing.png and doublecmd-configure.png; after a
# failure, doublecmd-failure.png shows the screen as it was.
#
# Steps: pack a file into x.apl (Alt+F5), list x.apl (Enter), test it (Alt+Shift+F9),
# extract it to another folder (Alt+F9), extract an archive that wcxhost packed, test a
# damaged archive (the failure must reach the file manager's log), pack with "put in TAR
# archive first", press Configure for the plugin in Options (its information box must show
# through the file manager). Every result is checked by comparing files and reading the log, and
# archives cross the border both ways: what Double Commander packed, wcxhost extracts, and
# the other way round.
#
# Exit status: 0 passed, 1 failed, 77 skipped (no X server or no Double Commander here).
# Every process the script starts is ended by its PID before it exits.
set -uo pipefail

readonly NAME=doublecmd-e2e
readonly STEP_TIMEOUT=${DOUBLECMD_E2E_STEP_TIMEOUT:-30}  # seconds for any one wait

say() { echo "$NAME: $*"; }

if [ $# -lt 1 ] || [ ! -d "$1" ]; then
  echo "usage: $0 BIN_DIR [SHOT_DIR]" >&2
  exit 2
fi
BIN=$(cd "$1" && pwd)
SHOTS=$(mkdir -p "${2:-$BIN}" && cd "${2:-$BIN}" && pwd)
PLUGIN=$BIN/zorvent.wcx
WCXHOST=${DOUBLECMD_E2E_WCXHOST:-$BIN/wcxhost}

XVFB_PID=
DC_PID=
WORK=
CHECKS=0

# --- ending ------------------------------------------------------------------------------

# Ends one process we started: a polite signal, a grace period, then SIGKILL; reaps it.
stop_pid() {
  local pid=$1 grace=${2:-5} i
  [ -n "$pid" ] || return 0
  kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null; return 0; }
  kill -TERM "$pid" 2>/dev/null
  for ((i = 0; i < grace * 10; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    say "process $pid did not end in ${grace}s; killing it"
    kill -KILL "$pid" 2>/dev/null
  fi
  wait "$pid" 2>/dev/null
  return 0
}

cleanup() {
  local status=$?
  trap - EXIT INT TERM
  stop_pid "$DC_PID"
  DC_PID=
  stop_pid "$XVFB_PID"
  XVFB_PID=
  if [ -n "$WORK" ] && [ -z "${DOUBLECMD_E2E_KEEP:-}" ]; then rm -rf "$WORK"; fi
  [ -n "$WORK" ] && [ -n "${DOUBLECMD_E2E_KEEP:-}" ] && say "work files kept in $WORK"
  exit "$status"
}
trap cleanup EXIT
trap 'say "interrupted"; exit 1' INT TERM

skip() {
  say "SKIPPED: $*"
  echo "$NAME: 0 passed, 0 failed, 1 skipped"
  exit 77
}

fail() {
  say "FAILED: $*"
  if [ -n "$XVFB_PID" ] && kill -0 "$XVFB_PID" 2>/dev/null; then
    timeout 10 import -window root "$SHOTS/doublecmd-failure.png" 2>/dev/null &&
      say "screen at the failure: $SHOTS/doublecmd-failure.png"
  fi
  if [ -n "$WORK" ]; then
    [ -f "$WORK/doublecmd.log" ] && { say "Double Commander's log:"; sed 's/^/  /' "$WORK/doublecmd.log"; }
    [ -f "$WORK/doublecmd.out" ] && { say "its output, last lines:"; tail -n 15 "$WORK/doublecmd.out" | sed 's/^/  /'; }
  fi
  echo "$NAME: $CHECKS passed, 1 failed"
  exit 1
}

passed() {
  CHECKS=$((CHECKS + 1))
  say "ok: $*"
}

# --- what is needed ----------------------------------------------------------------------

for tool in Xvfb doublecmd xdotool import; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (Debian: doublecmd-gtk xvfb xdotool imagemagick)"
done
for file in "$PLUGIN" "$BIN/aplib64.so" "$WCXHOST"; do
  [ -f "$file" ] || fail "$file is missing: build the linux preset first"
done

# Strings cross the plugin interface in the system encoding: make it UTF-8 whatever the caller's.
export LC_ALL=C.UTF-8 LANG=C.UTF-8
unset LANGUAGE

WORK=$(mktemp -d "${TMPDIR:-/tmp}/$NAME.XXXXXX") || fail "no temporary directory"
CFG=$WORK/config
SRC=$WORK/source
ARC=$WORK/archives
OUT_DC=$WORK/extracted-by-doublecmd
OUT_HOST_IN_DC=$WORK/host-archive-extracted-by-doublecmd
OUT_WCXHOST=$WORK/extracted-by-wcxhost
OUT_TAR=$WORK/tar
mkdir -p "$CFG" "$SRC" "$ARC" "$OUT_DC" "$OUT_HOST_IN_DC" "$OUT_WCXHOST" "$OUT_TAR" \
  "$WORK/home" "$WORK/host-source"
LOG=$WORK/doublecmd.log

# --- the files ---------------------------------------------------------------------------

# Several blocks of text and noise, under a name that is not ASCII.
ENTRY="отчёт 2024.txt"
{ seq 1 30000; head -c 70000 /dev/urandom; seq 30000 -3 1; } >"$SRC/$ENTRY"
HOST_ENTRY="zähler daten.bin"
{ head -c 100000 /dev/urandom; yes 'wcxhost packed this' | head -n 4000; } >"$WORK/host-source/$HOST_ENTRY"

# Three archives are in the folder before Double Commander starts; it packs x.apl beside
# them. Sorted by name: a-host.apl, b-damaged.apl, x.apl, and last "отчёт 2024.tar.apl".
"$WCXHOST" --plugin "$PLUGIN" pack "$ARC/a-host.apl" "$WORK/host-source/$HOST_ENTRY" >"$WORK/wcxhost.out" 2>&1 ||
  fail "wcxhost could not pack: $(cat "$WORK/wcxhost.out")"
cp "$ARC/a-host.apl" "$ARC/b-damaged.apl"
# One byte flipped deep inside the block stream.
size=$(stat -c %s "$ARC/b-damaged.apl")
offset=$((size / 2))
byte=$(od -An -tu1 -j "$offset" -N1 "$ARC/b-damaged.apl" | tr -d ' ')
printf "$(printf '\\%03o' $((byte ^ 255)))" |
  dd of="$ARC/b-damaged.apl" bs=1 seek="$offset" count=1 conv=notrunc status=none

# A fresh configuration: our plugin for "apl" and a log of every file operation.
cat >"$CFG/doublecmd.xml" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<doublecmd DCVersion="1.0.10" ConfigVersion="13">
  <Log Enabled="True" Count="0" LogFileWithDateInName="False">
    <FileName>$LOG</FileName>
    <Options>1023</Options>
  </Log>
  <Plugins>
    <WcxPlugins>
      <WcxPlugin Enabled="True">
        <ArchiveExt>apl</ArchiveExt>
        <Path>$PLUGIN</Path>
        <Flags>241</Flags>
      </WcxPlugin>
    </WcxPlugins>
  </Plugins>
</doublecmd>
EOF

# --- the X server ------------------------------------------------------------------------

# Xvfb picks a free display itself and writes its number once it accepts connections.
Xvfb -displayfd 3 -screen 0 1400x1000x24 -nolisten tcp -noreset \
  3>"$WORK/display" >"$WORK/xvfb.out" 2>&1 &
XVFB_PID=$!
for ((i = 0; i < STEP_TIMEOUT * 10; i++)); do
  [ -s "$WORK/display" ] && break
  kill -0 "$XVFB_PID" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$WORK/display" ]; then
  sed 's/^/  /' "$WORK/xvfb.out" | tail -n 5
  skip "the X server (Xvfb) could not start"
fi
export DISPLAY=:$(tr -dc '0-9' <"$WORK/display")
timeout 10 xdotool getdisplaygeometry >/dev/null 2>&1 || skip "the X server on $DISPLAY does not answer"
say "X server on $DISPLAY (pid $XVFB_PID)"

# --- driving -----------------------------------------------------------------------------

xdo() { timeout 10 xdotool "$@"; }
key() { xdo key --clearmodifiers "$@" && sleep 0.3; }

visible_windows() { xdo search --onlyvisible --name "$1" 2>/dev/null; }

# Waits until a window other than the main one, whose name matches the pattern, shows;
# prints its id. Answers 1 after the step's time or the given seconds (the caller fails).
wait_window() {
  local pattern=$1 seconds=${2:-$STEP_TIMEOUT} i id
  for ((i = 0; i < seconds * 5; i++)); do
    for id in $(visible_windows "$pattern"); do
      if [ "$id" != "$MAIN" ]; then
        echo "$id"
        return 0
      fi
    done
    kill -0 "$DC_PID" 2>/dev/null || return 1
    sleep 0.2
  done
  return 1
}

wait_no_window() {
  local pattern=$1 what=$2 i id open
  for ((i = 0; i < STEP_TIMEOUT * 5; i++)); do
    open=
    for id in $(visible_windows "$pattern"); do [ "$id" != "$MAIN" ] && open=1; done
    [ -z "$open" ] && return 0
    sleep 0.2
  done
  fail "$what still open after ${STEP_TIMEOUT}s"
}

# Waits until the log holds a line that contains the text.
wait_log() {
  local text=$1 i
  for ((i = 0; i < STEP_TIMEOUT * 5; i++)); do
    [ -f "$LOG" ] && grep -qF -- "$text" "$LOG" && return 0
    kill -0 "$DC_PID" 2>/dev/null || fail "Double Commander ended while waiting for the log line \"$text\""
    sleep 0.2
  done
  fail "the log has no line with \"$text\" after ${STEP_TIMEOUT}s"
}

# Waits until a file exists and its size stays the same for a second.
wait_file_settled() {
  local file=$1 i last=-1 same=0 now
  for ((i = 0; i < STEP_TIMEOUT * 5; i++)); do
    if [ -f "$file" ]; then
      now=$(stat -c %s "$file")
      if [ "$now" = "$last" ] && [ "$now" -gt 0 ]; then
        same=$((same + 1))
        [ "$same" -ge 5 ] && return 0
      else
        same=0
      fi
      last=$now
    fi
    sleep 0.2
  done
  fail "$file did not appear or kept changing for ${STEP_TIMEOUT}s"
}

# Waits until two screenshots in a row are the same picture (the window stopped changing);
# given the picture from before a key press, first until the screen differs from it.
SCREEN_BEFORE=$WORK/screen-before.png
remember_screen() { import -window root "$SCREEN_BEFORE" 2>/dev/null; }
same_picture() { [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = "0" ]; }
wait_screen_settled() {
  local i previous=$WORK/screen-a.png current=$WORK/screen-b.png
  if [ "${1:-}" = changed ]; then
    for ((i = 0; i < STEP_TIMEOUT * 5; i++)); do
      import -window root "$previous" 2>/dev/null
      same_picture "$SCREEN_BEFORE" "$previous" || break
      sleep 0.2
    done
    same_picture "$SCREEN_BEFORE" "$previous" && fail "the screen did not change for ${STEP_TIMEOUT}s"
  else
    import -window root "$previous" 2>/dev/null
  fi
  for ((i = 0; i < STEP_TIMEOUT * 2; i++)); do
    sleep 0.5
    import -window root "$current" 2>/dev/null
    same_picture "$previous" "$current" && return 0
    mv "$current" "$previous"
  done
  fail "the screen kept changing for ${STEP_TIMEOUT}s"
}

MAIN=
# Clicks into the empty lower part of a panel, which gives it the keyboard.
focus_panel() {
  local geometry width height x
  geometry=$(xdo getwindowgeometry --shell "$MAIN") || fail "the main window is gone"
  width=$(sed -n 's/^WIDTH=//p' <<<"$geometry")
  height=$(sed -n 's/^HEIGHT=//p' <<<"$geometry")
  if [ "$1" = left ]; then x=$((width / 4)); else x=$((width * 3 / 4)); fi
  xdo mousemove --window "$MAIN" "$x" $((height * 4 / 5)) click 1
  sleep 0.3
}

# Puts the cursor of the focused panel on its n-th entry after "..".
cursor_to() {
  key ctrl+r
  key Home
  local i
  for ((i = 0; i < $1; i++)); do key Down; done
}

same_file() {
  cmp -s "$1" "$2" || fail "$3: $2 differs from $1"
  passed "$3"
}

# --- Double Commander --------------------------------------------------------------------

HOME=$WORK/home XDG_CONFIG_HOME=$WORK/home/.config XDG_CACHE_HOME=$WORK/home/.cache \
  doublecmd --config-dir="$CFG" -L "$SRC" -R "$ARC" >"$WORK/doublecmd.out" 2>&1 &
DC_PID=$!
# A first start builds the icon cache: give it longer than a step.
MAIN=$(wait_window '^Double Commander' $((STEP_TIMEOUT * 3))) ||
  fail "no main window of Double Commander after $((STEP_TIMEOUT * 3))s"
xdo windowmove --sync "$MAIN" 0 0
xdo windowsize --sync "$MAIN" 1200 760
wait_screen_settled
say "Double Commander up (pid $DC_PID, window $MAIN)"

# 1. Pack the source file into x.apl: Alt+F5, one archive for the selection, its name typed.
focus_panel left
cursor_to 1
key alt+F5
dialog=$(wait_window '^Pack files$') || fail "no pack dialog"
key alt+r  # "Create separate archives" off; this also resets the name
xdo mousemove --window "$dialog" 150 34 click 1  # into the name field
sleep 0.2
key ctrl+a
xdo type --delay 20 "$ARC/x.apl"
key Return
wait_no_window '^Pack files$' "pack dialog"
wait_log "Done: Pack to file $ARC/x.apl"
wait_file_settled "$ARC/x.apl"
passed "Alt+F5 packed \"$ENTRY\" into x.apl"
# The file manager told the plugin its configuration folder, where the block size lives.
grep -qx 'block_size=65536' "$CFG/aplib-config.ini" 2>/dev/null ||
  fail "no block size setting in $CFG/aplib-config.ini"
passed "the plugin keeps its setting in Double Commander's configuration folder"

# 2. List it: Enter on x.apl opens it in the panel.
focus_panel right
cursor_to 3
remember_screen
key Return
wait_screen_settled changed
import -window "$MAIN" "$SHOTS/doublecmd-listing.png" || fail "no screenshot of the listing"
say "listing: $SHOTS/doublecmd-listing.png"
remember_screen
key BackSpace
wait_screen_settled changed

# 3. Test it: Alt+Shift+F9. The log names the entry that the listing reported.
cursor_to 3
key alt+shift+F9
wait_log "Done: Test file integrity $ARC/x.apl/$ENTRY"
passed "Alt+Shift+F9 tested x.apl and found \"$ENTRY\" sound"

# 4. Extract it to another folder: Alt+F9, the folder typed.
cursor_to 3
key alt+F9
wait_window '^Unpack files$' >/dev/null || fail "no unpack dialog"
key ctrl+a
xdo type --delay 20 "$OUT_DC/"
key Return
wait_no_window '^Unpack files$' "unpack dialog"
wait_log "Done: Extract file $ARC/x.apl/$ENTRY -> $OUT_DC/$ENTRY"
wait_file_settled "$OUT_DC/$ENTRY"
same_file "$SRC/$ENTRY" "$OUT_DC/$ENTRY" "Alt+F9 extracted x.apl byte for byte"

# 5. What Double Commander packed, wcxhost extracts.
(cd "$OUT_WCXHOST" && "$WCXHOST" --plugin "$PLUGIN" extract "$ARC/x.apl" .) >"$WORK/wcxhost.out" 2>&1 ||
  fail "wcxhost could not extract x.apl: $(cat "$WORK/wcxhost.out")"
same_file "$SRC/$ENTRY" "$OUT_WCXHOST/$ENTRY" "wcxhost extracted Double Commander's x.apl byte for byte"

# 6. What wcxhost packed, Double Commander extracts.
cursor_to 1
key alt+F9
wait_window '^Unpack files$' >/dev/null || fail "no unpack dialog"
key ctrl+a
xdo type --delay 20 "$OUT_HOST_IN_DC/"
key Return
wait_no_window '^Unpack files$' "unpack dialog"
wait_log "Done: Extract file $ARC/a-host.apl/$HOST_ENTRY -> $OUT_HOST_IN_DC/$HOST_ENTRY"
wait_file_settled "$OUT_HOST_IN_DC/$HOST_ENTRY"
same_file "$WORK/host-source/$HOST_ENTRY" "$OUT_HOST_IN_DC/$HOST_ENTRY" \
  "Double Commander extracted wcxhost's a-host.apl byte for byte"

# 7. A damaged archive fails its test, and the failure reaches the log and the user.
cursor_to 2
key alt+shift+F9
wait_log "Error: Test file integrity $ARC/b-damaged.apl/$HOST_ENTRY"
box=$(wait_window '^Double Commander$') || fail "no error box for the damaged archive"
xdo windowfocus --sync "$box" 2>/dev/null
key Return  # Skip
wait_no_window '^Double Commander$' "error box"
grep -qF "Done: Test file integrity $ARC/b-damaged.apl" "$LOG" && fail "the damaged archive passed its test"
passed "Alt+Shift+F9 found b-damaged.apl damaged"

# 8. Pack through "put in TAR archive first": the file manager streams a TAR through the
# plugin's in-memory packing and writes the archive itself.
focus_panel left
cursor_to 1
key alt+F5
wait_window '^Pack files$' >/dev/null || fail "no pack dialog"
key alt+r  # one archive for the selection
key alt+u  # "Put in the TAR archive first"
key Return
wait_no_window '^Pack files$' "pack dialog"
TAR_ARCHIVE=$ARC/${ENTRY%.*}.tar.apl
wait_file_settled "$TAR_ARCHIVE"
wait_no_window '%' "progress window"
wait_file_settled "$TAR_ARCHIVE"
(cd "$OUT_TAR" && "$WCXHOST" --plugin "$PLUGIN" extract "$TAR_ARCHIVE" .) >"$WORK/wcxhost.out" 2>&1 ||
  fail "wcxhost could not extract the TAR archive: $(cat "$WORK/wcxhost.out")"
TAR_FILE=$OUT_TAR/${ENTRY%.*}.tar
[ -f "$TAR_FILE" ] || fail "the TAR archive's entry is not \"${ENTRY%.*}.tar\": $(ls "$OUT_TAR")"
mkdir -p "$OUT_TAR/files"
tar -xf "$TAR_FILE" -C "$OUT_TAR/files" || fail "the packed TAR stream does not unpack"
same_file "$SRC/$ENTRY" "$OUT_TAR/files/$ENTRY" "\"put in TAR archive first\" packed a TAR holding the file"

# 9. Configure in Options: the plugin's information box comes through Double Commander's
# own message box (the record it passes to ExtensionInitialize), not standard error.
xdo windowfocus --sync "$MAIN" 2>/dev/null
key alt+o   # Configuration
key Return  # Options...
options=$(wait_window '^Options$') || fail "no Options window"
xdo windowmove --sync "$options" 0 0
xdo windowsize --sync "$options" 1200 700  # wide enough for the plugin's whole path
sleep 0.5
key End                                    # the page tree's last page, Tooltips,
for ((i = 0; i < 14; i++)); do key Up; done  # then up to Plugins WCX, our plugin's row selected
key alt+f  # Configure
box=$(wait_window '^Information$') || fail "no information box after Configure"
wait_screen_settled
geometry=$(xdo getwindowgeometry --shell "$options") || fail "the Options window is gone"
width=$(sed -n 's/^WIDTH=//p' <<<"$geometry")
height=$(sed -n 's/^HEIGHT=//p' <<<"$geometry")
import -window root -crop "${width}x${height}+0+0" +repage "$SHOTS/doublecmd-configure.png" ||
  fail "no screenshot of the information box"
say "information box: $SHOTS/doublecmd-configure.png"
grep -qF 'ZORVENT Zorvent Packer' "$WORK/doublecmd.out" &&
  fail "the information box went to standard error as well"
xdo windowfocus --sync "$box" 2>/dev/null
key Return  # OK
wait_no_window '^Information$' "information box"
xdo windowfocus --sync "$options" 2>/dev/null
key Escape  # Cancel: nothing changed
wait_no_window '^Options$' "Options window"
passed "Configure in Options showed the plugin's information box"

# 10. The log holds no failure but the damaged archive's.
errors=$(grep -F 'Error:' "$LOG" | grep -vF "$ARC/b-damaged.apl")
[ -z "$errors" ] || fail "unexpected failures in the log: $errors"
passed "no unexpected failure in the log"

# 11. Quit through the file manager's own hotkey; it must end by itself.
xdo windowfocus --sync "$MAIN" 2>/dev/null
key alt+x
for ((i = 0; i < STEP_TIMEOUT * 5; i++)); do
  kill -0 "$DC_PID" 2>/dev/null || break
  sleep 0.2
done
kill -0 "$DC_PID" 2>/dev/null && fail "Double Commander did not quit on Alt+X"
wait "$DC_PID"
DC_PID=
passed "Alt+X quit Double Commander"

say "PASSED"
echo "$NAME: $CHECKS passed, 0 failed"
