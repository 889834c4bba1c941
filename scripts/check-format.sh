#!/usr/bin/env bash
# Fails, naming the files, when a C++ source of the project differs from what clang-format makes of it
# (the style is the root's .clang-format).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
unformatted=()
for f in "${sources[@]}"; do
  clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
done
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "clang-format would change ${#unformatted[@]} file(s) (run clang-format -i on them):"
  printf '  %s\n' "${unformatted[@]}"
  exit 1
fi
echo "formatting: ${#sources[@]} sources as clang-format makes them"
