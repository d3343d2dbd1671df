#!/usr/bin/env bash
# Times turning 60 photograph-like 1280x720 PNG pictures into one looping GIF in the halftone
# colours, as whole processes: pictamber-cli convert (original size, no watermark) against
# ImageMagick and ffmpeg mapping to the same palette without dithering. Reports wall time, peak
# memory and the peers' times as multiples of ours.
#   bench/convert_vs_peers.sh [BUILD_DIR]    (a Release build with pictamber-cli and halftone_png)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
cli="$build/cli/pictamber-cli"
halftone="$build/bench/halftone_png"
for tool in "$cli" "$halftone"; do
  [[ -x "$tool" ]] || { echo "build $tool first (Release)" >&2; exit 1; }
done

source bench/peers.sh
require_peers magick ffmpeg time

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Smooth colour fields with a fine grain, like photographs: a small plasma enlarged, plus noise.
echo "making 60 pictures of 1280x720 ..." >&2
seq 0 59 | xargs -P "$(nproc)" -I{} bash -c 'printf -v n "%03d" "$1"
  "$0" -seed "$1" -size 320x180 plasma:fractal -blur 0x1 -resize "1280x720!" -attenuate 0.3 +noise Gaussian \
    -depth 8 "f_$n.png"' "$magick" {}
"$halftone" halftone.png
frames=(f_*.png)
((${#frames[@]} == 60)) || { echo "expected 60 pictures, got ${#frames[@]}" >&2; exit 1; }

echo "converting ..." >&2
read -r ours_s ours_cpu ours_mb < <(measure "$cli" convert --colors halftone -o ours.gif "${frames[@]}")
read -r magick_s magick_cpu magick_mb < <(measure "$magick" -delay 100 -loop 0 "${frames[@]}" +dither \
  -remap halftone.png magick.gif)
read -r ffmpeg_s ffmpeg_cpu ffmpeg_mb < <(measure ffmpeg -v error -y -framerate 1 -i f_%03d.png -i halftone.png \
  -lavfi "[0:v][1:v]paletteuse=dither=none" -loop 0 ffmpeg.gif)
read -r decode_s decode_cpu decode_mb < <(measure ffmpeg -v error -framerate 1 -i f_%03d.png -f null -)

size_mb() { awk -v b="$(stat -c %s "$1")" 'BEGIN { printf "%.1f", b / 1048576 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b / a }'; }
row() { printf '%-26s %9s %8s %10s %8s %8s %9s\n' "$@"; }
row program "wall (s)" "cpu (s)" "peak (MB)" "x wall" "x cpu" "GIF (MB)"
row "pictamber-cli convert" "$ours_s" "$ours_cpu" "$ours_mb" 1.0 1.0 "$(size_mb ours.gif)"
row "ImageMagick -remap" "$magick_s" "$magick_cpu" "$magick_mb" "$(ratio "$ours_s" "$magick_s")" \
  "$(ratio "$ours_cpu" "$magick_cpu")" "$(size_mb magick.gif)"
row "ffmpeg paletteuse" "$ffmpeg_s" "$ffmpeg_cpu" "$ffmpeg_mb" "$(ratio "$ours_s" "$ffmpeg_s")" \
  "$(ratio "$ours_cpu" "$ffmpeg_cpu")" "$(size_mb ffmpeg.gif)"
row "(ffmpeg PNG decoding only)" "$decode_s" "$decode_cpu" "$decode_mb" "" "" ""
# Peak memory: at most twice the 87 MB of the run before pictures were loaded ahead.
awk -v m="$(ratio "$ours_s" "$magick_s")" -v f="$(ratio "$ours_s" "$ffmpeg_s")" -v p="$ours_mb" 'BEGIN {
  printf "goals on wall time: >= 25x ImageMagick (%s), >= 4x ffmpeg (%s); peak <= 174 MB (%s)\n",
    (m >= 25 ? "met" : "missed"), (f >= 4 ? "met" : "missed"), (p <= 174 ? "met" : "missed") }'
