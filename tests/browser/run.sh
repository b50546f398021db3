#!/usr/bin/env bash
# Runs pages.mjs with playwright-core installed from npm into the build
# directory (never committed), against the Debian chromium.
#   run.sh BUILD_DIR BASE_URL PASSWORD SCREENSHOT_DIR
# Exit 77: chromium, node or playwright-core cannot be had (the test skips).
set -euo pipefail
build=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
modules=$build/browser
[[ -x /usr/bin/chromium ]] && command -v node >/dev/null || exit 77
if [[ ! -d $modules/node_modules/playwright-core ]]; then
  mkdir -p "$modules"
  (cd "$modules" && npm install --no-audit --no-fund --silent playwright-core@1 >&2) || exit 77
fi
mkdir -p "$3"
cp "$here/pages.mjs" "$modules/pages.mjs"
exec node "$modules/pages.mjs" "$@"
