#!/usr/bin/env bash
# Runs `scripts/run.sh FOLDER` on the current X display and checks that
# Kelvo's main window shows on that folder: a viewable window named after the
# folder within TIMEOUT seconds, 1440 x 900, not blank, Kelvo still running
# 10 s later, and ending when sent SIGTERM. Leaves the window's screenshot in
# SHOT. Needs xwininfo (x11-utils) and ImageMagick. The fresh-machine check
# runs it on a virtual screen:
#
#   xvfb-run -a -s '-screen 0 1920x1200x24' bash scripts/window-check.sh FOLDER [SHOT] [TIMEOUT=300]
set -u
repo="$(cd "$(dirname "$0")/.." && pwd)"
folder="$1"
shot="${2:-/tmp/kelvo-window.png}"
timeout="${3:-300}"
name="$(basename "$folder")"
for tool in xwininfo import identify convert; do
  command -v "$tool" >/dev/null || { echo "window-check: $tool is missing" >&2; exit 2; }
done
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

started=$SECONDS
bash "$repo/scripts/run.sh" "$folder" >"$out/run-sh.log" 2>&1 &
pid=$!
said() { echo "run.sh said:"; sed 's/^/  /' "$out/run-sh.log"; }
shown=
while [ $((SECONDS - started)) -lt "$timeout" ]; do
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    echo "window-check: run.sh ended (status $?) before a window showed"
    said
    exit 1
  fi
  if xwininfo -name "$name" >"$out/win.txt" 2>/dev/null && grep -q IsViewable "$out/win.txt"; then
    shown=$((SECONDS - started))
    break
  fi
  sleep 1
done
if [ -z "$shown" ]; then
  echo "window-check: no window named \"$name\" after $timeout s"
  said
  kill "$pid"
  exit 1
fi
# Let the folder load into it, then look at it.
sleep 10
if ! kill -0 "$pid" 2>/dev/null; then
  wait "$pid"
  echo "window-check: Kelvo ended (status $?) after its window showed"
  said
  exit 1
fi
id="$(awk '/Window id:/ { print $4 }' "$out/win.txt")"
import -window "$id" "$shot"
size="$(identify -format %wx%h "$shot")"
spread="$(convert "$shot" -colorspace Gray -format '%[fx:standard_deviation]' info:)"
echo "window-check: window $id \"$name\" viewable ${shown} s after run.sh started, $size, grey spread $spread"
kill -TERM "$pid"
for _ in $(seq 30); do kill -0 "$pid" 2>/dev/null || break; sleep 1; done
if kill -0 "$pid" 2>/dev/null; then
  echo "window-check: Kelvo still runs 30 s after SIGTERM"
  kill -KILL "$pid"
  exit 1
fi
wait "$pid"
ended=$?
echo "window-check: Kelvo ended on SIGTERM with status $ended"
said
failed=0
# 143 is the plain end on SIGTERM; a crash on the way out would be 134 or 139.
if [ "$ended" -ne 143 ] && [ "$ended" -ne 0 ]; then
  echo "window-check: FAILED: Kelvo did not end cleanly"
  failed=1
fi
if ! awk -v s="$spread" 'BEGIN { exit !(s > 0.02) }'; then
  echo "window-check: FAILED: the window is blank"
  failed=1
fi
if [ "$size" != 1440x900 ]; then
  echo "window-check: FAILED: the window is $size, not the main window's 1440x900"
  failed=1
fi
exit "$failed"
