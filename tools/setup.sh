#!/usr/bin/env bash
# Installs the Debian packages in tools/debian-packages.txt that are missing, so that the build
# and the test suite find everything they use. With every package there it installs nothing and
# needs no network. Otherwise it runs apt-get update, then apt-get install of the missing ones:
# as root directly, as another user through sudo when sudo is installed, and without either it
# says what to run as root and fails.
#
#   tools/setup.sh          what the calendar, varnolik-cli and the test suite need
#   tools/setup.sh --ci     also what .ci/run's sanitizer and fuzzer builds need
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
list=$here/debian-packages.txt

ci=0
case "${1:-}" in
  "") ;;
  --ci) ci=1 ;;
  *) echo "usage: tools/setup.sh [--ci]" >&2; exit 2 ;;
esac

# The list's package names: a line's first word, without comments; the [ci] part only with --ci.
packages=()
section=main
while read -r line; do
  line=${line%%#*}
  read -r name _ <<<"$line" || true
  case "$name" in
    "") continue ;;
    "[ci]") section=ci; continue ;;
  esac
  if [ "$section" = main ] || [ "$ci" = 1 ]; then packages+=("$name"); fi
done <"$list"

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "tools/setup.sh: this is not a Debian system; install the equivalents of these packages" \
    "yourself: ${packages[*]}" >&2
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -qx "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" = 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "tools/setup.sh: these packages are missing and this is not root, nor is sudo installed;" \
    "as root, run:" >&2
  echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
echo "tools/setup.sh: installing ${missing[*]}" >&2
# Without package lists (a fresh machine or container) apt-get install cannot find anything.
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  "${missing[@]}"
