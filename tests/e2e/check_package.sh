#!/usr/bin/env bash
# Builds the Debian package from this build tree and checks what it would put on a machine: its
# name, version and dependencies, and the program, menu entry, AppStream record, icons, manual
# page, copyright and changelog in their places, each accepted by the tool that reads it, and the
# whole package by lintian, with no error or warning.
# The package and the record link to the address the About window shows (ADDRESS).
#   check_package.sh BUILD_DIR VERSION ADDRESS
set -euo pipefail
build=$1
version=$2
address=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    echo "FAIL: cpack" >&2
    exit 1
fi
deb="$work/zorvane_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "FAIL: no $(basename "$deb"); cpack wrote: $(ls "$work")" >&2; exit 1; }

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = zorvane ] || fail "package name $(field Package)"
[ "$(field Version)" = "$version" ] || fail "version $(field Version)"
[ "$(field Maintainer)" = "Zorvane developers <zorvane@example.org>" ] ||
    fail "maintainer $(field Maintainer)"
[ "$(field Homepage)" = "https://$address" ] ||
    fail "homepage $(field Homepage), not the About window's $address"
depends=$(field Depends)
named=$(tr ',|' '\n\n' <<<"$depends" | awk '{ print $1 }')
# The libraries the program links, found by dpkg-shlibdeps, and the font that stands in for
# "MS Sans Serif".
for package in libqt6widgets6 libqt6gui6 libqt6core6 libstdc++6 libc6 fonts-liberation \
    qt6-translations-l10n; do
    grep -Fxq "$package" <<<"$named" || fail "Depends lacks $package: $depends"
done

root="$work/root"
dpkg-deb --extract "$deb" "$root"
share="$root/usr/share"
[ -x "$root/usr/bin/zorvane" ] || fail "no usr/bin/zorvane"
desktop="$share/applications/org.example.Zorvane.desktop"
metainfo="$share/metainfo/org.example.Zorvane.metainfo.xml"
if [ -f "$desktop" ]; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate"
    exec_line=$(sed -n 's/^Exec=//p' "$desktop")
    [ -x "$root/usr/bin/${exec_line%% *}" ] || fail "Exec=$exec_line is not the packaged program"
    icon=$(sed -n 's/^Icon=//p' "$desktop")
else
    fail "no ${desktop#"$root"}"
    icon=zorvane
fi
if [ -f "$metainfo" ]; then
    # --no-net: the record's address is under a domain that serves nothing.
    appstreamcli validate --no-net --pedantic "$metainfo" >"$work/appstream.log" 2>&1 ||
        { cat "$work/appstream.log" >&2; fail "appstreamcli validate"; }
    grep -q '<launchable type="desktop-id">org.example.Zorvane.desktop</launchable>' "$metainfo" ||
        fail "the metainfo does not launch the packaged desktop entry"
    grep -qF "<url type=\"homepage\">https://$address</url>" "$metainfo" ||
        fail "the metainfo's homepage is not the About window's $address"
else
    fail "no ${metainfo#"$root"}"
fi
for size in 16 24 32 48 64 128 256; do
    png="$share/icons/hicolor/${size}x${size}/apps/$icon.png"
    if [ ! -f "$png" ]; then
        fail "no ${png#"$root"}"
        continue
    fi
    # Width and height stand big-endian at bytes 16 to 23 of a PNG.
    read -r w0 w1 w2 w3 h0 h1 h2 h3 < <(od -An -tu1 -j16 -N8 "$png")
    width=$(((w0 << 24) + (w1 << 16) + (w2 << 8) + w3))
    height=$(((h0 << 24) + (h1 << 16) + (h2 << 8) + h3))
    [ "$width" = "$size" ] && [ "$height" = "$size" ] ||
        fail "${png#"$root"} is ${width}x${height}"
done
[ -f "$share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon"

# The window class a shell of X11 matches the window to, as Qt names it: the program's name,
# capitalised.
[ "$(sed -n 's/^StartupWMClass=//p' "$desktop" 2>/dev/null)" = Zorvane ] ||
    fail "the desktop entry's StartupWMClass is not Zorvane"
man=usr/share/man/man1/zorvane.1.gz
if [ -f "$root/$man" ]; then
    zcat "$root/$man" | grep -q '^\.TH ZORVANE 1 ' || fail "$man is not the manual page zorvane(1)"
else
    fail "no $man"
fi
doc=usr/share/doc/zorvane
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    "$root/$doc/copyright" 2>/dev/null || fail "no machine-readable $doc/copyright"
grep -qx "Source: https://$address" "$root/$doc/copyright" 2>/dev/null ||
    fail "the copyright's source is not the About window's $address"
zcat "$root/$doc/changelog.gz" 2>/dev/null | head -1 | grep -q "^zorvane ($version) " ||
    fail "$doc/changelog.gz does not begin with this version"
# Informational tags (I:) are left: they name what Debian's own build adds (hardening flags,
# stripping the .comment section), see the README.
if ! lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1; then
    cat "$work/lintian.log" >&2
    fail "lintian"
fi

# Nothing else: no headers, libraries or test programs of the build.
expected=(usr/bin/zorvane "${desktop#"$root/"}" "${metainfo#"$root/"}"
    "usr/share/icons/hicolor/scalable/apps/$icon.svg" "$man" "$doc/copyright" "$doc/changelog.gz")
for size in 16 24 32 48 64 128 256; do
    expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$icon.png")
done
extra=$(comm -23 <(cd "$root" && find . -type f -printf '%P\n' | sort) \
    <(printf '%s\n' "${expected[@]}" | sort))
[ -z "$extra" ] || fail "the package also holds: $extra"

if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "package $(basename "$deb") passed: $depends"
