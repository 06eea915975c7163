#!/usr/bin/env bash
# Builds Qt for 64-bit Windows (mingw-w64) from Debian's own source of the Qt this machine has,
# once, into a cache folder outside the tree, and prints that folder (the Qt prefix). A stamp
# holding the recipe's hash makes a changed recipe build anew.
#   tools/win-qt.sh [-j N]        ZORVANE_QT_WIN=folder overrides the cache folder.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
jobs=$(nproc)
if [ "${1:-}" = -j ]; then jobs=$2; fi

# Root builds for every user of the machine; a user builds for himself unless root already has.
system_cache=/var/cache/zorvane/qt6-win
user_cache=${XDG_CACHE_HOME:-$HOME/.cache}/zorvane/qt6-win

# What goes into the build, besides this script: Debian's version of the source.
version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
recipe=$( (cat "${BASH_SOURCE[0]}"; echo "$version") | sha256sum | cut -d' ' -f1)

stamped() { [ -f "$1/zorvane-recipe" ] && [ "$(cat "$1/zorvane-recipe")" = "$recipe" ]; }

if [ -n "${ZORVANE_QT_WIN:-}" ]; then
    prefix=$ZORVANE_QT_WIN
elif [ "$(id -u)" -eq 0 ] || stamped "$system_cache"; then
    prefix=$system_cache
else
    prefix=$user_cache
fi
if stamped "$prefix"; then
    echo "$prefix"
    exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
    echo "building Qt $version for Windows into $prefix (-j $jobs)"

    # The source comes from where this machine's Qt came from: the same archive and suite, as a
    # deb-src entry in a private apt state, so the machine's own apt setup stays as it is.
    origin=$(apt-cache policy qt6-base-dev | awk -v v="$version" '
        $2 ~ /^[a-z]+:\/\// { if (mine) { print $2, $3; exit } next }
        $1 == "***" { mine = ($2 == v); next }
        NF == 2 && $2 ~ /^[0-9]+$/ { mine = ($1 == v) }')
    if [ -z "$origin" ]; then
        echo "cannot tell which archive qt6-base-dev $version came from" >&2
        exit 1
    fi
    read -r uri suite_component <<<"$origin"
    apt_dir=$work/apt
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
    echo "deb-src $uri ${suite_component%%/*} ${suite_component#*/}" >"$apt_dir/sources.list"
    apt_opts=(-o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts="$apt_dir/parts"
        -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache"
        -o APT::Sandbox::User="$(id -un)" -o Debug::NoLocking=1)
    apt-get "${apt_opts[@]}" -qq update
    (cd "$work" && apt-get "${apt_opts[@]}" -qq source "qt6-base=$version" >/dev/null)
    src=$(find "$work" -maxdepth 1 -type d -name 'qt6-base-*' | head -n1)

    # Qt's own toolchain file loads this one for the programs built against it.
    rm -rf "$prefix" && mkdir -p "$prefix"
    cat >"$prefix/mingw-w64-x86_64.cmake" <<'EOF'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

    # Host tools (moc, rcc, uic) are Debian's; the third-party libraries are the source's own,
    # Debian having no mingw builds of them. The source lacks wintab.h, so no tablet events; the
    # Windows platform plugin needs OpenGL, which stays dynamic (chosen at run time), and
    # DirectWrite, which comes only with Direct2D.
    cmake -S "$src" -B "$work/build" -G Ninja -Wno-dev \
        -DCMAKE_TOOLCHAIN_FILE="$prefix/mingw-w64-x86_64.cmake" \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DQT_QMAKE_TARGET_MKSPEC=win32-g++ \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
        -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
        -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_jpeg=OFF \
        -DFEATURE_tabletevent=OFF -DFEATURE_opengl_dynamic=ON \
        -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_xml=OFF -DFEATURE_dbus=OFF \
        -DFEATURE_concurrent=OFF -DFEATURE_printsupport=OFF
    cmake --build "$work/build" -j "$jobs"
    cmake --install "$work/build" >/dev/null
    echo "$recipe" >"$prefix/zorvane-recipe"
} >&2
echo "$prefix"
