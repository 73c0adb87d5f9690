#!/bin/sh
# Regenerates the built-in head-response table from the measured set that
# Debian's libmysofa1 installs and compares it with the checked-in one.
# Skipped (77) where that set or mysofa2json is not installed.
set -eu
repo="$1"
sofa=/usr/share/libmysofa/MIT_KEMAR_normal_pinna.sofa
if [ ! -f "$sofa" ] || ! command -v mysofa2json >/dev/null 2>&1; then
  echo "skipped: $sofa or mysofa2json missing"
  exit 77
fi
made="$(mktemp)"
trap 'rm -f "$made"' EXIT
python3 "$repo/scripts/gen-hrir-set" "$sofa" > "$made"
if ! cmp -s "$made" "$repo/src/engine/effects/dsp/HrirSetData.cpp"; then
  diff "$made" "$repo/src/engine/effects/dsp/HrirSetData.cpp" | head -20
  echo "the checked-in head-response table differs from what scripts/gen-hrir-set makes"
  exit 1
fi
echo "head-response table matches"
