#!/usr/bin/env bash
# Builds the server and the benchmark in Release, generates the data folder of an office's size when
# it is missing (or was generated on another day, since the look-alike and recall windows count back
# from today), runs the benchmark and writes its table to bench-results/<date>.txt.
# Environment: BORVAN_BENCH_INVOICES (default 100000), BORVAN_BENCH_DATA (default ./bench-data),
# BORVAN_BUILD_DIR (default ./build-release). Extra arguments go to the benchmark driver
# (see build-release/bench/borvan_bench --help).
# BORVAN_BENCH_SIZES="100000 900000" runs the benchmark once per office size instead (tables in
# bench-results/<date>-<invoices>.txt), then prints the size row set: every row of the two first
# sizes side by side with its ratio (bench-results/<date>-sizes.txt).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
build=${BORVAN_BUILD_DIR:-$root/build-release}
sizes=${BORVAN_BENCH_SIZES:-}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target borvan_server generate_data borvan_bench
today=$(date +%d/%m/%Y)
results=$root/bench-results
stamp=$(date +%Y-%m-%d)
mkdir -p "$results"

# The data folder of an office of $1 invoices, generated when missing or not from today.
data_folder() {
  local data=${BORVAN_BENCH_DATA:-$root/bench-data}/invoices-$1
  # A folder made by a generator whose delivery notes covered fewer days is made again too.
  if [ ! -f "$data/generate_data.txt" ] || ! grep -qx "today $today" "$data/generate_data.txt" ||
    ! grep -q "(invoices of the last 456 days)" "$data/generate_data.txt"; then
    rm -rf "$data"
    "$build/tools/generate_data" --out "$data" --invoices "$1" >&2
  fi
  echo "$data"
}

if [ -z "$sizes" ]; then
  data=$(data_folder "${BORVAN_BENCH_INVOICES:-100000}")
  "$build/bench/borvan_bench" --data "$data" --out "$results/$stamp.txt" "$@"
  exit 0
fi
read -r -a counts <<<"${sizes//,/ }"
if [ "${#counts[@]}" -lt 2 ]; then
  echo "BORVAN_BENCH_SIZES needs two office sizes, such as \"100000 900000\"" >&2
  exit 2
fi
for n in "${counts[@]}"; do
  data=$(data_folder "$n")
  "$build/bench/borvan_bench" --data "$data" --out "$results/$stamp-$n.txt" --rows "$results/$stamp-$n.rows" "$@"
done
"$build/bench/borvan_bench" --compare-sizes "$results/$stamp-${counts[0]}.rows" "$results/$stamp-${counts[1]}.rows" \
  --out "$results/$stamp-sizes.txt"
