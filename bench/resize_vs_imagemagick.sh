#!/usr/bin/env bash
# Times fitting a 1920x1080 picture into 1280x720 and 640x360 as whole processes: our resize_tool
# against ImageMagick's triangle filter on one thread, both reading and writing BMP.
#   bench/resize_vs_imagemagick.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-10}
tool="$build/bench/resize_tool"
[[ -x "$tool" ]] || { echo "build $tool first (Release)" >&2; exit 1; }

source bench/peers.sh
require_peers magick

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$magick" -size 1920x1080 gradient:'#204080'-'#e0c040' -attenuate 0.4 +noise Gaussian -type TrueColor "BMP3:$work/in.bmp"

# Milliseconds per run of the command, best of three batches of $runs runs.
time_ms() {
  local best=0 batch start end elapsed i
  for batch in 1 2 3; do
    start=$(date +%s%N)
    for ((i = 0; i < runs; i++)); do "$@" >/dev/null; done
    end=$(date +%s%N)
    elapsed=$(((end - start) / runs / 1000))
    if ((best == 0 || elapsed < best)); then best=$elapsed; fi
  done
  printf '%d.%03d' $((best / 1000)) $((best % 1000))
}

export MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1
printf '%-10s %12s %14s %8s\n' size "ours (ms)" "magick (ms)" ratio
for size in 1280x720 640x360; do
  ours=$(time_ms "$tool" "$work/in.bmp" "$work/ours.bmp" "${size%x*}" "${size#*x}")
  theirs=$(time_ms "$magick" "$work/in.bmp" -limit thread 1 -filter Triangle -resize "$size" -type TrueColor "BMP3:$work/magick.bmp")
  ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", b / a }')
  printf '%-10s %12s %14s %7sx\n' "$size" "$ours" "$theirs" "$ratio"
done
