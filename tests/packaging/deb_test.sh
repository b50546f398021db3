#!/usr/bin/env bash
# The Debian package, built by make_deb.sh from this build's programs: its
# files and modes, then its maintainer scripts run against a scratch root
# (DPKG_ROOT, as dpkg --root sets it) through install, upgrade, removal and
# purge. The administrator's registry is made once, kept by an upgrade and a
# removal, and goes only with purge.
#   deb_test.sh BUILD_DIR SOURCE_DIR PACKAGE_DIR
set -euo pipefail
build=$1
source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "deb_test: $*" >&2; exit 1; }

debs=("$3"/vltrprintq_*.deb)
[[ ${#debs[@]} -eq 1 && -f "${debs[0]}" ]] || fail "no single vltrprintq .deb in $3"
deb=${debs[0]}

# --- the package itself ---
listing=$(dpkg-deb -c "$deb")
# entry MODE OWNER PATH: the listing has PATH with that mode and owner.
entry() {
  grep -qE "^$1 $2 .* \./$3( -> .*)?\$" <<<"$listing" || fail "no $3 with $1 $2 in the package"
}
entry -rwxr-xr-x root/root usr/sbin/vlTRPrintQ
for tool in "$build"/tools/vlTR*; do
  [[ -x "$tool" && -f "$tool" ]] && entry -rwxr-xr-x root/root "usr/bin/$(basename "$tool")"
done
if [[ -x "$build/configutil/vlTRPrintQCfg" ]]; then
  entry -rwxr-xr-x root/root usr/bin/vlTRPrintQCfg
fi
entry -rw-r--r-- root/root lib/systemd/system/vlTRPrintQ.service
entry -rw-r--r-- root/root usr/share/vltrprintq/registry.reg.default
entry -rw-r--r-- root/root usr/share/vltrprintq/vlTRWebServer.ini.default
entry -rw-r--r-- root/root usr/share/vltrprintq/images/Settings.bmp
entry -rw-r--r-- root/root usr/share/doc/vltrprintq/copyright
entry -rw-r--r-- root/root usr/share/doc/vltrprintq/changelog.Debian.gz
for page in "$source_dir"/packaging/man/*; do
  name=$(basename "$page")
  entry -rw-r--r-- root/root "usr/share/man/man${name##*.}/$name.gz"
done
# Nothing in it is writable by group or others, whatever the build's umask.
if grep -E '^.....w|^........w' <<<"$listing"; then
  fail "the package holds group- or world-writable entries"
fi
# The administrator's files are made by postinst, never shipped; the one file
# in /etc is the PAM service, a conffile dpkg keeps when the administrator
# changed it.
shipped=$(grep -E ' \./(etc|var)/' <<<"$listing" | grep -vE ' \./etc/(pam\.d/(vltrprintq)?)?$' || true)
if [[ -n "$shipped" ]]; then
  fail "the package ships files in /etc or /var: $shipped"
fi
entry -rw-r--r-- root/root etc/pam.d/vltrprintq
if [[ "$(dpkg-deb -I "$deb" conffiles)" != "/etc/pam.d/vltrprintq" ]]; then
  fail "the PAM service file is not the package's one conffile"
fi

depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libsystemd0 libcups2; do
  grep -q "$library" <<<"$depends" || fail "Depends lacks $library (dpkg-shlibdeps): $depends"
done
# libssl is opened at run time (SMTP over TLS): named by hand, not found by dpkg-shlibdeps.
grep -qE '(^|, )libssl3( |,|$)' <<<"$depends" || fail "Depends lacks libssl3: $depends"

mkdir "$work/control"
dpkg-deb -e "$deb" "$work/control"
for script in postinst prerm postrm; do
  [[ $(stat -c %a "$work/control/$script") == 755 ]] || fail "$script is not mode 0755"
done

# --- installed into a scratch root ---
root=$work/root
mkdir "$root"
export DPKG_ROOT=$root
# run SCRIPT ARGS...: a maintainer script with the environment dpkg gives
# it; it must succeed.
run() {
  DPKG_MAINTSCRIPT_PACKAGE=vltrprintq DPKG_MAINTSCRIPT_NAME=$1 \
    DPKG_MAINTSCRIPT_ARCH=$(dpkg-deb -f "$deb" Architecture) \
    sh -e "$work/control/$1" "${@:2}" || fail "$1 $* failed"
}
# mode PATH: the octal mode of PATH below the root.
mode() { stat -c %a "$root/$1"; }

dpkg-deb -x "$deb" "$root"
run postinst configure
registry=etc/vltrprintq/registry.reg
[[ -f "$root/$registry" ]] || fail "postinst made no $registry"
[[ $(mode "$registry") == 600 ]] || fail "$registry is mode $(mode "$registry"), not 0600"
cmp -s "$root/$registry" "$root/usr/share/vltrprintq/registry.reg.default" ||
  fail "$registry is not the packaged default"
[[ -f "$root/var/lib/vltrprintq/vlTRWebServer.ini" ]] || fail "no vlTRWebServer.ini in the home"
for dir in var/lib/vltrprintq var/log/vltrprintq; do
  [[ -d "$root/$dir" ]] || fail "postinst did not create $dir"
done
[[ $(mode var/log/vltrprintq) == 750 ]] || fail "the log directory is not 0750"
wants=etc/systemd/system/multi-user.target.wants/vlTRPrintQ.service
[[ -L "$root/$wants" ]] || fail "the unit was not enabled ($wants)"
grep -q '^ExecStart=/usr/sbin/vlTRPrintQ$' "$root/lib/systemd/system/vlTRPrintQ.service" ||
  fail "the unit does not start /usr/sbin/vlTRPrintQ"

# An administrator's changes, then an upgrade: the old prerm, the new files, postinst.
echo '"LogLevel"=dword:00000005' >>"$root/$registry"
cp -p "$root/$registry" "$work/changed.reg"
sed -i 's/^Port=8280$/Port=8443/' "$root/var/lib/vltrprintq/vlTRWebServer.ini"
run prerm upgrade 4.2-1
dpkg-deb -x "$deb" "$root"
run postinst configure 4.2-1
cmp -s "$root/$registry" "$work/changed.reg" || fail "the upgrade replaced the registry"
[[ $(mode "$registry") == 600 ]] || fail "the upgrade changed the registry's mode"
grep -q '^Port=8443$' "$root/var/lib/vltrprintq/vlTRWebServer.ini" ||
  fail "the upgrade replaced the web port"

# A registry the administrator removed on purpose is made again (it is required).
mv "$root/$registry" "$work/moved.reg"
run postinst configure 4.2-1
[[ -f "$root/$registry" && $(mode "$registry") == 600 ]] || fail "a missing registry was not made"
mv "$work/moved.reg" "$root/$registry"

# Removal keeps the configuration and the state.
echo state >"$root/var/lib/vltrprintq/state.reg"
run prerm remove
run postrm remove
cmp -s "$root/$registry" "$work/changed.reg" || fail "removal touched the registry"
[[ -f "$root/var/lib/vltrprintq/state.reg" ]] || fail "removal deleted the state"

# Purge removes them, and the unit's enablement.
run postrm purge
for gone in "$registry" var/lib/vltrprintq var/log/vltrprintq etc/vltrprintq "$wants" \
  etc/systemd/system/vlTRPrintQ.service; do
  [[ ! -e "$root/$gone" && ! -L "$root/$gone" ]] || fail "purge left $gone"
done
echo "deb_test: the package installs, upgrades, removes and purges as it should"
