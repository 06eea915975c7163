#!/usr/bin/env bash
# Runs a command inside a D-Bus session bus of its own, as on a desktop; the services the bus
# starts (the accessibility bus) keep their files in a folder of their own, removed afterwards.
#   with_session_bus.sh COMMAND...
set -euo pipefail
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
mkdir -m 700 "$folder/home" "$folder/runtime"
status=0
HOME=$folder/home XDG_RUNTIME_DIR=$folder/runtime dbus-run-session -- "$@" || status=$?
exit "$status"
