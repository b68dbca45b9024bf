#!/usr/bin/env bash
# One whole real-time run of the intro with the sound on, under a virtual X server, and whether it
# kept its pace: no retrace or picture late by more than a frame, none dropped, no audio underrun.
# Tool.
#
# Usage: [BUSY=N] [LOOK=sharp|crt|auto] [WINDOW=WxH] tools/realtime-check.sh [KORVESSA_BINARY]
#        (default: build/korvessa, the window's own look and size)
# Takes about 80 seconds. Not part of CTest: its verdict depends on how busy the machine is.
# BUSY=N runs N busy loops beside the intro for the whole run (N = $(nproc) loads every core), to
# see whether it keeps its pace on a loaded machine; they are ended with the run.
#
# The sound goes to SDL's disk driver, which writes what it would play to a file and paces its
# requests itself: after each buffer it sleeps the buffer's length rounded down to the millisecond
# (21 of 21.33 ms for 1,024 frames; the stats line's audio_buffer says which buffer the run got),
# so with the mix and the write it asks about as often as a sound card would.
# An audio thread scheduled late or a slow mix shows as a longer gap between callbacks, as on a
# card; since its sleep starts only after the mix, a slow mix counts in full, which is stricter
# than a card that plays its queued buffer meanwhile. It never catches up, so a stall is not
# hidden by quick requests after it. The dummy driver would not do: the host plays nothing
# through it, so there would be no callbacks at all.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
binary=$(realpath "${1:-$root/build/korvessa}")
data=$root/data

for needed in xvfb-run /usr/bin/time; do
  command -v "$needed" >/dev/null || { echo "realtime-check: $needed is not installed" >&2; exit 2; }
done
[[ -x $binary ]] || { echo "realtime-check: $binary is not built" >&2; exit 2; }
for n in 1 2 3 4 5 6; do
  [[ -f $data/korvessa.00$n ]] || { echo "realtime-check: $data/korvessa.00$n is missing" >&2; exit 2; }
done

busy=${BUSY:-0}
# The window's look and size; a window larger than the usual virtual screen gets a screen of 2560 x
# 1600 for it. With the crt look the stats line splits the CPU time between the OpenGL driver's
# rasterizer threads (llvmpipe here) and the program's own, and gives the GL's frame time.
options=()
screen=1280x1024
[[ -n ${LOOK:-} ]] && options+=(--look "$LOOK")
if [[ -n ${WINDOW:-} ]]; then
  options+=(--window "$WINDOW")
  screen=2560x1600
fi
[[ $busy =~ ^[0-9]+$ ]] || { echo "realtime-check: BUSY must be a number of loops" >&2; exit 2; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/korvessa-realtime.XXXXXX")
loops=()
# shellcheck disable=SC2317  # called by the EXIT trap, which shellcheck does not follow
finish() {
  for pid in "${loops[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${loops[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

for ((i = 0; i < busy; ++i)); do
  (while :; do :; done) &
  loops+=($!)
done

beside=""
((busy > 0)) && beside=" beside $busy busy loops on $(nproc) cores"
echo "realtime-check: one whole run of $binary (about 80 s)$beside"
# "h" chooses the Sound Blaster at the device menu; the pipe then ends, which the intro does not
# mind once it runs (it only looks for Escape). --close-at-end: the run ends with the credits
# instead of keeping them in the window until a key.
set +e
printf h | (cd "$data" && SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$scratch/sound.raw" \
  KORVESSA_STATS=1 xvfb-run -a -s "-screen 0 ${screen}x24" \
  /usr/bin/time -f "%e %U %S %P" -o "$scratch/time" "$binary" --close-at-end "${options[@]}") \
  >"$scratch/out" 2>"$scratch/err"
code=$?
set -e

stats=$(grep '^korvessa: stats:' "$scratch/err" || true)
read -r elapsed user system percent <"$scratch/time" || true
echo "exit code: $code"
echo "${stats:-no stats line}"
echo "process: ${elapsed:-?} s elapsed, ${user:-?} s user, ${system:-?} s system, CPU ${percent:-?} of one core"
if [[ -f $scratch/sound.raw ]]; then
  bytes=$(stat -c %s "$scratch/sound.raw")
  awk -v b="$bytes" 'BEGIN { printf "sound written: %.2f s at 48 kHz stereo 16-bit\n", b / 192000 }'
fi
grep -v '^korvessa: stats:' "$scratch/err" | sed 's/^/stderr: /' || true

failed=0
if [[ $code -ne 0 ]]; then echo "FAIL: the intro ended with $code, not 0"; failed=1; fi
if [[ -z $stats ]]; then echo "FAIL: no stats line"; exit 1; fi
field() { sed -n "s/.* $1=\([0-9.]*\).*/\1/p" <<<"$stats"; }
# Xvfb has no vertical sync, so the window takes every picture the moment it comes: a dropped one
# (replaced by the next before it was shown) means the display thread fell a frame behind.
for name in frames_late pictures_late pictures_dropped underruns; do
  value=$(field "$name")
  if [[ -z $value ]]; then echo "FAIL: $name missing from the stats line"; failed=1
  elif [[ $value != 0 ]]; then echo "FAIL: $name=$value"; failed=1; fi
done
if [[ $(field audio_callbacks) == 0 ]]; then echo "FAIL: the sound device was never asked for samples"; failed=1; fi
[[ $failed -eq 0 ]] && echo "realtime-check: PASS" || echo "realtime-check: FAIL"
exit $failed
