#!/usr/bin/env bash
# The Windows program, built on Debian: Qt for Windows once (tools/win-qt.sh), then zorvane.exe,
# its folder, the portable zip and the installer (tools/win-deploy.sh).
#   tools/win-build.sh [BUILD_DIR] [cmake options...]     default BUILD_DIR: build-windows
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build-windows}
shift || true
bash "$top/tools/deps.sh" test
qt=$(bash "$top/tools/win-qt.sh")
source "$top/tools/win-source-date.sh"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DZORVANE_BENCH=OFF -DZORVANE_TESTS=OFF "$@"
cmake --build "$build" -j "${ZORVANE_JOBS:-$(nproc)}"
bash "$top/tools/win-deploy.sh" "$build"
