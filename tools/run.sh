#!/usr/bin/env bash
# Installs what building and running need, builds the program alone (no tests, no benchmarks),
# and starts it: under Xvfb when there is no display.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$top/tools/deps.sh" run
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release -DZORVANE_TESTS=OFF -DZORVANE_BENCH=OFF
cmake --build "$top/build" -j "$(nproc)" --target zorvane
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    display=99
    while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do
        display=$((display + 1))
    done
    auth=$top/build/Xauthority
    echo "No display here: Zorvane runs in Xvfb on display :$display until it is closed; Ctrl+C" \
        "here ends it; to look: XAUTHORITY=$auth import -window root -display :$display shot.png"
    exec xvfb-run -n "$display" -f "$auth" -s "-screen 0 1024x768x24" "$top/build/app/zorvane"
fi
exec "$top/build/app/zorvane"
