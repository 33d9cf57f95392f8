#!/usr/bin/env bash
# Uses an installed Vantik as another project would.
#
#   installed.sh STAGE PREFIX [BUILD] SOURCE
#
#   install     installs BUILD into PREFIX (emptied first)
#   files       the library's SONAME and run path, the header (self-contained:
#               it compiles alone as C and C++), vantik.pc, the CMake package,
#               the man page, the viewer's desktop entry and icon
#   pkg-config  builds tests/install/caller.c with `pkg-config --cflags --libs
#               vantik` and runs it
#   cmake       builds the caller in a small project that uses
#               find_package(Vantik CONFIG) and runs it
#   command     runs PREFIX/bin/vantik with no environment on the bundled
#               sample in both modes; the zones must be the committed ones
#
# PREFIX /usr checks an installed system package (nothing is installed).
set -euo pipefail

stage=$1
prefix=$2
build=${3:-}
source=$(cd "$4" && pwd)
cc=${CC:-cc}
cxx=${CXX:-c++}

work=$(mktemp -d "${TMPDIR:-/tmp}/vantik-installed.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "installed.sh $stage: $*" >&2
  exit 1
}

# The folder holding vantik.pc under the prefix (lib/pkgconfig, or a
# multiarch one below lib).
pc_folder() {
  local pc
  pc=$(find "$prefix/lib" "$prefix/lib64" "$prefix/share" -name vantik.pc -path '*/pkgconfig/*' \
         2>/dev/null | head -n 1)
  [ -n "$pc" ] || fail "no vantik.pc under $prefix"
  dirname "$pc"
}

use_pkg_config() {
  if [ "$prefix" != /usr ]; then
    PKG_CONFIG_PATH=$(pc_folder)${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}
    export PKG_CONFIG_PATH
  fi
  pkg-config --exists vantik || fail "pkg-config does not know vantik"
}

case "$stage" in
  install)
    [ -n "$build" ] || fail "no build folder"
    rm -rf "$prefix"
    cmake --install "$build" --prefix "$prefix" > "$work/install.log" || {
      cat "$work/install.log" >&2
      fail "cmake --install failed"
    }
    echo "installed into $prefix"
    ;;

  files)
    use_pkg_config
    libdir=$(pkg-config --variable=libdir vantik)
    includedir=$(pkg-config --variable=includedir vantik)
    [ "$(pkg-config --modversion vantik)" = "$(sed -n 's/^#define VANTIK_VERSION_STRING "\(.*\)"/\1/p' "$includedir/vantik.h")" ] \
      || fail "vantik.pc and vantik.h disagree on the version"
    [ -f "$libdir/libvantik.so.1" ] || fail "no $libdir/libvantik.so.1"
    [ -L "$libdir/libvantik.so" ] || fail "no development link $libdir/libvantik.so"
    soname=$(objdump -p "$libdir/libvantik.so.1" | awk '$1 == "SONAME" {print $2}')
    [ "$soname" = libvantik.so.1 ] || fail "SONAME is '$soname'"
    for file in VantikConfig.cmake VantikConfigVersion.cmake VantikTargets.cmake; do
      [ -f "$libdir/cmake/Vantik/$file" ] || fail "no $libdir/cmake/Vantik/$file"
    done
    # The header includes system headers only, and compiles on its own.
    if grep -n '#include *"' "$includedir/vantik.h"; then fail "vantik.h includes a private header"; fi
    echo '#include <vantik.h>
int main(void) { EngineContext* context = Vantik_Init(); Vantik_Done(context); return 0; }' > "$work/alone.c"
    "$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror -I"$includedir" -c "$work/alone.c" -o "$work/alone.o"
    cp "$work/alone.c" "$work/alone.cpp"
    "$cxx" -std=c++17 -Wall -Wextra -Wpedantic -Werror -I"$includedir" -c "$work/alone.cpp" -o "$work/alone.o"
    [ -x "$prefix/bin/vantik" ] || fail "no $prefix/bin/vantik"
    man=$(find "$prefix/share/man/man1" -name 'vantik.1*' | head -n 1)
    [ -n "$man" ] || fail "no man page vantik.1"
    if [ "$prefix" != /usr ]; then
      runpath=$(objdump -p "$prefix/bin/vantik" | awk '$1 == "RUNPATH" {print $2}')
      [ "$runpath" = '$ORIGIN/../lib' ] || fail "vantik's run path is '$runpath'"
    fi
    if [ -x "$prefix/bin/VantikDemo" ]; then
      desktop="$prefix/share/applications/vantik-demo.desktop"
      [ -f "$desktop" ] || fail "no $desktop"
      [ -f "$prefix/share/icons/hicolor/scalable/apps/vantik-demo.svg" ] || fail "no icon"
      [ -n "$(find "$prefix/share/man/man1" -name 'VantikDemo.1*')" ] || fail "no man page VantikDemo.1"
      if command -v desktop-file-validate > /dev/null; then desktop-file-validate "$desktop"; fi
    fi
    echo "installed files in place under $prefix"
    ;;

  pkg-config)
    use_pkg_config
    # shellcheck disable=SC2046
    "$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror "$source/tests/install/caller.c" \
      $(pkg-config --cflags --libs vantik) -o "$work/caller"
    LD_LIBRARY_PATH=$(pkg-config --variable=libdir vantik) "$work/caller"
    ;;

  cmake)
    mkdir -p "$work/project"
    cp "$source/tests/install/caller.c" "$work/project/"
    cat > "$work/project/CMakeLists.txt" <<'END'
cmake_minimum_required(VERSION 3.16)
project(VantikCaller LANGUAGES C)
find_package(Vantik 1.0 CONFIG REQUIRED)
add_executable(caller caller.c)
target_link_libraries(caller PRIVATE Vantik::vantik)
END
    cmake -S "$work/project" -B "$work/project/build" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_C_FLAGS="-std=c99 -Wall -Wextra -Wpedantic -Werror" > "$work/configure.log" || {
      cat "$work/configure.log" >&2
      fail "the caller's project does not configure"
    }
    cmake --build "$work/project/build" > "$work/build.log" || {
      cat "$work/build.log" >&2
      fail "the caller's project does not build"
    }
    "$work/project/build/caller"
    ;;

  command)
    cd "$source"
    for mode in exact clean; do
      env -i "$prefix/bin/vantik" samples/sample-page.tif --mode "$mode" \
        -o "$work/sample.$mode.tif" --zones "$work/sample.$mode.zones.jsonl"
      cmp "$work/sample.$mode.zones.jsonl" "tests/data/sample-page.$mode.zones.jsonl" \
        || fail "$mode mode: the zones differ from tests/data/sample-page.$mode.zones.jsonl"
      echo "$mode: $(wc -c < "$work/sample.$mode.tif") bytes written, zones as committed"
    done
    ;;

  *)
    fail "unknown stage"
    ;;
esac
