#!/usr/bin/env bash
# Fails when a source folder includes a header from, or links a library of, a
# folder above it. The order, lowest first, is the one the README's layout
# section explains; folders of one rank are peers and do not include each other.
#   check_layering.sh SOURCE_ROOT
set -euo pipefail
root=${1:?usage: check_layering.sh SOURCE_ROOT}

declare -A rank=(
  [foundation]=0 [config_stores]=1 [settings]=2 [system]=3 [spooler]=4 [service_manager]=4
  [network]=5 [runtime]=6 [placemarkers]=7 [alerting]=8 [console]=9 [monitor]=10 [alertengine]=10
  [web]=11 [service]=12 [tools]=12 [configutil]=12
)

failures=0
fail() {
  echo "layering: $*" >&2
  failures=$((failures + 1))
}

for folder in "${!rank[@]}"; do
  [ -d "$root/$folder" ] || continue
  # Includes: every quoted include that names a ranked folder.
  while IFS=: read -r file line text; do
    target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^/"]+)\/.*/\1/' <<<"$text")
    [ -n "${rank[$target]+set}" ] || continue
    [ "$target" = "$folder" ] && continue
    if [ "${rank[$target]}" -ge "${rank[$folder]}" ]; then
      fail "${file#"$root"/}:$line includes $target/, which is not below $folder/"
    fi
  done < <(grep -rnE --include='*.cpp' --include='*.h' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^/"]+/' "$root/$folder" || true)

  # Libraries: the DEPS of vltr_library and the names given to target_link_libraries.
  if [ -f "$root/$folder/CMakeLists.txt" ]; then
    for library in $(grep -oE '\bvltr_[a-z_]+\b' "$root/$folder/CMakeLists.txt" | sort -u); do
      target=${library#vltr_}
      [ -n "${rank[$target]+set}" ] || continue
      [ "$target" = "$folder" ] && continue
      if [ "${rank[$target]}" -ge "${rank[$folder]}" ]; then
        fail "$folder/CMakeLists.txt links $library, which is not below $folder/"
      fi
    done
  fi
done

if [ "$failures" -gt 0 ]; then
  echo "layering: $failures violation(s)" >&2
  exit 1
fi
echo "layering: every folder includes and links only folders below it"
