#!/usr/bin/env bash
# The Windows program's tests, on Debian: Qt for Windows (built once), the program, its zip and
# installer, and the windows' tests cross-built; then under Wine, in a Russian locale (ANSI code
# page 1251), the windows' tests on the offscreen platform and the end-to-end run of the real
# program, its installer and uninstaller in Xvfb.
#   tools/win-test.sh [BUILD_DIR]        default BUILD_DIR: build-win-ui
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath -m "${1:-$top/build-win-ui}")
jobs=${ZORVANE_JOBS:-$(nproc)}
qt=$(bash "$top/tools/win-qt.sh")
mingw=x86_64-w64-mingw32
source "$top/tools/win-source-date.sh"

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v wine)" -DCMAKE_BUILD_TYPE=Release \
    -DZORVANE_BENCH=OFF -DZORVANE_TESTS=ON
cmake --build "$build" -j "$jobs"
# The packages are made while the windows' tests run; only the end-to-end run needs them.
bash "$top/tools/win-deploy.sh" "$build" >"$build/deploy.log" 2>&1 &
deploy=$!
again=$build-again
ZORVANE_JOBS=$(((jobs + 1) / 2)) bash "$top/tools/win-build.sh" "$again" >"$build/again.log" 2>&1 &
rebuild=$!

work=$(mktemp -d)
export WINEPREFIX=$work/prefix
trap 'wineserver -k 2>/dev/null || true; wineserver -w 2>/dev/null || true; rm -rf "$work"' EXIT

# Wine takes its code pages from the locale; one generated here needs no root.
if ! locale -a 2>/dev/null | grep -qix 'ru_RU.utf-\?8'; then
    mkdir "$work/locale"
    localedef -i ru_RU -f UTF-8 "$work/locale/ru_RU.UTF-8"
    export LOCPATH=$work/locale
fi
# (The shell itself cannot switch to a locale it did not start with; the programs it starts can.)
export LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=d" 2>/dev/null

# The offscreen platform on Windows reads fonts from a folder of Qt's, not the system's: the tests
# get the faces the Debian build lays the windows out in, and Qt's Russian texts.
rm -rf "$build/qt-lib" && mkdir -p "$build/qt-lib"
ln -s /usr/share/fonts/truetype/liberation "$build/qt-lib/fonts"
find "$build" -name '*.exe' -not -path "$build/windows/*" -printf '%h\n' | sort -u | while read -r d; do
    printf '[Paths]\nPrefix = Z:%s\nLibraries = Z:%s\nTranslations = Z:%s\n' "$qt" "$build/qt-lib" \
        /usr/share/qt6/translations >"$d/qt.conf"
done

(
    # The tests run from the build tree: Qt's DLLs and the compiler's run-time on Wine's path.
    unset DISPLAY
    gcc_dir=$(dirname "$($mingw-g++-posix -print-libgcc-file-name)")
    WINEPATH="$(winepath -w "$qt/bin");$(winepath -w "$gcc_dir");$(winepath -w "/usr/$mingw/lib")"
    export WINEPATH
    # Wine hands a program QT_ variables only under these names. The tests print their results
    # where ctest reads them, not to the debugger's channel, since no console is attached.
    export WINEQT_QPA_PLATFORM=offscreen WINEQT_FORCE_STDERR_LOGGING=1
    wineboot -i >/dev/null 2>&1
    # Windows hides a file by its mark, never by a leading dot, which Wine takes for one unless told.
    wine reg add 'HKCU\Software\Wine' /v ShowDotFiles /d Y /f >/dev/null 2>&1
    # One server for the whole run. The one wineboot leaves ends as soon as no program runs, and
    # a program that starts in that instant fails before it prints anything. Its services start
    # again with the second wineboot, away from the pipes ctest reads, and stay with the server.
    wineserver -w
    wineserver -p </dev/null >/dev/null 2>&1
    wineboot </dev/null >/dev/null 2>&1
    ctest --test-dir "$build" --output-on-failure -j "$jobs"
) || failed="the windows' tests"
wineserver -k 2>/dev/null || true
if ! wait "$deploy"; then
    cat "$build/deploy.log" >&2
    echo "FAILED: the Windows packages" >&2
    exit 1
fi
# The real program runs whatever the tests said: both tell what Windows makes of the build.
python3 "$top/tests/e2e/win_job.py" "$build/windows/Zorvane" "$build"/windows/zorvane-*-setup.exe \
    "$build/tests/e2e/win_probe.exe" "$build/tests/e2e/screenshots" ||
    failed="${failed:+$failed and }the end-to-end run"
if ! wait "$rebuild"; then
    cat "$build/again.log" >&2
    failed="${failed:+$failed and }the second build"
else
    for made in Zorvane/zorvane.exe zorvane-*-win64.zip zorvane-*-setup.exe; do
        first=$(cd "$build/windows" && echo $made)
        if ! cmp "$build/windows/$first" "$again/windows/$first"; then
            failed="${failed:+$failed and }the second build of $first (not the same bytes)"
        fi
    done
fi
if [ -n "${failed:-}" ]; then
    echo "FAILED under Wine: $failed" >&2
    exit 1
fi
