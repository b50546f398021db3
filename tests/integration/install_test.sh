#!/usr/bin/env bash
# cmake --install puts the programs and the default registry in place, and a
# second install keeps the administrator's registry. The default registry
# names the directories that the install made and filled, for each prefix.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
fail() { echo "install_test: $*" >&2; exit 1; }

# The value NAME of the installed default registry ("" when missing).
value() { sed -n "s/^\"$1\"=\"\(.*\)\"\r\?$/\1/p" "$dest/etc/vltrprintq/registry.reg"; }

DESTDIR=$dest cmake --install "$build" --prefix /usr >/dev/null
for file in usr/sbin/vlTRPrintQ usr/bin/vlTRReg usr/bin/vlTRsc \
            usr/share/vltrprintq/registry.reg.default etc/vltrprintq/registry.reg \
            usr/share/vltrprintq/images/Settings.bmp var/lib/vltrprintq/vlTRWebServer.ini \
            etc/pam.d/vltrprintq; do
  [[ -e "$dest/$file" ]] || fail "$file was not installed"
done
for dir in var/lib/vltrprintq var/log/vltrprintq; do
  [[ -d "$dest/$dir" ]] || fail "$dir was not created"
done
[[ $(stat -c %a "$dest/etc/vltrprintq/registry.reg") == 600 ]] || fail "registry.reg is not mode 0600"
grep -q '"Home"="/var/lib/vltrprintq"' "$dest/etc/vltrprintq/registry.reg" || fail "default Home missing"
# The unit names the program where this prefix put it.
grep -q '^ExecStart=/usr/sbin/vlTRPrintQ$' "$dest/lib/systemd/system/vlTRPrintQ.service" ||
  fail "the unit is missing or does not start /usr/sbin/vlTRPrintQ"
[[ -f "$dest/usr/share/man/man8/vlTRPrintQ.8.gz" ]] || fail "the manual page was not installed"

grep -q '^Port=8280$' "$dest/var/lib/vltrprintq/vlTRWebServer.ini" || fail "web port missing"
grep -q '^TrelliPrintQ=1$' "$dest/var/lib/vltrprintq/vlTRWebServer.ini" || fail "home page entry missing"

echo '"LogLevel"=dword:00000005' >>"$dest/etc/vltrprintq/registry.reg"
sed -i 's/^Port=8280$/Port=8443/' "$dest/var/lib/vltrprintq/vlTRWebServer.ini"
DESTDIR=$dest cmake --install "$build" --prefix /usr >/dev/null
grep -q 'dword:00000005' "$dest/etc/vltrprintq/registry.reg" || fail "reinstall replaced the registry"
grep -q '^Port=8443$' "$dest/var/lib/vltrprintq/vlTRWebServer.ini" || fail "reinstall replaced the web port"

# Each prefix: PREFIX HOME IMAGES LOG, as GNUInstallDirs places them.
while read -r prefix home images log; do
  rm -rf "${dest:?}"/*
  DESTDIR=$dest cmake --install "$build" --prefix "$prefix" >/dev/null
  [[ $(value Home) == "$home" ]] || fail "$prefix: Home is '$(value Home)', not $home"
  [[ $(value DataDirectory) == "$home/data" ]] || fail "$prefix: DataDirectory is '$(value DataDirectory)'"
  [[ $(value HTMLTargetDirectory) == "$home/html" ]] || fail "$prefix: HTMLTargetDirectory is '$(value HTMLTargetDirectory)'"
  [[ $(value ImagesDirectory) == "$images" ]] || fail "$prefix: ImagesDirectory is '$(value ImagesDirectory)', not $images"
  [[ $(value LogFile) == "$log/VLTR.LOG" ]] || fail "$prefix: LogFile is '$(value LogFile)'"
  # What the registry names is what the install made.
  [[ -f "$dest$images/Settings.bmp" && -f "$dest$images/TrelliMonitor.jpg" ]] ||
    fail "$prefix: no images in $images"
  [[ -d "$dest$home" && -f "$dest$home/vlTRWebServer.ini" ]] || fail "$prefix: $home not made"
  [[ -d "$dest$log" ]] || fail "$prefix: $log not made"
  cmp -s "$dest/etc/vltrprintq/registry.reg" "$dest$(dirname "$images")/registry.reg.default" ||
    fail "$prefix: registry.reg.default differs from the installed registry"
done <<'PREFIXES'
/usr /var/lib/vltrprintq /usr/share/vltrprintq/images /var/log/vltrprintq
/usr/local /usr/local/var/lib/vltrprintq /usr/local/share/vltrprintq/images /usr/local/var/log/vltrprintq
/opt/vltr /var/opt/vltr/lib/vltrprintq /opt/vltr/share/vltrprintq/images /var/opt/vltr/log/vltrprintq
PREFIXES
