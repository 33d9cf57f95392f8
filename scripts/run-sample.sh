#!/usr/bin/env bash
# Corrects the bundled sample page with the freshly built vantik command and
# says where the corrected page and the zones went.
set -euo pipefail
build=${1:-build}
mkdir -p out
"$build/tools/vantik" --overwrite samples/sample-page.tif \
  -o out/sample-page.vantik.tif --zones out/sample-page.zones.jsonl
echo "Corrected page: out/sample-page.vantik.tif"
echo "Zones found:    out/sample-page.zones.jsonl"
cat out/sample-page.zones.jsonl
