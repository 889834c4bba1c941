#!/usr/bin/env bash
# Installs what is missing, fails when a C++ source is not as clang-format makes it, builds everything
# with AddressSanitizer and UndefinedBehaviorSanitizer, the strict warnings on and every warning an
# error, and runs every test through ctest; then builds the tests that drive the background file writer
# (a second thread) with ThreadSanitizer and runs them again; last, builds the Debian package and checks
# it as an administrator would get it (tests/install/package_test.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/install-browser-deps.sh"
bash "$root/scripts/check-format.sh"
cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBORVAN_SANITIZE=ON -DBORVAN_WERROR=ON \
  -DBORVAN_STRICT_WARNINGS=ON >/dev/null
cmake --build "$root/build-asan"
(cd "$root/build-asan" && ctest --output-on-failure -j 2)

cmake -S "$root" -B "$root/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBORVAN_TSAN=ON -DBORVAN_WERROR=ON -DBORVAN_STRICT_WARNINGS=ON \
  -DBORVAN_BENCH=OFF >/dev/null
cmake --build "$root/build-tsan" --target platform_tests server_tests
# ThreadSanitizer cannot map its shadow memory under every address-space layout: run without
# randomisation where the system allows it.
norandom=()
if setarch "$(uname -m)" -R true 2>/dev/null; then norandom=(setarch "$(uname -m)" -R); fi
cd "$root/build-tsan"
"${norandom[@]}" ctest --output-on-failure -j 2 -R '(FileStoreTest|FileTransactionTest|DispatchTest|ServerFormTest|RequestDurabilityTest|SimilarityTest|GrilleTest|BackupsTest|BackupRotationTest|DataSnapshotTest|RecallServiceTest|IndexCheckpointsTest)\.'

bash "$root/tests/install/package_test.sh"
