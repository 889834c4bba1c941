#!/usr/bin/env bash
# The Debian package as an administrator gets it: built by scripts/package.sh (Release, in
# build-package/, reused from one run to the next), then checked from the outside:
#   - every shared library that an installed program needs is provided by a package of Depends;
#   - lintian finds no error and no warning;
#   - systemd-analyze rates the installed unit's exposure at most 2.0;
#   - the installed programs print the package's version, and their --help names the options their
#     manual pages describe, no more and no fewer;
#   - the installed server, run as the unit runs it, makes only the system calls the unit's filter
#     allows, opens only the socket families it allows, and writes only inside its working directory,
#     while it starts, serves a request and the console, takes a backup and stops;
#   - the maintainer scripts, run by dpkg in a scratch copy of this system (maintainer_scripts_test.sh).
# Needs root (dpkg in the scratch system). Prints "N passed, N failed".
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/borvan-package.XXXXXX")
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill -KILL "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok: $*"; }
fail() { failed=$((failed + 1)); echo "FAILED: $*" >&2; }

bash "$root/scripts/package.sh" >"$work/package.log" 2>&1 || { cat "$work/package.log" >&2; exit 1; }
# The lintian, readelf, dpkg-shlibdeps and systemd-analyze the checks use (installed by package.sh).
for tool in lintian readelf dpkg-shlibdeps systemd-analyze strace man; do
  command -v "$tool" >/dev/null || { echo "FAILED: $tool is not installed" >&2; exit 1; }
done
deb=$(ls "$root"/build-package/borvan-server_*.deb)
ddeb=$(ls "$root"/build-package/borvan-server-dbgsym_*.ddeb)
version=$(dpkg-deb -f "$deb" Version)
extracted=$work/root
dpkg-deb -x "$deb" "$extracted"

