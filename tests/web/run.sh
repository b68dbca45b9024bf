#!/usr/bin/env bash
# The page's tests (make test-web): the native runner's reference outputs, puppeteer-core in the
# web build folder, then node's test runner over the tests in Chromium, Firefox ESR and WebKitGTK
# side by side (KORVESSA_ENGINES=chromium,firefox,webkit picks some). With --figures, the page's
# load, virtual-run and CPU figures in each engine instead (tests/web/figures.mjs), no test.
# Usage: tests/web/run.sh NATIVE_BUILD SITE [--figures]
set -euo pipefail
cd "$(dirname "$0")/../.."
native=$(realpath "$1")
site=$(realpath "$2")
work=$(realpath -m "$site/../test-web")
mkdir -p "$work"

# puppeteer-core as locked, installed again only when the lock changed; it downloads no browser.
if ! cmp -s tests/web/package-lock.json "$work/package-lock.json" || [ ! -d "$work/node_modules" ]; then
  cp tests/web/package.json tests/web/package-lock.json "$work/"
  (cd "$work" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi

# What the native runner makes of the same runs, to compare the page with.
reference="$work/reference"
rm -rf "$reference"
mkdir -p "$reference/text-p"
"$native/korvessa-capture" --dir data --keys p --frame-log "$reference/frames-p.log" \
  --text-frames "$reference/text-p" >/dev/null
# Escape typed after the menu's key: the abort screen's text, exit code 2.
status=0
"$native/korvessa-capture" --dir data --keys $'p\e' >"$reference/console-escape.txt" || status=$?
[ "$status" -eq 2 ] || { echo "the native runner ended Escape with $status, not 2"; exit 1; }
# Without korvessa.003, as the page runs when that file cannot be fetched: its frame log and code.
mkdir -p "$reference/without-003"
cp data/korvessa.00[12456] "$reference/without-003/"
status=0
"$native/korvessa-capture" --dir "$reference/without-003" --keys p \
  --frame-log "$reference/frames-p-without-003.log" >/dev/null 2>&1 || status=$?
echo "$status" >"$reference/exit-p-without-003.txt"
# The sound of a run with the Sound Blaster, to find in what the page plays.
"$native/korvessa-capture" --dir data --keys h --audio "$reference/audio-h.wav" >/dev/null

# The monitor look's test pictures: frames of mode 13h across a whole run as palette pictures of
# the screen memory, and the start of a run (Escape at 2 s) in the crt look at 1080p and 2160p with
# the same frames at the native size, for tests/web/look.test.mjs.
look="$reference/look"
scratch="$work/look-frames"
mkdir -p "$look"
rm -rf "$scratch"
mkdir -p "$scratch"
"$native/korvessa-capture" --dir data --keys p --graphics-only --frames "$scratch" --quiet >/dev/null
for frame in 000200 002600 005400; do cp "$scratch/frame-$frame.png" "$look/run-$frame.png"; done
for size in native 1920x1080 3840x2160; do
  rm -rf "$scratch"
  mkdir -p "$scratch"
  sizing=()
  [ "$size" = native ] || sizing=(--look crt --size "$size")
  status=0
  "$native/korvessa-capture" --dir data --keys p --key-at 2=esc --graphics-only "${sizing[@]}" \
    --frames "$scratch" --quiet >/dev/null || status=$?
  [ "$status" -eq 2 ] || { echo "the native runner ended the look's run with $status, not 2"; exit 1; }
  cp "$scratch/frame-000100.png" "$look/start-$size.png"
done
rm -rf "$scratch"

export KORVESSA_SITE="$site" KORVESSA_REFERENCE="$reference" KORVESSA_NODE_MODULES="$work/node_modules"
if [ "${3:-}" = --figures ]; then
  exec node tests/web/figures.mjs
fi
node --test --test-concurrency=1 tests/web/*.test.mjs
