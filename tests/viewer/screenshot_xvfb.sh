#!/bin/sh
# Starts the real VantikDemo under Xvfb on the sample page, runs Clean Zones
# (Ctrl+L), puts the page and its Zone image side by side at Fit Page with
# the zone overlay on (View, Show Zones), then takes a picture of the screen
# and checks that the two zones of the sample page are framed in red.
# Usage: screenshot_xvfb.sh PROGRAM PAGE WORKDIR [SHOT]; the picture goes to
# SHOT (default WORKDIR/zones.png). Exit 77 when a tool is missing.
set -u
program=$1
page=$2
work=$3
shot=${4:-$work/zones.png}
for tool in xvfb-run xdotool convert import; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool not installed"; exit 77; }
done
[ -f "$page" ] || { echo "skipped: $page missing"; exit 77; }
mkdir -p "$work" || exit 1
rm -f "$shot"

xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
  QT_QPA_PLATFORM=xcb "$1" "$2" &
  pid=$!
  # Wait for the main window, then give it the keyboard.
  win=""
  for i in $(seq 1 40); do
    win=$(xdotool search --onlyvisible --name "Vantik DEMO" 2>/dev/null | head -n 1)
    [ -n "$win" ] && break
    sleep 0.25
  done
  [ -n "$win" ] || { echo "no main window"; kill "$pid"; exit 1; }
  sleep 1
  xdotool windowsize "$win" 1280 1024 windowmove "$win" 0 0 windowfocus --sync "$win"
  sleep 0.5
  xdotool key --window "$win" ctrl+l
  sleep 4
  # Side by side (Window, Tile), both at Fit Page, the zones on in the Zone
  # image, which ends up the active window.
  xdotool key --window "$win" alt+w t
  sleep 0.5
  xdotool key --window "$win" alt+v p
  sleep 0.5
  xdotool key --window "$win" alt+v z
  sleep 0.5
  xdotool key --window "$win" F6
  sleep 0.5
  xdotool key --window "$win" alt+v p
  sleep 0.5
  xdotool key --window "$win" F6
  sleep 1
  import -window root "$3"
  kill "$pid"
  wait "$pid" 2>/dev/null
  exit 0
' shot "$program" "$page" "$shot" || exit 1

[ -f "$shot" ] || { echo "no screenshot taken"; exit 1; }
# The red outlines as connected pieces: one closed rectangle per zone.
boxes=$(convert "$shot" -fill black +opaque '#ff0000' -fill white -opaque '#ff0000' \
          -define connected-components:verbose=true -connected-components 8 null: |
        awk '$NF == "gray(255)" || $NF == "srgb(255,255,255)" { print $2 }')
echo "red outlines (w x h + x + y):"
echo "$boxes"
count=$(echo "$boxes" | sed '/^$/d' | wc -l)
[ "$count" -eq 2 ] || { echo "expected 2 outlines, found $count"; exit 1; }
# Both banners span nearly the page's width (2181 of 2480 pixels) and are
# far wider than tall.
for box in $boxes; do
  w=${box%%x*}
  rest=${box#*x}
  h=${rest%%+*}
  [ "$w" -ge 100 ] && [ "$w" -gt $((h * 5)) ] || { echo "outline $box is not a banner's"; exit 1; }
done
echo "ok: $shot"
