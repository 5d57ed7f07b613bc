#!/usr/bin/env bash
# Builds the Release calendar in its own build directory and prints the benchmark table.
# Arguments go to bench.py (--quick for fewer runs, --rounds for the rounds against calcurse,
# --help for the rest).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${VARNOLIK_BENCH_BUILD:-$root/build-release}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNOLIK_TESTS=OFF >/dev/null
ninja -C "$build" varnolik >/dev/null

# The peer is a Debian package; install it when it is missing and we are allowed to.
if ! command -v calcurse >/dev/null 2>&1; then
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
        echo "calcurse is missing; installing it with apt-get" >&2
        apt-get install -y -qq calcurse >/dev/null 2>&1 ||
            { apt-get update -qq >/dev/null 2>&1 && apt-get install -y -qq calcurse >/dev/null 2>&1; } ||
            echo "calcurse could not be installed; its column stays empty" >&2
    else
        echo "calcurse is not installed (sudo apt-get install calcurse); its column stays empty" >&2
    fi
fi

exec python3 "$root/bench/bench.py" --binary "$build/src/app/varnolik" "$@"
