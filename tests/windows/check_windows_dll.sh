#!/usr/bin/env bash
# Builds Vantik.dll for 64-bit and 32-bit Windows with mingw-w64, checks both
# export tables against engine/vantik.def and their imports, runs the 64-bit
# DLL under wine64 on the whole-page golden pages through the console harness
# and compares every result, byte for byte, with the same harness on the
# Linux library.
#
#   check_windows_dll.sh SOURCE_DIR WORK_DIR LINUX_HARNESS LINUX_LIBRARY \
#                        DRAWN_PAGE_WRITER CORPUS_BMP_DIR [CMAKE_ARGS...]
#
# WORK_DIR holds the cross builds (WORK_DIR/x86_64, WORK_DIR/i686: the folders
# `make windows` uses), the Wine prefix and the results. Exits 77 (a skip)
# when mingw-w64 or wine64 is missing; the corpus folder may be absent (only
# the drawn pages run then).
set -euo pipefail

if [ $# -lt 6 ]; then
  echo "usage: $0 SOURCE_DIR WORK_DIR LINUX_HARNESS LINUX_LIBRARY DRAWN_PAGE_WRITER CORPUS_BMP_DIR [CMAKE_ARGS...]" >&2
  exit 2
fi
source_dir=$1 work=$2 linux_harness=$3 linux_library=$4 drawn_writer=$5 corpus=$6
shift 6
cmake_args=("$@")

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }

for tool in x86_64-w64-mingw32-g++-posix i686-w64-mingw32-g++-posix x86_64-w64-mingw32-objdump i686-w64-mingw32-objdump; do
  command -v "$tool" >/dev/null || skip "$tool not found (install the packages in scripts/deps/windows.txt)"
done
wine=$(command -v wine64 || true)
[ -z "$wine" ] && [ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64
[ -n "$wine" ] || skip "wine64 not found (install the packages in scripts/deps/windows.txt)"

mkdir -p "$work"
work=$(cd "$work" && pwd)

# 1. The cross builds.
for arch in x86_64 i686; do
  start=$SECONDS
  cmake -S "$source_dir" -B "$work/$arch" \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/toolchains/mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release "${cmake_args[@]}" >"$work/$arch-configure.log" 2>&1 ||
    { cat "$work/$arch-configure.log"; fail "$arch: configure"; }
  cmake --build "$work/$arch" -j 2 >"$work/$arch-build.log" 2>&1 ||
    { cat "$work/$arch-build.log"; fail "$arch: build"; }
  echo "$arch: Vantik.dll and vantik_harness.exe built in $((SECONDS - start)) s"
done

# 2. Export tables: the ordinals and names of vantik.def, the same in both.
def_table=$(sed -n 's/^[[:space:]]*\(Vantik_[A-Za-z0-9_]*\)[[:space:]]*@\([0-9]*\).*/\2 \1/p' \
  "$source_dir/engine/vantik.def" | sort -n)
[ -n "$def_table" ] || fail "no exports read from engine/vantik.def"
exports() {  # "ordinal name", one a line, from objdump's export table
  "$1-w64-mingw32-objdump" -p "$work/$1/bin/Vantik.dll" | awk '
    /^Ordinal Base/ { base = $3 }
    /^\[Ordinal\/Name Pointer\] Table/ { names = 1; next }
    names && /^[[:space:]]*$/ { names = 0 }
    names { sub(/^[[:space:]]*\[[[:space:]]*/, ""); split($0, f, /\][[:space:]]*/); print f[1] + base, f[2] }' |
    sort -n
}
imports() {  # the DLLs a module imports, one a line
  "$1-w64-mingw32-objdump" -p "$2" | sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' | sort -fu
}
for arch in x86_64 i686; do
  table=$(exports "$arch")
  if [ "$table" != "$def_table" ]; then
    echo "vantik.def:"; echo "$def_table"; echo "$arch Vantik.dll:"; echo "$table"
    fail "$arch: the export table differs from engine/vantik.def"
  fi
  dlls=$(imports "$arch" "$work/$arch/bin/Vantik.dll" | tr '\n' ' ')
  for dll in $dlls; do
    case "${dll,,}" in
      kernel32.dll | msvcrt.dll) ;;
      *) fail "$arch: Vantik.dll imports $dll (only KERNEL32.dll and msvcrt.dll are allowed)" ;;
    esac
  done
  echo "$arch: exports $(echo "$table" | tr '\n' ' ' | sed 's/ $//'); imports ${dlls% }"
done

# 3. The pages: the drawn golden pages and the shared corpus when present.
pages=$work/pages
rm -rf "$pages" "$work/linux" "$work/windows"
mkdir -p "$pages" "$work/linux" "$work/windows"
"$drawn_writer" "$pages" >/dev/null
if [ -d "$corpus" ]; then
  cp "$corpus"/*.bmp "$pages"/ 2>/dev/null || true
else
  echo "corpus folder $corpus absent: drawn pages only"
fi
(cd "$pages" && ls -- *.bmp) >"$work/page-list"
mapfile -t names <"$work/page-list"
[ ${#names[@]} -gt 0 ] || fail "no pages"

# 4. The same harness on Linux and, under wine64, on Windows. Relative paths
#    from the work folder, so that Wine needs no drive mapping.
cd "$work"
start=$SECONDS
"$linux_harness" "$linux_library" linux "${names[@]/#/pages/}" >/dev/null ||
  fail "the Linux harness failed"
echo "linux: ${#names[@]} pages in $((SECONDS - start)) s"
export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
start=$SECONDS
"$wine" x86_64/bin/vantik_harness.exe x86_64/bin/Vantik.dll windows "${names[@]/#/pages/}" \
  >"$work/wine.log" 2>&1 || { cat "$work/wine.log"; fail "the harness failed under wine64"; }
echo "wine64: ${#names[@]} pages in $((SECONDS - start)) s ($(tail -n 1 "$work/wine.log" | tr -d '\r'))"

# 5. Every result byte for byte.
(cd linux && ls) >"$work/linux-files"
(cd windows && ls) >"$work/windows-files"
diff "$work/linux-files" "$work/windows-files" >/dev/null ||
  { diff "$work/linux-files" "$work/windows-files"; fail "the two runs wrote different files"; }
differ=0
while read -r file; do
  cmp -s "linux/$file" "windows/$file" || { echo "differs: $file"; differ=$((differ + 1)); }
done <"$work/linux-files"
[ $differ -eq 0 ] || fail "$differ of $(wc -l <"$work/linux-files") results differ"
echo "identical: $(wc -l <"$work/linux-files") result files of ${#names[@]} pages (exact and clean mode)"
