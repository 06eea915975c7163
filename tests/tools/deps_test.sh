#!/usr/bin/env bash
# tools/deps.sh against dpkg's states, with dpkg-query and apt-get stood in for: a package is
# installed whatever its triggers, missing when half installed, unpacked, removed or unknown.
#   deps_test.sh TOOLS_DIR
set -euo pipefail
tools=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat >"$work/bin/dpkg-query" <<'FAKE'
#!/bin/sh
[ -n "$FAKE_STATUS" ] || exit 1
printf '%s' "$FAKE_STATUS"
FAKE
cat >"$work/bin/apt-get" <<'FAKE'
#!/bin/sh
echo "$*" >>"$FAKE_LOG"
FAKE
# Not root: the script would ask sudo, which passes the call through.
cat >"$work/bin/sudo" <<'FAKE'
#!/bin/sh
exec "$@"
FAKE
chmod +x "$work/bin/"*

failures=0
while IFS='|' read -r status wanted; do
    : >"$work/apt.log"
    PATH="$work/bin:$PATH" FAKE_STATUS="$status" FAKE_LOG="$work/apt.log" \
        bash "$tools/deps.sh" run >/dev/null 2>&1 || true
    if grep -q '^install' "$work/apt.log"; then got=missing; else got=installed; fi
    if [ "$got" != "$wanted" ]; then
        echo "FAIL: \"$status\" taken as $got, expected $wanted" >&2
        failures=$((failures + 1))
    fi
done <<'CASES'
install ok installed|installed
install ok triggers-pending|installed
install ok triggers-awaited|installed
hold ok installed|installed
install ok half-installed|missing
install ok unpacked|missing
install ok half-configured|missing
deinstall ok config-files|missing
install reinstreq half-installed|missing
|missing
CASES
[ "$failures" -eq 0 ] && echo "deps.sh: every state as expected"
exit "$failures"
