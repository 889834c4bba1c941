#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer, and
# runs each for BORVAN_FUZZ_SECONDS (default 300) on a copy of its seed corpus (fuzz/corpus/<name>).
# An input that makes a target fail is saved in fuzz/crashes/<name>/, where the test suite replays it:
# fix the fault and commit the input. Arguments name the targets to run (default: all of them).
# Environment: BORVAN_FUZZ_SECONDS, BORVAN_FUZZ_BUILD_DIR (default ./build-fuzz).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
# clang, and the runtime that provides -fsanitize=fuzzer for Debian 12's clang 14.
for p in clang libclang-rt-14-dev; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq clang libclang-rt-14-dev
    break
  fi
done
build=$(realpath -m "${BORVAN_FUZZ_BUILD_DIR:-$root/build-fuzz}")  # absolute: the targets change directory
seconds=${BORVAN_FUZZ_SECONDS:-300}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(transport send_queues client_expiry ini table_file xml_path line_file startup_index)
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBORVAN_FUZZ=ON -DBORVAN_SANITIZE=ON -DBORVAN_TESTS=OFF -DBORVAN_BENCH=OFF >/dev/null
cmake --build "$build" --target "${targets[@]/#/fuzz_}"
status=0
for name in "${targets[@]}"; do
  work="$build/corpus/$name"
  mkdir -p "$work" "$root/fuzz/crashes/$name"
  echo "== fuzz_$name for ${seconds}s"
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=2048 \
    -artifact_prefix="$root/fuzz/crashes/$name/" -print_final_stats=1 "$work" "$root/fuzz/corpus/$name" \
    || status=1
done
exit $status
