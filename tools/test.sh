#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test leg. Run as root (as CI does), it hands the
# legs to the unprivileged user zorvane-test: root ignores file permissions, users do not.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$top/tools/deps.sh" test

if [ "$(id -u)" -eq 0 ]; then
    # Qt for Windows is built once for the machine, before the legs drop to a user who could not
    # write where every user finds it (the Windows program's leg then reuses it).
    qt_start=$SECONDS
    bash "$top/tools/win-qt.sh" >/dev/null
    echo "Qt for Windows ready after $((SECONDS - qt_start)) s"
    id zorvane-test >/dev/null 2>&1 || useradd --create-home --shell /bin/bash zorvane-test
    # A second user and a group the test user belongs to (the second user does not), for the
    # core's tests of files that are another's or shared with a group.
    getent group zorvane-group >/dev/null || groupadd zorvane-group
    id zorvane-other >/dev/null 2>&1 || useradd --no-create-home --shell /usr/sbin/nologin zorvane-other
    id -nG zorvane-test | grep -qw zorvane-group || usermod -aG zorvane-group zorvane-test
    # A copy of its own for this run, so that runs side by side do not share one.
    tree=$(mktemp -d /tmp/zorvane-test.XXXXXX)
    trap 'rm -rf "$tree"' EXIT
    (cd "$top" && tar --exclude='./build*' --exclude='./.git' -cf - .) | tar -xf - -C "$tree"
    chown -R zorvane-test: "$tree"
    # FUSE FAT and exFAT volumes, which have neither hard links nor an exchange and whose renames
    # cannot refuse to replace, for the core's real-volume tests; mounting needs root. Without
    # /dev/fuse, the drivers or a loop device (exFAT's driver takes only a block device as root)
    # those tests skip. The exFAT volume is the test user's, as a desktop mounts a stick.
    fat=$(mktemp -d) && chmod 755 "$fat"
    fat_folder=
    exfat_folder=
    exfat_loop=
    unmount() {
        fusermount -u "$fat/mnt" 2>/dev/null || true
        fusermount -u "$fat/exmnt" 2>/dev/null || true
        if [ -n "$exfat_loop" ]; then losetup -d "$exfat_loop" 2>/dev/null || true; fi
    }
    trap 'unmount; rm -rf "$fat" "$tree"' EXIT
    if [ -e /dev/fuse ] && command -v fusefat >/dev/null && command -v mkfs.vfat >/dev/null &&
        truncate -s 64M "$fat/fat.img" && mkfs.vfat "$fat/fat.img" >/dev/null && mkdir "$fat/mnt" &&
        fusefat -o rw+,allow_other "$fat/fat.img" "$fat/mnt" >/dev/null 2>&1; then
        fat_folder=$fat/mnt
    fi
    if [ -e /dev/fuse ] && command -v mount.exfat-fuse >/dev/null &&
        command -v mkfs.exfat >/dev/null && truncate -s 64M "$fat/exfat.img" && mkfs.exfat "$fat/exfat.img" >/dev/null &&
        exfat_loop=$(losetup --find --show "$fat/exfat.img" 2>/dev/null) && mkdir "$fat/exmnt" &&
        mount.exfat-fuse -o "allow_other,uid=$(id -u zorvane-test),gid=$(id -g zorvane-test)" \
            "$exfat_loop" "$fat/exmnt" >/dev/null 2>&1; then
        exfat_folder=$fat/exmnt
    fi
    users=$(mktemp -d /tmp/zorvane-users.XXXXXX)
    trap 'bash "$top/tools/test-users.sh" clear "$users"; unmount; rm -rf "$fat" "$tree"' EXIT
    bash "$top/tools/test-users.sh" make "$users"
    status=0
    runuser -u zorvane-test -- env -i HOME=/home/zorvane-test PATH=/usr/local/bin:/usr/bin:/bin \
        LANG=C.UTF-8 CI="${CI:-}" ZORVANE_FAT_FOLDER="$fat_folder" \
        ZORVANE_EXFAT_FOLDER="$exfat_folder" ZORVANE_USERS_FOLDER="$users" \
        bash "$tree/tools/test.sh" || status=$?
    # What only root can show: a conversion by root keeps another user's file theirs.
    if [ -x "$tree/build-test/tests/core/core_tests" ]; then
        printf '\n=== %s ===\n' "the core as root: other users' files"
        (cd /tmp && "$tree/build-test/tests/core/core_tests" --gtest_filter='AsRootTest.*') ||
            status=1
    fi
    # The end-to-end test's pictures, where a run as the user itself would have left them.
    shots=build-test/tests/e2e/screenshots
    if [ -d "$tree/$shots" ]; then
        rm -rf "${top:?}/$shots" && mkdir -p "$top/$shots" && cp -r "$tree/$shots/." "$top/$shots/"
    fi
    exit "$status"
fi

jobs=$(nproc)

leg() { printf '\n=== %s ===\n' "$1"; }

leg "build and test"
cmake -S "$top" -B "$top/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$top/build-test" -j "$jobs"
ctest --test-dir "$top/build-test" --output-on-failure -j "$jobs"

leg "core under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S "$top" -B "$top/build-asan" -DCMAKE_BUILD_TYPE=Debug -DZORVANE_SANITIZE=ON \
    -DZORVANE_UI=OFF -DZORVANE_BENCH=OFF
cmake --build "$top/build-asan" -j "$jobs" --target core_tests
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$top/build-asan" --output-on-failure -j "$jobs"

leg "the Windows program: its tests, the real program, installer and uninstaller under Wine"
winui_start=$SECONDS
bash "$top/tools/win-test.sh" "$top/build-win-ui"
echo "Windows program leg took $((SECONDS - winui_start)) s"

leg "RTF reader under libFuzzer, one minute"
fuzz_start=$SECONDS
CC=clang-14 CXX=clang++-14 cmake -S "$top" -B "$top/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZORVANE_FUZZ=ON -DZORVANE_UI=OFF -DZORVANE_TESTS=OFF -DZORVANE_BENCH=OFF
cmake --build "$top/build-fuzz" -j "$jobs" --target rtf_fuzz
# The fuzzer adds to its corpus folder: a copy keeps the tree as it is. On a failure the input
# that caused it stays in the copy, whose path the fuzzer prints.
fuzz_dir=$(mktemp -d)
cp "$top"/fuzz/corpus/*.rtf "$fuzz_dir/"
ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer \
    "$top/build-fuzz/fuzz/rtf_fuzz" -max_total_time=60 -timeout=5 -rss_limit_mb=2048 \
    -dict="$top/fuzz/rtf.dict" -artifact_prefix="$fuzz_dir/" -print_final_stats=1 "$fuzz_dir"
rm -rf "$fuzz_dir"
echo "fuzz leg took $((SECONDS - fuzz_start)) s"

echo "all test legs passed"
