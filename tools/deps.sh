#!/usr/bin/env bash
# Installs whatever is missing of a set of Debian 12 packages (apt-get):
#   tools/deps.sh [run|test]
# run (the default): what building and running the program needs (tools/packages.txt);
# test: that and what the tests, benchmarks and Windows build add (tools/packages-test.txt).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
case "${1:-run}" in
    run) lists=("$here/packages.txt") ;;
    test) lists=("$here/packages.txt" "$here/packages-test.txt") ;;
    *)
        echo "usage: $0 [run|test]" >&2
        exit 2
        ;;
esac
mapfile -t wanted < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "${lists[@]}")
# Installed, whatever its triggers: while another apt-get runs beside this one, dpkg reports an
# installed package as "install ok triggers-pending" or "triggers-awaited". Half installed,
# unpacked or only its configuration left, it is missing.
installed() {
    case "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" in
        *" ok installed" | *" ok triggers-pending" | *" ok triggers-awaited") return 0 ;;
        *) return 1 ;;
    esac
}
missing=()
for p in "${wanted[@]}"; do
    installed "$p" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "Missing packages; as root, run: apt-get install ${missing[*]}" >&2
        exit 1
    fi
    sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
