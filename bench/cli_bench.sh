#!/usr/bin/env bash
# Builds the Release varnolik-cli in its own build directory and prints its figures beside
# calcurse and khal: list of a week over 100 years of month files, and export events per
# second with peak memory. Arguments go to cli_bench.py (--quick for fewer runs, --help).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${VARNOLIK_BENCH_BUILD:-$root/build-release}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNOLIK_TESTS=OFF >/dev/null
ninja -C "$build" varnolik-cli >/dev/null

exec /usr/bin/python3 "$root/bench/cli_bench.py" --cli "$build/src/cli/varnolik-cli" "$@"
