# Sourced by the Windows build scripts: the time the build's outputs carry (the resources Qt
# compiles in, the installer) is the source's own, the last commit's, or where the tree is no
# clone, its newest file's, so that two builds of one source are the same bytes.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$top" log -1 --format=%ct 2>/dev/null ||
        find "$top" -path "$top/build*" -prune -o -type f -printf '%T@\n' | sort -n | tail -1 |
        cut -d. -f1)
fi
export SOURCE_DATE_EPOCH
