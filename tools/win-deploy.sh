#!/usr/bin/env bash
# Lays out the Windows program from a cross build: a folder with zorvane.exe and exactly the DLLs
# and plugins it loads, found by reading the imports of each file in turn; then the portable zip
# and the installer beside it.
#   win-deploy.sh BUILD_DIR QT_PREFIX      writes BUILD_DIR/windows/{Zorvane/,*.zip,*-setup.exe}
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "$1" && pwd)
qt=$2
mingw=x86_64-w64-mingw32
out=$build/windows
dest=$out/Zorvane
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

# Where a DLL of ours may come from: Qt, then the compiler's run-time. Any other import must be
# one that Windows itself has; Wine's own set of system DLLs stands for it.
sources=("$qt/bin" "$(dirname "$($mingw-g++-posix -print-libgcc-file-name)")" "/usr/$mingw/lib")
system=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
find_dll() {
    local d
    for d in "${sources[@]}"; do
        [ -f "$d/$1" ] && { echo "$d/$1"; return; }
    done
    # mingw's libraries keep their case; Windows' names do not matter in case.
    for d in "${sources[@]}"; do
        local hit
        hit=$(find "$d" -maxdepth 1 -iname "$1" -print -quit 2>/dev/null)
        [ -n "$hit" ] && { echo "$hit"; return; }
    done
    return 0
}

rm -rf "$out" && mkdir -p "$dest/platforms" "$dest/styles" "$dest/translations"
exe=$(find "$build" -name zorvane.exe -not -path "$out/*" -print -quit)
[ -n "$exe" ] || { echo "no zorvane.exe in $build" >&2; exit 1; }
cp "$exe" "$dest/"
# The plugins Qt loads by name, not by import: the windows platform and the native style.
cp "$qt/plugins/platforms/qwindows.dll" "$dest/platforms/"
cp "$qt/plugins/styles/"*.dll "$dest/styles/"
cp /usr/share/qt6/translations/qtbase_ru.qm "$dest/translations/"
# Qt looks for its plugins and translations beside the program, not where it was built.
printf '[Paths]\nPrefix = .\nPlugins = .\nTranslations = translations\n' >"$dest/qt.conf"

queue=("$dest/zorvane.exe" "$dest/platforms/"*.dll "$dest/styles/"*.dll)
declare -A seen=()
while [ ${#queue[@]} -gt 0 ]; do
    file=${queue[0]}
    queue=("${queue[@]:1}")
    while read -r dll; do
        key=${dll,,}
        [ -n "${seen[$key]:-}" ] && continue
        seen[$key]=1
        path=$(find_dll "$dll")
        if [ -n "$path" ]; then
            cp "$path" "$dest/"
            queue+=("$dest/$(basename "$path")")
        elif [ ! -f "$system/$key" ] && [[ $key != api-ms-win-* ]]; then
            echo "$(basename "$file") imports $dll, found neither in Qt, the run-time nor Windows" >&2
            exit 1
        fi
    done < <($mingw-objdump -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p')
done
find "$dest" -name '*.dll' -o -name '*.exe' | xargs $mingw-strip --strip-unneeded

(cd "$out" && zip -q -r -X "zorvane-$version-win64.zip" Zorvane)

# The installer installs, and its uninstaller removes, exactly the files laid out above.
nsh=$out/files.nsh
: >"$nsh"
(cd "$dest" && find . -type d | sort) | while read -r d; do
    w=${d#.}
    w=${w//\//\\}
    echo "SetOutPath \"\$INSTDIR$w\"" >>"$nsh"
    (cd "$dest/$d" && find . -maxdepth 1 -type f | sort) | while read -r f; do
        echo "File \"$dest/${d#./}/${f#./}\"" >>"$nsh"
    done
done
(cd "$dest" && find . -type f | sort) | while read -r f; do
    w=${f#./}
    echo "Delete \"\$INSTDIR\\${w//\//\\}\"" >>"$out/unfiles.nsh"
done
(cd "$dest" && find . -mindepth 1 -type d | sort -r) | while read -r d; do
    w=${d#./}
    echo "RMDir \"\$INSTDIR\\${w//\//\\}\"" >>"$out/unfiles.nsh"
done
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DFILES="$nsh" -DUNFILES="$out/unfiles.nsh" \
    -DICON="$top/resources/zorvane.ico" -DOUTFILE="$out/zorvane-$version-setup.exe" \
    "$top/packaging/windows/zorvane.nsi"
echo "$out: Zorvane/, zorvane-$version-win64.zip, zorvane-$version-setup.exe"
