#!/usr/bin/env bash
# Installs what the browser tests of the operator console need: Debian's chromium, Node.js with npm,
# and playwright-core at the version of tests/browser/package-lock.json (it downloads no browser).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
missing=()
command -v chromium >/dev/null || missing+=(chromium)
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
fi
cd "$root/tests/browser"
want=$(node -p "require('./package-lock.json').packages['node_modules/playwright-core'].version")
have=$(node -p "require('./node_modules/playwright-core/package.json').version" 2>/dev/null || true)
if [ "$want" != "$have" ]; then
  npm ci --no-audit --no-fund --silent
fi
