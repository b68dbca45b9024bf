#!/usr/bin/env bash
# The committed icons are what make_icon writes, byte for byte, at each size. Tests.
# Usage: icons.sh MAKE_ICON SOURCE_DIR
set -uo pipefail
make_icon=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
for size in 64 128 256 512; do
  committed="$source/packaging/icons/korvessa-$size.png"
  if ! "$make_icon" "$source/data" "$size" "$work/korvessa-$size.png"; then
    echo "FAIL: make_icon $size"
    failures=$((failures + 1))
  elif ! cmp -s "$work/korvessa-$size.png" "$committed"; then
    echo "FAIL: $committed differs from what make_icon writes: run" \
      "build/make_icon data $size packaging/icons/korvessa-$size.png"
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo "icons: all four are make_icon's"