# --- Depends against what the programs need
depends=" $(dpkg-deb -f "$deb" Depends | sed -e 's/([^)]*)//g' -e 's/[,|]/ /g' | tr -s ' ') "
# The package that provides a library the dynamic linker finds for that name, by any of its paths.
package_of() {
  local path
  path=$(ldconfig -p | awk -v lib="$1" '$1 == lib { print $NF; exit }')
  [ -n "$path" ] || return 1
  for candidate in "$path" "$(readlink -f "$path")" "${path#/usr}" "/usr$path"; do
    dpkg -S "$candidate" 2>/dev/null | sed -n '1s/:.*//p' | grep . && return 0
  done
  return 1
}
depends_ok=true
for program in "$extracted"/usr/bin/*; do
  for lib in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    owner=$(package_of "$lib") || { fail "no package provides $lib, needed by $(basename "$program")"; depends_ok=false; continue; }
    owner=${owner%%:*}
    case "$depends" in
      *" $owner "*) ;;
      *) fail "$(basename "$program") needs $lib of $owner, which Depends does not name ($depends)"; depends_ok=false ;;
    esac
  done
done
$depends_ok && pass "every library the programs need comes from a package of Depends:$depends"

# --- lintian
if lintian --fail-on error,warning "$deb" "$ddeb" >"$work/lintian.txt" 2>&1; then
  pass "lintian: no error, no warning"
else
  fail "lintian: $(grep -E '^[EW]:' "$work/lintian.txt" || cat "$work/lintian.txt")"
fi
for file in usr/share/doc/borvan-server/changelog.gz usr/share/doc/borvan-server/copyright \
            usr/share/man/man1/borvan_server.1.gz usr/share/man/man1/borvan_client.1.gz; do
  [ -s "$extracted/$file" ] || fail "$file is missing"
done
for program in borvan_server borvan_client; do
  file -L "$extracted/usr/bin/$program" | grep -q ', stripped' || fail "$program is not stripped"
done
build_ids=$(dpkg-deb -f "$ddeb" Build-Ids)
for program in borvan_server borvan_client; do
  id=$(readelf -n "$extracted/usr/bin/$program" | sed -n 's/.*Build ID: //p')
  case " $build_ids " in
    *" $id "*) ;;
    *) fail "the debug symbols of $program (build id $id) are not in $(basename "$ddeb")" ;;
  esac
done
zcat "$extracted/usr/share/doc/borvan-server/changelog.gz" | head -1 | grep -qF "borvan-server ($version)" ||
  fail "the changelog's latest entry is not version $version"

# --- the unit's exposure
unit=$extracted/usr/lib/systemd/system/borvan-server.service
exposure=$(systemd-analyze security --offline=true "$unit" 2>&1 | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
if [ -z "$exposure" ]; then
  fail "systemd-analyze gave no exposure level for the unit"
elif awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }'; then
  pass "the unit's exposure level is $exposure (at most 2.0)"
else
  fail "the unit's exposure level is $exposure, above 2.0"
fi

# --- versions, help and manual pages
# Long options named in a text, sorted and without repeats.
long_options() { grep -oE -- '--[a-z][a-z-]*' | sort -u; }
for program in borvan_server borvan_client; do
  binary=$extracted/usr/bin/$program
  out=$("$binary" --version) && [ "$out" = "$program $version" ] && pass "$program --version: $out" ||
    fail "$program --version printed '$out' (status $?), not '$program $version'"
  "$binary" --help >"$work/$program.help" || fail "$program --help exited with status $?"
  zcat "$extracted/usr/share/man/man1/$program.1.gz" >"$work/$program.1"
  page_options=$(sed 's/\\-/-/g' "$work/$program.1" | long_options)
  help_options=$(long_options <"$work/$program.help")
  if [ "$page_options" = "$help_options" ]; then
    pass "the manual page of $program and its --help name the same options: $(echo $help_options)"
  else
    fail "$program: --help names $(echo $help_options); its manual page $(echo $page_options)"
  fi
  grep -qF "borvan-server $version" "$work/$program.1" || fail "the manual page of $program is not of version $version"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$work/$program.1" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man finds faults in the page of $program: $warnings"
done

# --- the server under the unit's restrictions
# The system calls a SystemCallFilter group holds, nested groups expanded.
expand_group() {
  systemd-analyze syscall-filter "$1" | sed -n '2,$p' | sed -e 's/#.*//' -e 's/[[:space:]]//g' | grep . |
    while read -r name; do
      case "$name" in @*) expand_group "$name" ;; *) echo "$name" ;; esac
    done
}
expand_names() {
  for name in "$@"; do
    case "$name" in @*) expand_group "$name" ;; *) echo "$name" ;; esac
  done
}
# The unit's filter lines in order: the first is an allow list; "~" lines take calls away, later
# plain lines give some back.
: >"$work/allowed"
while read -r line; do
  names=${line#SystemCallFilter=}
  case "$names" in
    "~"*) expand_names ${names#\~} | sort -u >"$work/denied"
          grep -vxFf "$work/denied" "$work/allowed" >"$work/allowed.new" || true
          mv "$work/allowed.new" "$work/allowed" ;;
    *) expand_names $names >>"$work/allowed" ;;
  esac
done < <(grep '^SystemCallFilter=' "$unit")
sort -u -o "$work/allowed" "$work/allowed"
[ -s "$work/allowed" ] || fail "the unit filters no system calls"
families=$(sed -n 's/^RestrictAddressFamilies=//p' "$unit")

home=$work/home
mkdir -p "$home"
# The server started under strace in $home (arguments: the trace file, then the server's); strace_pid
# and server_pid name the two processes. Signals go to the server: strace keeps its own.
strace_pid=
start_traced() {
  local trace=$1
  shift
  (cd "$home" && exec strace -f -qq -o "$trace" "$extracted/usr/bin/borvan_server" "$@" >>"$work/server.out" 2>&1 \
     </dev/null) &
  strace_pid=$!
  server_pid=
  for _ in $(seq 100); do
    server_pid=$(pgrep -P "$strace_pid" || true)
    [ -n "$server_pid" ] && return 0
    sleep 0.05
  done
  return 1
}
stop_traced() {
  [ -n "$server_pid" ] && kill -TERM "$server_pid" 2>/dev/null || true
  wait "$strace_pid" 2>/dev/null || true
  server_pid=
}
# A first start makes Data/ from the installed defaults; it stops once the folder is there.
start_traced "$work/strace.txt" --default-data "$extracted/usr/share/borvan/Data" || fail "the server did not start"
for _ in $(seq 200); do [ -f "$home/Data/Parametres.ini" ] && break; sleep 0.1; done
stop_traced
# Its own ports, then the run that serves.
port=$((40000 + RANDOM % 20000))
port_console=$((20000 + RANDOM % 20000))
sed -i -e "s/^GestionServerPort=.*\r\$/GestionServerPort=$port\r/" -e "s/^ConsolePort=.*\r\$/ConsolePort=$port_console\r/" \
  "$home/Data/Parametres.ini"
