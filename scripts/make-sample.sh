#!/usr/bin/env bash
# Draws the bundled sample page (A4, 300 dpi, one bit per pixel, TIFF G4):
# body text, a heading, a table whose header row is white on black, a
# white-on-black banner, a solid black bar and a halftone picture.
# Needs ImageMagick and Debian's DejaVu fonts. Usage: make-sample.sh OUT.tif
set -euo pipefail
out=${1:-samples/sample-page.tif}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

serif=DejaVu-Serif
bold=DejaVu-Sans-Bold
sans=DejaVu-Sans

body=(
  "Many collections hold pages printed with white lettering on black: mastheads,"
  "section headings, table headers, advertisements and captions set in reverse."
  "Text recognition engines are trained on dark text on a light ground, and they"
  "read such regions badly or not at all. A digitisation line that turns every"
  "inverted region back to black on white before recognition gains whole words,"
  "headings that index the page, and table columns that keep their names."
  ""
  "The correction must be exact. It has to find the dark band, decide that it"
  "holds text rather than a photograph, a rule or a page margin, and change only"
  "the pixels between the first and the last dark pixel of each of its rows."
)

args=(-size 2480x3508 xc:white -fill black)
# Banner: white text on a black band.
args+=(-draw "rectangle 150,150 2330,330" -fill white -font "$bold" -pointsize 88
       -annotate +260+275 "ARCHIVE DIGITISATION REPORT 2026" -fill black)
# Heading and body.
args+=(-font "$bold" -pointsize 58 -annotate +150+470 "Inverted text in scanned archives")
y=570
for line in "${body[@]}"; do
  args+=(-font "$serif" -pointsize 38 -annotate +150+$y "$line")
  y=$((y + 62))
done
# Table: a black header row with white labels, grid lines, black rows.
args+=(-draw "rectangle 150,1330 2330,1420" -fill white -font "$bold" -pointsize 44
       -annotate +190+1392 "Collection" -annotate +1000+1392 "Pages"
       -annotate +1450+1392 "Inverted" -annotate +1950+1392 "Share" -fill black)
rows=("Newspapers 1890-1920|412 880|31 540|7.7 %"
      "Trade catalogues|58 210|9 102|15.6 %"
      "Annual reports|23 411|1 877|8.0 %"
      "Posters and bills|4 096|2 311|56.4 %")
y=1490
for row in "${rows[@]}"; do
  IFS='|' read -r a b c d <<<"$row"
  args+=(-font "$serif" -pointsize 40 -annotate +190+$y "$a" -annotate +1000+$y "$b"
         -annotate +1450+$y "$c" -annotate +1950+$y "$d")
  y=$((y + 80))
done
args+=(-draw "line 150,1420 150,1760" -draw "line 2330,1420 2330,1760"
       -draw "line 150,1760 2330,1760" -draw "line 960,1420 960,1760"
       -draw "line 1410,1420 1410,1760" -draw "line 1910,1420 1910,1760")
# Solid bar.
args+=(-draw "rectangle 150,1850 2330,1895")
# Caption beside the picture.
args+=(-font "$serif" -pointsize 38 -annotate +1400+2100 "Figure 1. A halftone plate"
       -annotate +1400+2162 "from a trade catalogue: dark,"
       -annotate +1400+2224 "but not text, and left as is.")
convert "${args[@]}" "$tmp/page.png"

# Halftone picture: a shaded sphere through an ordered dither.
convert -size 1000x1000 radial-gradient:white-black -gamma 0.8 \
  -ordered-dither h8x8o "$tmp/halftone.png"
convert "$tmp/page.png" "$tmp/halftone.png" -geometry +250+2000 -composite \
  -threshold 50% -type bilevel -density 300 -units PixelsPerInch \
  -compress Group4 "$out"
echo "wrote $out"
