#!/usr/bin/env bash
# Installs what is missing, builds the server and the client in Release and makes the Debian package
# build-package/borvan-server_<version>_<arch>.deb (install it with: apt install ./build-package/<file>.deb).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
# Debian's compiler and linker flags, with every hardening switch (stack protector, fortified functions,
# read-only relocations bound at start) and debug symbols, which go to the -dbgsym package; the
# optimisation stays the Release one.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
cmake -S "$root" -B "$root/build-package" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBORVAN_TESTS=OFF -DBORVAN_BENCH=OFF \
      -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$root/build-package" --target borvan_server borvan_client_tool borvan_compressed_docs
cd "$root/build-package"
rm -f ./*.deb ./*.ddeb
cpack -G DEB

# CPack's debug-symbols package lists its files by their paths on the build machine in its md5sums and
# has no documentation: rebuilt with relative paths and, as Debian's dbgsym packages have, its
# documentation folder a link to the main package's.
ddeb=$(ls ./*.ddeb)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -R "$ddeb" "$work/root"
(cd "$work/root" && find usr -type f -print0 | sort -z | xargs -0 md5sum >DEBIAN/md5sums)
mkdir -p "$work/root/usr/share/doc"
ln -s borvan-server "$work/root/usr/share/doc/borvan-server-dbgsym"
dpkg-deb --root-owner-group -Zxz -b "$work/root" "$ddeb" >/dev/null
ls "$root"/build-package/*.deb "$root"/build-package/*.ddeb
