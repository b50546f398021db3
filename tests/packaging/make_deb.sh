#!/usr/bin/env bash
# Builds the Debian package from this build's programs with cpack into
# PACKAGE_DIR, once for the tests that take it apart or install it.
#   make_deb.sh BUILD_DIR PACKAGE_DIR
set -euo pipefail
build=$1
out=$2
fail() { echo "make_deb: $*" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$out"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log" >&2; fail "cpack failed"; }
debs=("$out"/vltrprintq_*.deb)
[[ ${#debs[@]} -eq 1 && -f "${debs[0]}" ]] || fail "cpack made no single vltrprintq .deb"
echo "make_deb: ${debs[0]}"