start_traced "$work/strace-serve.txt" || fail "the server did not start"
client=$extracted/usr/bin/borvan_client
ready=false
for _ in $(seq 100); do
  if [ "$("$client" --port "$port" --timeout-ms 500 test 2>/dev/null)" = ok ]; then ready=true; break; fi
  kill -0 "$server_pid" 2>/dev/null || break
done
if $ready; then
  "$client" --port "$port" NEWFACTURECODE >/dev/null
  (exec 3<>"/dev/tcp/127.0.0.1/$port_console" && printf 'GET /healthz HTTP/1.0\r\nHost: 127.0.0.1:%s\r\n\r\n' "$port_console" >&3 &&
     timeout 5 cat <&3) >"$work/healthz.txt" 2>&1 || true
  head -1 "$work/healthz.txt" | grep -q ' 200 ' && pass "the console answered /healthz" ||
    fail "the console did not answer /healthz: $(cat "$work/healthz.txt")"
  "$client" --port "$port" SAUVEGARDE >/dev/null
  for _ in $(seq 300); do
    state=$("$client" --port "$port" ETATSAUVEGARDE 2>/dev/null || true)
    # Not running, and the last backup has a result.
    echo "$state" | grep -qE '^0;[^;]*;[^;]+;' && break
    sleep 0.1
  done
  case "$state" in 0\;*\;reussie\;*) pass "a backup succeeded under strace: $(ls "$home/Sauvegardes")" ;;
                   *) fail "the backup did not succeed: $state" ;; esac
else
  fail "the server did not answer: $(cat "$work/server.out")"
fi
stop_traced
cat "$work/strace.txt" "$work/strace-serve.txt" >"$work/calls.txt"

# strace pads the process id with blanks to a width of its own.
used=$(sed -nE 's/^[0-9]+ +([a-z0-9_]+)\(.*/\1/p' "$work/calls.txt" | sort -u)
for call in socket bind openat renameat2 epoll_wait; do
  echo "$used" | grep -qx "$call" || case "$call" in
    renameat2) echo "$used" | grep -qxE 'rename|renameat' || fail "the trace shows no rename: it was not read" ;;
    *) fail "the trace shows no $call: it was not read" ;;
  esac
done
refused=$(comm -23 <(echo "$used") "$work/allowed" | grep -vx execve || true)
if [ -z "$refused" ]; then
  pass "every system call the server made is allowed by the unit ($(echo "$used" | wc -l) calls)"
else
  fail "the unit's filter refuses system calls the server makes: $(echo $refused)"
fi
bad_families=$(sed -nE 's/^[0-9]+ +socket\((AF_[A-Z0-9]+).*/\1/p' "$work/calls.txt" | sort -u |
  while read -r family; do case " $families " in *" $family "*) ;; *) echo "$family" ;; esac; done)
[ -z "$bad_families" ] && pass "sockets only of the families $families" ||
  fail "the server opens sockets of families the unit refuses: $(echo $bad_families)"
# Paths written, created, renamed or removed: relative to the working directory or inside it.
outside=$(grep -E '^[0-9]+ +(openat\(.*O_(WRONLY|RDWR|CREAT)|mkdirat?\(|renameat2?\(|rename\(|unlinkat?\(|linkat\(|symlinkat\()' \
            "$work/calls.txt" | grep -oE '"/[^"]*"' | tr -d '"' | grep -v "^$home/" | grep -vxE '/dev/null' | sort -u || true)
[ -z "$outside" ] && pass "the server wrote only inside its working directory" ||
  fail "the server wrote outside its working directory: $(echo $outside)"
# MemoryDenyWriteExecute refuses memory both writable and executable.
writable_code=$(grep -E '^[0-9]+ +(mmap|mprotect|pkey_mprotect)\(.*PROT_WRITE\|PROT_EXEC' "$work/calls.txt" || true)
[ -z "$writable_code" ] && pass "no memory both writable and executable" ||
  fail "the server asks for memory both writable and executable: $writable_code"

# --- maintainer scripts
if bash "$here/maintainer_scripts_test.sh" "$deb" >"$work/maintainer.txt" 2>&1; then
  pass "maintainer scripts: $(tr '\n' ' ' <"$work/maintainer.txt")"
else
  fail "maintainer scripts: $(cat "$work/maintainer.txt")"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
