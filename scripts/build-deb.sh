#!/usr/bin/env bash
# Builds the Debian packages from debian/ (dpkg-buildpackage -b -uc -us) and
# moves them, with their .changes and .buildinfo, from the folder above the
# checkout (where dpkg-buildpackage puts them) into OUT (default build-deb/).
# DEB_BUILD_OPTIONS defaults to "nocheck noautodbgsym parallel=2": the tests
# ran in the normal build already, and no debug-symbol packages are made.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-deb}
export DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS-nocheck noautodbgsym parallel=2}

dpkg-buildpackage -b -uc -us

version=$(dpkg-parsechangelog -S Version)
source=$(dpkg-parsechangelog -S Source)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
changes="../${source}_${version}_${arch}.changes"
[ -f "$changes" ] || { echo "build-deb.sh: no $changes" >&2; exit 1; }
mkdir -p "$out"
rm -f "$out"/*.deb "$out"/*.changes "$out"/*.buildinfo
# The files the .changes lists (the second Files: field's last column).
sed -n '/^Files:/,/^[^ ]/{/^ /p}' "$changes" | awk '{print $NF}' | while read -r file; do
  mv "../$file" "$out/"
done
mv "$changes" "$out/"
echo "Packages in $out:"
ls -1 "$out"
