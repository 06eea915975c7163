#!/usr/bin/env bash
# Renders the PNG sizes and the Windows icon from zorvane.svg; run after changing the drawing and
# commit what it writes (the build itself needs neither rsvg-convert nor ImageMagick).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
pngs=()
for s in 16 24 32 48 64 128 256; do
    rsvg-convert --width "$s" --height "$s" zorvane.svg --output "icons/zorvane-$s.png"
    pngs+=("icons/zorvane-$s.png")
done
convert "${pngs[@]}" zorvane.ico
