#!/bin/sh
# Starts the real VantikDemo under Xvfb on a generated page (a red field with
# a blue square), takes a picture of the screen and checks that the page is
# on it. Usage: smoke_xvfb.sh PROGRAM WORKDIR. Exit 77 when a tool is missing.
set -u
program=$1
work=$2
for tool in xvfb-run convert import; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool not installed"; exit 77; }
done
mkdir -p "$work" || exit 1
page="$work/page.bmp"
shot="$work/screen.png"
rm -f "$shot"
convert -size 200x150 xc:'#ff0000' -fill '#0000ff' -draw 'rectangle 50,40 89,79' -type TrueColor "BMP3:$page" || exit 1

xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
  QT_QPA_PLATFORM=xcb "$1" "$2" &
  pid=$!
  sleep 4
  import -window root "$3"
  kill "$pid"
  wait "$pid" 2>/dev/null
  exit 0
' smoke "$program" "$page" "$shot"

[ -f "$shot" ] || { echo "no screenshot taken"; exit 1; }
# Pixels of the page's own colours on the screen.
red=$(convert "$shot" -fill black +opaque '#ff0000' -fill white -opaque '#ff0000' -format '%[fx:int(mean*w*h+0.5)]' info:)
blue=$(convert "$shot" -fill black +opaque '#0000ff' -fill white -opaque '#0000ff' -format '%[fx:int(mean*w*h+0.5)]' info:)
echo "red pixels: $red (page has 28400), blue pixels: $blue (page has 1600)"
[ "$red" -ge 28000 ] && [ "$red" -le 28400 ] && [ "$blue" -eq 1600 ] || exit 1
