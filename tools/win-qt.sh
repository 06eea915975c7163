#!/usr/bin/env bash
# Builds Qt for 64-bit Windows (mingw-w64) from Debian's own source of the Qt this machine has,
# once, into a cache folder outside the tree, and prints that folder (the Qt prefix). A stamp
# holding the hash of the recipe (tools/win-qt-recipe.sh) and the source's version makes a
# changed recipe build anew.
#   tools/win-qt.sh [-j N]        ZORVANE_QT_WIN=folder overrides the cache folder.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
jobs=$(nproc)
if [ "${1:-}" = -j ]; then jobs=$2; fi

# Root builds for every user of the machine; a user builds for himself unless root already has.
system_cache=/var/cache/zorvane/qt6-win
user_cache=${XDG_CACHE_HOME:-$HOME/.cache}/zorvane/qt6-win

# What goes into the build: the recipe and Debian's version of the source (not how it is found).
version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
recipe=$( (cat "$here/win-qt-recipe.sh"; echo "$version") | sha256sum | cut -d' ' -f1)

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

# Others may be building against the cache when its recipe changes, and others may start the
# same build: one builds at a time, into a folder of its own (named by the recipe) that the
# cache's name is then turned to in one rename, so that no build sees a Qt half made or gone.
# Earlier builds stay beside it, for the builds that still point there.
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
if stamped "$prefix"; then
    echo "$prefix"
    exit 0
fi
build_prefix=$prefix-${recipe:0:16}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
    echo "building Qt $version for Windows into $build_prefix, for $prefix (-j $jobs)"

    # The source comes from where this machine's Qt came from: the same archive and release, as a
    # deb-src entry in a private apt state, so the machine's own apt setup stays as it is.
    deb_src=$(/usr/bin/python3 "$here/win-qt-source.py")
    apt_dir=$work/apt
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
    echo "$deb_src" >"$apt_dir/sources.list"
    apt_opts=(-o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts="$apt_dir/parts"
        -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache"
        -o APT::Sandbox::User="$(id -un)" -o Debug::NoLocking=1)
    apt-get "${apt_opts[@]}" -qq update
    (cd "$work" && apt-get "${apt_opts[@]}" -qq source "qt6-base=$version" >/dev/null)
    src=$(find "$work" -maxdepth 1 -type d -name 'qt6-base-*' | head -n1)

    rm -rf "$build_prefix"  # what an interrupted build left
    bash "$here/win-qt-recipe.sh" "$src" "$build_prefix" "$jobs"
    echo "$recipe" >"$build_prefix/zorvane-recipe"

    ln -sfn "$(basename "$build_prefix")" "$prefix.new"
    if [ -d "$prefix" ] && [ ! -L "$prefix" ]; then
        # A cache of an older layout, a folder itself: out of the way first.
        mv -T "$prefix" "$prefix-replaced-$$"
    fi
    mv -T "$prefix.new" "$prefix"
    rm -rf "$prefix-replaced-$$"
} >&2
echo "$prefix"
