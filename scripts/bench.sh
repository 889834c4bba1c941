#!/usr/bin/env bash
# Builds the server and the benchmark in Release, generates the data folder of an office's size when
# it is missing (or was generated on another day, since the look-alike and recall windows count back
# from today), runs the benchmark and writes its table to bench-results/<date>.txt.
# Environment: BORVAN_BENCH_INVOICES (default 100000), BORVAN_BENCH_DATA (default ./bench-data),
# BORVAN_BUILD_DIR (default ./build-release). Extra arguments go to the benchmark driver
# (see build-release/bench/borvan_bench --help).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
build=${BORVAN_BUILD_DIR:-$root/build-release}
invoices=${BORVAN_BENCH_INVOICES:-100000}
data=${BORVAN_BENCH_DATA:-$root/bench-data}/invoices-$invoices
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target borvan_server generate_data borvan_bench
today=$(date +%d/%m/%Y)
# A folder made by a generator whose delivery notes covered fewer days is made again too.
if [ ! -f "$data/generate_data.txt" ] || ! grep -qx "today $today" "$data/generate_data.txt" ||
  ! grep -q "(invoices of the last 456 days)" "$data/generate_data.txt"; then
  rm -rf "$data"
  "$build/tools/generate_data" --out "$data" --invoices "$invoices"
fi
mkdir -p "$root/bench-results"
"$build/bench/borvan_bench" --data "$data" --out "$root/bench-results/$(date +%Y-%m-%d).txt" "$@"
