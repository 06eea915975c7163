#!/usr/bin/env bash
# tools/run.sh where there is no display, ended by a hang-up, Ctrl+C's interrupt or a kill sent to
# it alone (as su and ssh send them when their session ends): the X server and the program it
# started end with it, and the program's run-time folder goes. The build is stood in for; the
# program is the real one.
#   run_test.sh TOOLS_DIR PROGRAM
set -euo pipefail
tools=$1
program=$(realpath "$2")
work=$(mktemp -d)
leader=
cleanup() {
    # Whatever a failed case left in its session.
    if [ -n "$leader" ]; then
        pkill -KILL -s "$leader" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/top/tools" "$work/top/build/app" "$work/bin" "$work/tmp"
cp "$tools/run.sh" "$work/top/tools/"
printf '#!/bin/sh\nexit 0\n' >"$work/top/tools/deps.sh"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/cmake"
chmod +x "$work/bin/cmake"
ln -s "$program" "$work/top/build/app/zorvane"

in_session() { ps -o pid=,comm= -s "$1" || true; }

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
for signal in HUP INT TERM; do
    log=$work/run-$signal.log
    # A command this script starts in the background ignores SIGINT, and a shell cannot trap
    # what it was started ignoring: it starts with the default, as from a terminal.
    env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR -u DBUS_SESSION_BUS_ADDRESS \
        --default-signal=HUP,INT,TERM PATH="$work/bin:$PATH" TMPDIR="$work/tmp" \
        setsid bash "$work/top/tools/run.sh" </dev/null >"$log" 2>&1 &
    leader=$!
    started=
    for _ in $(seq 100); do
        if grep -q "No display here" "$log" && in_session "$leader" | grep -qw zorvane &&
            compgen -G "$work/tmp/zorvane-*" >/dev/null; then
            started=yes
            break
        fi
        sleep 0.1
    done
    if [ -z "$started" ]; then
        fail "$signal: the program did not start: $(cat "$log") $(in_session "$leader")"
    else
        kill "-$signal" "$leader"
        for _ in $(seq 100); do
            [ -z "$(in_session "$leader")" ] && break
            sleep 0.1
        done
        left=$(in_session "$leader")
        if [ -n "$left" ]; then
            fail "SIG$signal: still running: $left"
            pkill -KILL -s "$leader" 2>/dev/null || true
        fi
        status=0
        wait "$leader" || status=$?
        [ "$status" -ne 0 ] || fail "SIG$signal: run.sh ended with 0"
        made=$(ls -A "$work/tmp")
        [ -z "$made" ] || fail "SIG$signal: left in the temporary folder: $made"
    fi
    pkill -KILL -s "$leader" 2>/dev/null || true
    leader=
    rm -rf "${work:?}/tmp/"*
done
[ "$failures" -eq 0 ] && echo "run.sh: the X server and the program end with it on SIGHUP, SIGINT and SIGTERM"
exit "$failures"
