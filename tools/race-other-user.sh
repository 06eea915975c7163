#!/usr/bin/env bash
# As root: a writer of another user holds its group-writable file open and writes a numbered line
# every 3 ms while zorvane-test, a member of the group, converts the file back to back
# (RealRaceTest.AnotherUsersWriterHoldingTheFileLosesNothing). Skips without the second user.
#   tools/race-other-user.sh <core_tests> [folder's parent] [rounds]
set -euo pipefail
tests=$1
parent=${2:-/tmp}
rounds=${3:-100}
other=zorvane-other
group=zorvane-group
if ! id "$other" >/dev/null 2>&1 || ! getent group "$group" >/dev/null; then
    echo "no user $other or group $group: skipped"
    exit 0
fi
folder=$(mktemp -d "$parent/zorvane-race.XXXXXX")
trap 'rm -rf "$folder"' EXIT
# Both users make files here: the converting user its own, the writer the word that it stopped.
chown zorvane-test:"$group" "$folder"
chmod 0777 "$folder"
file=$folder/notes.txt
printf 'start\n' >"$file"
chown "$other:$group" "$file"
chmod 0660 "$file"
# The writer holds one descriptor for its whole run, as a logger does.
runuser -u "$other" -- bash -c '
    exec 3>>"$0"
    i=0
    while [ ! -e "$0.stop" ]; do printf "\nlogger %d\n" $i >&3; i=$((i + 1)); sleep 0.003; done
    printf %d $i >"$0.done"' "$file" &
chmod -R a+rX "$(dirname "$tests")"
runuser -u zorvane-test -- env ZORVANE_OTHERS_FILE="$file" ZORVANE_ROUNDS="$rounds" "$tests" \
    --gtest_filter='RealRaceTest.AnotherUsersWriterHoldingTheFileLosesNothing'
wait
