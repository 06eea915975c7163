#!/usr/bin/env bash
# Lays out the Windows program from a cross build by its install rules: the folder (zorvane.exe
# with exactly the DLLs and plugins it loads), then CPack's portable zip and installer beside it.
#   win-deploy.sh BUILD_DIR      writes BUILD_DIR/windows/{Zorvane/,*-win64.zip,*-setup.exe}
set -euo pipefail
build=$(cd "$1" && pwd)
out=$build/windows
rm -rf "$out"
cmake --install "$build" --prefix "$out/Zorvane" --strip >/dev/null
cpack --config "$build/CPackConfig.cmake" -B "$out" >/dev/null
rm -rf "$out/_CPack_Packages"
echo "$out: $(cd "$out" && echo *)"
