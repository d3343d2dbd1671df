#!/usr/bin/env bash
# Times turning a 1280x720 clip of several seconds into a looping GIF with a palette chosen for each
# frame, as whole processes: pictamber-cli convert --colors frame against ffmpeg's own pipeline
# (palettegen with one palette a frame, paletteuse without dithering). Reports wall and CPU time,
# peak memory, the file sizes and each GIF's PSNR against the clip as ffmpeg decodes it.
#   bench/video_vs_ffmpeg.sh [BUILD_DIR] [SECONDS]    (a Release build with pictamber-cli)
# Goals: ours at least twice as fast (CPU time), at most 200 MB.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
seconds=${2:-6}
cli="$build/cli/pictamber-cli"
[[ -x "$cli" ]] || { echo "build $cli first (Release)" >&2; exit 1; }

source bench/peers.sh
require_peers ffmpeg time

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Moving colour and detail, as a screen recording or a camera would give: ffmpeg's second test
# pattern at 30 frames a second.
# The list is read whole first: grep -q would leave ffmpeg writing into a closed pipe, and with
# pipefail the test would fail now and then, giving an mpeg4 clip instead.
codec=mpeg4
encoders=$(ffmpeg -hide_banner -encoders 2>/dev/null || true)
grep -q libx264 <<<"$encoders" && codec=libx264
echo "making a ${seconds}-second clip of 1280x720 ($codec) ..." >&2
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=1280x720:rate=30" -t "$seconds" -c:v "$codec" \
  -pix_fmt yuv420p clip.mp4

# The mean PSNR of a GIF's frames against the clip's, paired by their numbers (both have a frame for
# each of the clip's: 30 a second are 33 ms apart, more than the 20 ms below which frames merge).
# Both are written out as pictures first, so that no timestamp decides the pairs.
psnr() {
  rm -rf pairs && mkdir pairs
  ffmpeg -nostdin -v error -i clip.mp4 -vsync 0 pairs/c%04d.png
  ffmpeg -nostdin -v error -i "$1" -vsync 0 pairs/g%04d.png
  ffmpeg -nostdin -v info -framerate 30 -i pairs/c%04d.png -framerate 30 -i pairs/g%04d.png \
    -lavfi "[0:v]format=rgb24[a];[1:v]format=rgb24[b];[a][b]psnr" -f null - 2>&1 |
    sed -n 's/.*PSNR.* average:\([0-9.inf]*\).*/\1/p' | tail -1
}

echo "converting ..." >&2
read -r ours_s ours_cpu ours_mb < <(measure "$cli" convert -o ours.gif --colors frame clip.mp4)
read -r peer_s peer_cpu peer_mb < <(measure ffmpeg -v error -y -i clip.mp4 -lavfi \
  "split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1:dither=none" -loop 0 ffmpeg.gif)

ours_kb=$(( $(stat -c %s ours.gif) / 1024 ))
peer_kb=$(( $(stat -c %s ffmpeg.gif) / 1024 ))
printf '%-26s %8s %8s %8s %9s %8s\n' "" "wall s" "cpu s" "peak MB" "size KB" "PSNR dB"
printf '%-26s %8s %8s %8s %9s %8s\n' "pictamber-cli --colors frame" "$ours_s" "$ours_cpu" "$ours_mb" "$ours_kb" "$(psnr ours.gif)"
printf '%-26s %8s %8s %8s %9s %8s\n' "ffmpeg palettegen (single)" "$peer_s" "$peer_cpu" "$peer_mb" "$peer_kb" "$(psnr ffmpeg.gif)"
awk -v o="$ours_cpu" -v p="$peer_cpu" -v m="$ours_mb" 'BEGIN {
  printf "ffmpeg takes %.2fx our CPU time (goal >= 2); our peak %d MB (goal <= 200)\n", p / o, m }'
