#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# every warning an error, and runs every test through ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/install-browser-deps.sh"
cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBORVAN_SANITIZE=ON -DBORVAN_WERROR=ON >/dev/null
cmake --build "$root/build-asan"
cd "$root/build-asan"
ctest --output-on-failure -j 2
