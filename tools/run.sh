#!/usr/bin/env bash
# Installs what building and running need, builds the program alone (no tests, no benchmarks),
# and starts it: under Xvfb when there is no display.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$top/tools/deps.sh" run
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release -DZORVANE_TESTS=OFF -DZORVANE_BENCH=OFF
cmake --build "$top/build" -j "$(nproc)" --target zorvane
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$top/build/app/zorvane"
fi

# The X server and the program are this script's children: it ends them when it is ended itself,
# by Ctrl+C, a kill, or the hang-up of a terminal closed or a su or ssh session ended, which
# would otherwise leave both running (the program would keep its run-time folder).
display=99
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do
    display=$((display + 1))
done
auth=$top/build/Xauthority
: >"$auth"
xauth -q -f "$auth" add ":$display" . "$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
xvfb=
program=
end() {
    trap - HUP INT TERM
    [ -z "$program" ] || kill -TERM "$program" 2>/dev/null || true
    [ -z "$xvfb" ] || kill -TERM "$xvfb" 2>/dev/null || true
    wait
}
trap 'end; exit 129' HUP
trap 'end; exit 130' INT
trap 'end; exit 143' TERM
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp -auth "$auth" </dev/null >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X$display" ] && break
    kill -0 "$xvfb" 2>/dev/null || { echo "Xvfb did not start on display :$display" >&2; exit 1; }
    sleep 0.1
done
echo "No display here: Zorvane runs in Xvfb on display :$display until it is closed; Ctrl+C" \
    "here ends it; to look: XAUTHORITY=$auth import -window root -display :$display shot.png"
DISPLAY=:$display XAUTHORITY=$auth "$top/build/app/zorvane" &
program=$!
status=0
wait "$program" || status=$?
program=
trap - HUP INT TERM
kill -TERM "$xvfb" 2>/dev/null || true
wait "$xvfb" || true
exit "$status"
