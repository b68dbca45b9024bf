#!/bin/sh
# Sharpness of the sharing video: a whole run captured to .mp4 at a size and, as the reference, to
# a lossless .mkv (H.264 in RGB, within the memory bound up to 2160p) at the same size; each
# decoded frame of the .mp4 against the same frame of the reference (paired by number, since the
# two containers keep time differently), the mean of the per-frame PSNR over the run (an identical
# frame counted as 100 dB) and the worst frame.
# Benchmarks (outside CTest): at 2160p the lossless run alone takes two minutes.
#
# Usage: bench/sharing_psnr.sh CAPTURE DATA_DIR [SIZE [KEYS]]
#   CAPTURE   the korvessa-capture program (e.g. build/korvessa-capture)
#   DATA_DIR  the folder with korvessa.001 to korvessa.006
#   SIZE      a --size (default 1080p); KEYS the --keys (default h)
# Needs ffmpeg. Prints one line: size, frames, mean PSNR, worst frame's PSNR and its number.
set -eu

if [ $# -lt 2 ]; then
  sed -n '9,13p' "$0" >&2
  exit 64
fi
capture=$1
data=$2
size=${3:-1080p}
keys=${4:-h}

work=$(mktemp -d "${TMPDIR:-/tmp}/korvessa-psnr.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

"$capture" --quiet --dir "$data" --keys "$keys" --size "$size" "$work/share.mp4" >/dev/null
"$capture" --quiet --dir "$data" --keys "$keys" --size "$size" "$work/lossless.mkv" >/dev/null

# Both sides in planar RGB: the .mp4's BT.601 limited-range 4:2:0 converted as it is tagged, the
# reference as it is (its gbrp is the pictures' RGB).
ffmpeg -nostdin -v error -i "$work/share.mp4" -i "$work/lossless.mkv" -filter_complex \
  "[0:v]settb=AVTB,setpts=N/TB,scale=in_color_matrix=bt601:in_range=tv:flags=accurate_rnd+full_chroma_int,format=gbrp[shared];[1:v]settb=AVTB,setpts=N/TB,format=gbrp[reference];[shared][reference]psnr=stats_file=$work/psnr.log[compared]" -map "[compared]" \
  -f null -

# Lines of "n:1 mse_avg:... psnr_avg:47.3 ..."; psnr_avg is "inf" for an identical frame.
awk -v size="$size" '
  {
    n = ""; p = "";
    for (i = 1; i <= NF; ++i) {
      split($i, kv, ":");
      if (kv[1] == "n") n = kv[2];
      if (kv[1] == "psnr_avg") p = kv[2];
    }
    if (p == "inf" || p + 0 > 100) p = 100;
    p += 0; sum += p; ++frames;
    if (frames == 1 || p < worst) { worst = p; worstFrame = n }
  }
  END {
    if (frames == 0) { print "no frames compared" > "/dev/stderr"; exit 1 }
    printf "%s: %d frames, mean PSNR %.2f dB, worst %.2f dB (frame %s)\n",
           size, frames, sum / frames, worst, worstFrame
  }' "$work/psnr.log"
