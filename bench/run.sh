#!/usr/bin/env bash
# Builds the Release calendar in its own build directory and prints the benchmark table.
# Arguments go to bench.py (--quick for fewer runs, --rounds for the rounds against calcurse,
# --help for the rest).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${VARNOLIK_BENCH_BUILD:-$root/build-release}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNOLIK_TESTS=OFF >/dev/null
ninja -C "$build" varnolik >/dev/null

# The peers come with the rest of the packages, from the one list.
"$root/tools/setup.sh"

exec python3 "$root/bench/bench.py" --binary "$build/src/app/varnolik" "$@"
