#!/usr/bin/env bash
# Installs what is missing, builds the server, creates the data folder when absent and runs
# the server in the foreground. The folder is $BORVAN_HOME (default ./server-home); it holds Data/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBORVAN_TESTS=OFF >/dev/null
cmake --build "$root/build-release" --target borvan_server borvan_client_tool
home=${BORVAN_HOME:-$root/server-home}
mkdir -p "$home"
cd "$home"
# The server makes ./Data from the shipped defaults when it is absent (whole or not at all).
exec "$root/build-release/borvan_server" --default-data "$root/data/default/Data"
