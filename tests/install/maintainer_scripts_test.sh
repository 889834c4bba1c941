#!/usr/bin/env bash
# The package's maintainer scripts run by dpkg, with Debian's own systemd helpers, in a scratch copy of
# this system (an overlay of / in a mount namespace of its own, entered with chroot: nothing the test
# installs or removes reaches the real system). systemd itself is played by a stand-in systemctl that
# records what it is asked and answers is-enabled from the unit's links. The course of a package's
# life: first installation, a reinstallation, an upgrade, an upgrade of a unit the administrator
# disabled, a removal, a purge.
# Usage: maintainer_scripts_test.sh PACKAGE.deb   (as root)
set -euo pipefail
deb=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)

if [ "${BORVAN_INSIDE_SCRATCH_SYSTEM:-}" != 1 ]; then
  [ "$(id -u)" = 0 ] || { echo "needs root (dpkg in a scratch system)" >&2; exit 1; }
  work=$(mktemp -d "${TMPDIR:-/tmp}/borvan-maintainer.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  mkdir "$work/upper" "$work/overlay-work" "$work/merged"
  # The same package one version later, for the upgrade.
  dpkg-deb -R "$deb" "$work/next"
  sed -i 's/^Version: \(.*\)$/Version: \1+1/' "$work/next/DEBIAN/control"
  dpkg-deb --root-owner-group -b "$work/next" "$work/next.deb" >/dev/null
  cp "$deb" "$work/this.deb"
  BORVAN_INSIDE_SCRATCH_SYSTEM=1 unshare --mount --propagation private bash -c '
    set -euo pipefail
    work=$1
    mount -t overlay overlay -o "lowerdir=/,upperdir=$work/upper,workdir=$work/overlay-work" "$work/merged"
    for folder in proc dev; do mount --rbind "/$folder" "$work/merged/$folder"; done
    mount -t tmpfs tmpfs "$work/merged/run"
    mount -t tmpfs tmpfs "$work/merged/tmp"
    cp "$work/this.deb" "$work/next.deb" "$2" "$work/merged/tmp/"
    exec chroot "$work/merged" bash "/tmp/$(basename "$2")" /tmp/this.deb /tmp/next.deb
  ' scratch "$work" "$here/maintainer_scripts_test.sh"
  exit $?
fi

# --- inside the scratch system
this=$1
next=$2
unit=borvan-server.service
link=/etc/systemd/system/multi-user.target.wants/$unit
calls=/tmp/systemctl-calls
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# As if systemd ran this system: the helpers then start, restart and stop the unit.
mkdir -p /run/systemd/system
rm -f /usr/sbin/policy-rc.d
# The links (enable, preset, mask) are the real systemctl's work on the files; what would reach a
# running systemd is recorded, and is-enabled answered from the link.
mv /usr/bin/systemctl /usr/bin/systemctl.real
cat >/usr/bin/systemctl <<'EOF'
#!/bin/sh
echo "$*" >>/tmp/systemctl-calls
case " $* " in
  *" is-enabled "*) if [ -L /etc/systemd/system/multi-user.target.wants/borvan-server.service ]; then echo enabled; exit 0; fi
                    echo disabled; exit 1 ;;
  *" is-active "*) exit 3 ;;
  *" start "* | *" stop "* | *" restart "* | *" try-restart "* | *" reload "* | *" daemon-reload "*) exit 0 ;;
esac
exec /usr/bin/systemctl.real "$@"
EOF
chmod 755 /usr/bin/systemctl
# Left by an earlier run of the same package on this system, if any.
rm -rf /var/lib/borvan /etc/systemd/system/multi-user.target.wants/$unit /var/lib/systemd/deb-systemd-helper-enabled
sed -i '/^borvan:/d' /etc/passwd /etc/group /etc/shadow /etc/gshadow 2>/dev/null || true

asked() { grep -qE -- "$1" "$calls" 2>/dev/null; }

: >"$calls"
dpkg -i "$this" >/tmp/dpkg.out 2>&1 || fail "the first installation failed: $(cat /tmp/dpkg.out)"
getent passwd borvan >/dev/null || fail "the user borvan was not created"
[ -L "$link" ] || fail "the first installation did not enable the unit: $(cat /tmp/dpkg.out; ls -la /etc/systemd/system/ /etc/systemd/system/multi-user.target.wants)"
asked "(^| )start $unit" || fail "the first installation did not start the service: $(cat "$calls")"
echo "installed: user, enabled, started;"

: >"$calls"
dpkg -i "$this" >/tmp/dpkg.out 2>&1 || fail "a reinstallation failed: $(cat /tmp/dpkg.out)"
[ -L "$link" ] || fail "a reinstallation lost the unit's link"
asked "(^| )restart $unit" || fail "a reinstallation did not restart the service: $(cat "$calls")"

# The service's first start made its data folder, kept apart from the package.
mkdir -p /var/lib/borvan/Data
printf '[general]\r\nGestionServerPort=9000\r\n[sauvegarde]\r\nBackupFolder=/srv/sauvegardes\r\n' \
  >/var/lib/borvan/Data/Parametres.ini

: >"$calls"
dpkg -i "$next" >/tmp/dpkg.out 2>&1 || fail "the upgrade failed: $(cat /tmp/dpkg.out)"
asked "(^| )restart $unit" || fail "the upgrade did not restart the service: $(cat "$calls")"
asked "(^| )stop $unit" && fail "the upgrade stopped the service instead of restarting it: $(cat "$calls")"
[ -L "$link" ] || fail "the upgrade lost the unit's link"
echo "upgraded: restarted;"

# The administrator disables the service: an upgrade leaves it so.
systemctl.real --root=/ --quiet disable "$unit"
[ ! -L "$link" ] || fail "the stand-in could not disable the unit"
dpkg -i "$next" >/tmp/dpkg.out 2>&1 || fail "the reinstallation of the upgrade failed: $(cat /tmp/dpkg.out)"
[ ! -L "$link" ] || fail "an upgrade enabled the unit the administrator had disabled"
echo "disabled by the administrator: left disabled;"

: >"$calls"
dpkg -r borvan-server >/tmp/dpkg.out 2>&1 || fail "the removal failed: $(cat /tmp/dpkg.out)"
asked "(^| )stop $unit" || fail "the removal did not stop the service: $(cat "$calls")"
[ ! -e /usr/bin/borvan_server ] || fail "the removal left the program"
[ -d /var/lib/borvan/Data ] || fail "the removal took the data folder"
echo "removed: stopped;"

dpkg -P borvan-server >/tmp/dpkg.out 2>&1 || fail "the purge failed: $(cat /tmp/dpkg.out)"
[ ! -e "$link" ] && [ ! -L "$link" ] || fail "the purge left the link $link"
[ ! -L /etc/systemd/system/$unit ] || fail "the purge left the unit masked"
grep -qF "the data folder /var/lib/borvan/Data and the backups in /srv/sauvegardes are kept" /tmp/dpkg.out ||
  fail "the purge did not say what it kept, and where: $(cat /tmp/dpkg.out)"
[ -f /var/lib/borvan/Data/Parametres.ini ] || fail "the purge took the data folder"
echo "purged: links removed, data kept and said so"
