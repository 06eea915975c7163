#!/usr/bin/env bash
# The recipe of Qt for 64-bit Windows (mingw-w64): configures, builds and installs the source in
# SRC into PREFIX. tools/win-qt.sh runs it; a change here (not in how the source is found) makes
# every cache of it build anew.
#   tools/win-qt-recipe.sh SRC PREFIX JOBS
set -euo pipefail
src=$1
prefix=$2
jobs=$3
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT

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
cmake -S "$src" -B "$build" -G Ninja -Wno-dev \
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
cmake --build "$build" -j "$jobs"
cmake --install "$build" >/dev/null
