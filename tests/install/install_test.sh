#!/usr/bin/env bash
# cmake --install of a build into a scratch prefix: the files an installation needs are in their
# places, and the installed server, started as the service starts it in an empty folder, makes its data
# folder from the installed defaults and serves it.
# Usage: install_test.sh CMAKE_COMMAND BUILD_FOLDER
set -euo pipefail
cmake_command=$1
build=$2
prefix=$(mktemp -d "${TMPDIR:-/tmp}/borvan-install.XXXXXX")
server_pid=

stop_server() {
  if [ -n "$server_pid" ]; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
  fi
}
trap 'stop_server; rm -rf "$prefix"' EXIT

fail() {
  echo "FAILED: $*" >&2
  [ -f "$prefix/server.out" ] && sed 's/^/  server: /' "$prefix/server.out" >&2
  exit 1
}

"$cmake_command" --install "$build" --prefix "$prefix" >/dev/null

for file in bin/borvan_server bin/borvan_client; do
  [ -x "$prefix/$file" ] || fail "$file is not installed as a program"
done
defaults=$prefix/share/borvan/Data
for file in Factures.xml Devis.xml Avoirs.xml Parametres.ini Pays.db PaysFCFA.db Psychotropes.db Stupefiants.db; do
  [ -s "$defaults/$file" ] || fail "share/borvan/Data/$file is missing or empty"
done
for folder in Factures Devis Avoirs BonsDeLivraison Poubelle; do
  [ -d "$defaults/$folder" ] || fail "share/borvan/Data/$folder/ is missing"
done
unit=$prefix/lib/systemd/system/borvan-server.service
[ -f "$unit" ] || fail "lib/systemd/system/borvan-server.service is missing"
grep -q '^Type=notify$' "$unit" || fail "the unit is not Type=notify"
grep -qxF "ExecStart=$prefix/bin/borvan_server --default-data $prefix/share/borvan/Data" "$unit" ||
  fail "the unit does not start the installed server on the installed default data folder"
grep -q '^u borvan ' "$prefix/lib/sysusers.d/borvan.conf" || fail "lib/sysusers.d/borvan.conf does not declare the user"

# Waits up to $1 seconds for the condition $2...; false when the server exited first or time ran out.
wait_for() {
  local seconds=$1
  shift
  for _ in $(seq $((seconds * 10))); do
    "$@" && return 0
    kill -0 "$server_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

start_server() {
  : >"$prefix/server.out"
  (cd "$prefix/home" && exec "$prefix/bin/borvan_server" --default-data "$defaults" >"$prefix/server.out" 2>&1 </dev/null) &
  server_pid=$!
}

# First start in an empty folder: ./Data is made from the defaults (the installed port may be taken on
# this machine: the server is stopped as soon as the folder is there).
mkdir "$prefix/home"
start_server
wait_for 20 test -f "$prefix/home/Data/Parametres.ini" || fail "the first start did not create Data/"
stop_server
for file in Factures.xml Devis.xml Avoirs.xml Parametres.ini Pays.db PaysFCFA.db Psychotropes.db Stupefiants.db; do
  cmp -s "$defaults/$file" "$prefix/home/Data/$file" || fail "Data/$file is not the default one"
done
for folder in Factures Devis Avoirs BonsDeLivraison Poubelle; do
  [ -d "$prefix/home/Data/$folder" ] || fail "Data/$folder/ was not created"
done

# The folder made serves, on a port of its own (a few tries: a port picked at random may be taken).
for _ in 1 2 3 4 5; do
  port=$((20000 + RANDOM % 40000))
  sed -i "s/^GestionServerPort=.*\r\$/GestionServerPort=$port\r/" "$prefix/home/Data/Parametres.ini"
  start_server
  if wait_for 20 grep -q 'Server en ecoute' "$prefix/server.out"; then
    reply=$("$prefix/bin/borvan_client" --port "$port" --timeout-ms 10000 test) || fail "no reply to test"
    [ "$reply" = ok ] || fail "test answered '$reply'"
    stop_server
    exit 0
  fi
  stop_server
done
fail "the server never listened"
