#!/usr/bin/env bash
# Installs what is missing, builds the server and the client in Release and makes the Debian package
# build-package/borvan-server_<version>_<arch>.deb (install it with: apt install ./build-package/<file>.deb).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build-package" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBORVAN_TESTS=OFF \
      -DBORVAN_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$root/build-package" --target borvan_server borvan_client_tool
cd "$root/build-package"
cpack -G DEB
ls "$root"/build-package/*.deb
