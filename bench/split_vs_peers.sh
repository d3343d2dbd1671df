#!/usr/bin/env bash
# Times splitting a 60-frame 1280x720 GIF into PNG and into BMP pictures as whole processes:
# `pictamber-cli split` against ImageMagick (`convert IN.gif +adjoin OUT_%03d.png`) and ffmpeg
# (`ffmpeg -i IN.gif -fps_mode passthrough OUT_%03d.png`), every tool with its default threads,
# and compares the times and the PNG files' total size with the goals. Two GIFs: a synthetic one
# (a grainy scene in the halftone colours, from bench/make_gif) and a photographic one (a pan
# across a photograph, each frame in its own optimised colours, made by pictamber-cli convert).
#   bench/split_vs_peers.sh [BUILD_DIR] [RUNS] [NOISE]
# BUILD_DIR is a Release build (default build); RUNS the runs per tool, the best one counting
# (default 3); NOISE the grain of the synthetic scene (default 6; 0 gives flat colours).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-3}
noise=${3:-6}
cli="$build/cli/pictamber-cli"
make_gif="$build/bench/make_gif"
for tool in "$cli" "$make_gif"; do
  [[ -x "$tool" ]] || { echo "build $tool first (Release)" >&2; exit 1; }
done

source bench/peers.sh
require_peers magick ffmpeg photos

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$make_gif" "$work/synthetic.gif" 60 1280 720 "$noise"
# A 16:9 window that shrinks from 2560 to 1600 pixels wide while it moves across the photograph.
mkdir "$work/pan"
pan_args=()
for ((i = 0; i < 60; i++)); do
  read -r w h x y < <(awk -v i="$i" 'BEGIN { t = i / 59; w = 2560 - 960 * t; h = w * 9 / 16
    printf "%d %d %d %d\n", w, h, 100 + 500 * t, (2448 - h) * (0.2 + 0.5 * t) }')
  printf -v name '%s/pan/f_%03d.png' "$work" "$i"
  pan_args+=('(' -clone 0 -crop "${w}x$h+$x+$y" +repage -resize '1280x720!' -write "$name" +delete ')')
done
"$magick" "$photos_dir/picosdeeuropa_by_Aitzol_Berasategi.jpg" -strip -depth 8 "${pan_args[@]}" null:
"$cli" convert -o "$work/photo.gif" --delay 100 --colors frame --no-optimize "$work"/pan/f_*.png >/dev/null
rm -rf "$work/pan"
# Other work on the machine stretches wall times unevenly; the load shows how far to trust them.
printf 'load average before: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"

# Best wall time in milliseconds over $runs runs, each into a fresh folder $work/out.
time_ms() {
  local best=0 start end elapsed i
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/out"
    mkdir "$work/out"
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    elapsed=$(((end - start) / 1000000))
    if ((best == 0 || elapsed < best)); then best=$elapsed; fi
  done
  echo "$best"
}
# Total bytes of the pictures of one extension in $work/out.
picture_bytes() { find "$work/out" -name "*.$1" -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'; }
# "met" when a >= b, else "MISSED".
goal() { awk -v a="$1" -v b="$2" 'BEGIN { print (a >= b ? "met" : "MISSED") }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# Splits one GIF with every tool and prints the table and the goals.
measure_set() {
  local label=$1 gif=$2 reference_png_bytes=$3
  printf '\n%s: 60 frames, 1280x720, %s bytes\n' "$label" "$(stat -c %s "$gif")"
  printf '\n%-6s %-12s %10s %14s\n' format tool "time (ms)" "pictures (B)"
  declare -A ms bytes
  for ext in png bmp; do
    ms[ours.$ext]=$(time_ms "$cli" split --format "$ext" "$gif" "$work/out")
    bytes[ours.$ext]=$(picture_bytes "$ext")
    ms[magick.$ext]=$(time_ms "$magick" "$gif" +adjoin "$work/out/out_%03d.$ext")
    bytes[magick.$ext]=$(picture_bytes "$ext")
    ms[ffmpeg.$ext]=$(time_ms ffmpeg -nostdin -loglevel error -i "$gif" -fps_mode passthrough "$work/out/out_%03d.$ext")
    bytes[ffmpeg.$ext]=$(picture_bytes "$ext")
    for tool in ours magick ffmpeg; do
      printf '%-6s %-12s %10s %14s\n' "$ext" "$tool" "${ms[$tool.$ext]}" "${bytes[$tool.$ext]}"
    done
  done

  png_vs_magick=$(ratio "${ms[magick.png]}" "${ms[ours.png]}")
  png_vs_ffmpeg=$(ratio "${ms[ffmpeg.png]}" "${ms[ours.png]}")
  png_size=$(ratio "${bytes[ours.png]}" "${bytes[magick.png]}")
  bmp_vs_magick=$(ratio "${ms[magick.bmp]}" "${ms[ours.bmp]}")
  bmp_vs_ffmpeg=$(ratio "${ms[ffmpeg.bmp]}" "${ms[ours.bmp]}")
  printf 'load average after: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
  printf '\n%-44s %8s %8s  %s\n' goal measured wanted ""
  printf '%-44s %7sx %7sx  %s\n' "PNG faster than ImageMagick" "$png_vs_magick" 8 "$(goal "$png_vs_magick" 8)"
  printf '%-44s %7sx %7sx  %s\n' "PNG faster than ffmpeg" "$png_vs_ffmpeg" 1.5 "$(goal "$png_vs_ffmpeg" 1.5)"
  printf '%-44s %7sx %7sx  %s\n' "PNG bytes against ImageMagick's (at most)" "$png_size" 1.25 "$(goal 1.25 "$png_size")"
  printf '%-44s %7sx %7sx  %s\n' "BMP faster than ImageMagick" "$bmp_vs_magick" 4 "$(goal "$bmp_vs_magick" 4)"
  printf '%-44s %7sx %7sx  %s\n' "BMP faster than ffmpeg" "$bmp_vs_ffmpeg" 1 "$(goal "$bmp_vs_ffmpeg" 1)"
  if [[ -n "$reference_png_bytes" ]]; then
    local smaller
    smaller=$(awk -v a="${bytes[ours.png]}" -v b="$reference_png_bytes" 'BEGIN { printf "%.2f", a / b }')
    printf '%-44s %7sx %7sx  %s\n' "PNG bytes against the own deflater's (at most)" "$smaller" 0.90 "$(goal 0.90 "$smaller")"
    printf '%-44s %7sx %7sx  %s\n' "PNG faster than ffmpeg (libdeflate goal)" "$png_vs_ffmpeg" 4 "$(goal "$png_vs_ffmpeg" 4)"
  fi
}

# The PNG bytes of the photographic GIF's split with the hand-written deflater that libdeflate
# replaced, for the size goal: 55.69 MB, measured by compressing the same rows with it (its last
# version, at the commit before libdeflate came in).
measure_set synthetic "$work/synthetic.gif" ""
measure_set photographic "$work/photo.gif" "${OWN_DEFLATER_PNG_BYTES:-55690000}"
