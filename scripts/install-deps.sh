#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages the project needs to build, test and benchmark, and to
# build and check its Debian package.
# Does nothing when they are all present already.
set -euo pipefail
packages=(g++ cmake ninja-build pkg-config ccache libasio-dev libpugixml-dev libpcre2-dev libcli11-dev
          libarchive-dev libgtest-dev libgmock-dev libbenchmark-dev strace libtsan2 librestinio-dev nlohmann-json3-dev
          libssl-dev zlib1g-dev zstd clang-format)
# Building the Debian package and checking it (dpkg-shlibdeps, lintian, systemd-analyze, deb-systemd-helper).
packages+=(dpkg-dev file binutils lintian man-db systemd init-system-helpers procps)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
fi
