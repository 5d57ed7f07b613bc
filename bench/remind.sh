#!/usr/bin/env bash
# Builds the Release varnolik-cli in its own build directory and prints the search and remind
# measurements over 100 years of full month files, with calcurse beside search.
# Arguments go to remind_bench.py (--years, --runs; --help for the rest).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${VARNOLIK_BENCH_BUILD:-$root/build-release}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNOLIK_TESTS=OFF >/dev/null
ninja -C "$build" varnolik-cli >/dev/null
command -v calcurse >/dev/null 2>&1 || echo "calcurse is not installed (sudo apt-get install calcurse); its row stays empty" >&2

exec python3 "$root/bench/remind_bench.py" --cli "$build/src/cli/varnolik-cli" "$@"
