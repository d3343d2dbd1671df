#!/usr/bin/env bash
# Measures how close the GIFs of `pictamber-cli convert` come to the true-colour pictures, against
# ffmpeg (per-frame and global palettes), ImageMagick's defaults and gifski, on two sets made from
# real photographs: slides (8 photographs fitted into 480x360 with white bands, 1 s each) and pan
# (36 frames of 320x240 panning and zooming across one photograph, 100 ms each). Prints each GIF's
# bytes, mean PSNR and mean SSIM over its frames (on the R, G and B planes) and best wall time,
# then the goals of `--colors frame`.
#   bench/quality_vs_peers.sh [BUILD_DIR] [RUNS]
# BUILD_DIR is a Release build with cli/pictamber-cli (default build); RUNS the timed runs per
# program, the best one counting (default 3). ALL_DITHERS=1 adds a row per --dither value of
# --colors frame. BENCH_CACHE is where gifski's npm package is kept (default BUILD_DIR/bench-cache).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
runs=${2:-3}
cache=${BENCH_CACHE:-$build/bench-cache}
cli="$build/cli/pictamber-cli"
[[ -x "$cli" ]] || { echo "build $cli first (Release)" >&2; exit 1; }

source bench/peers.sh
require_peers magick ffmpeg photos

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The options arrive in a later version; older ones have only the halftone palette.
help=$("$cli" convert --help || true)
if grep -q -- '--colors' <<<"$help"; then has_colors=1; else has_colors=0; fi
if gifski=$(find_gifski "$cache"); then
  gifski_version=$("$gifski" --version)
else
  gifski=""
fi

# Frames of both sets, made in parallel: one ImageMagick process per slide, one for the pan.
# The JPEG size hint lets the decoder scale down while decoding, which keeps this quick.
echo "making the frames ..." >&2
slide_photos=(aitzgorri_by_Aitzol_Berasategi Dragonfly_by_Bolly Picture_0B_by_freespace
  Picture_1A_by_freespace Wine_by_Jakkub_Mede friends_by_Aitzol_Berasategi life_by_Aitzol_Berasategi
  sunset_by_Aitzol_Berasategi)
mkdir slides pan
jobs=()
for i in "${!slide_photos[@]}"; do
  printf -v name 'slides/f_%03d.png' "$i"
  "$magick" -define jpeg:size=960x720 "$photos_dir/${slide_photos[i]}.jpg" -auto-orient -resize 480x360 \
    -background white -gravity center -extent 480x360 -strip -depth 8 -define png:color-type=2 "$name" &
  jobs+=($!)
done
# A window of 4:3 that shrinks from 1280 to 800 pixels wide while it moves right and down across
# a 1632x1224 copy of the photograph: about 4 pixels of motion per frame at 320x240.
pan_args=()
for ((i = 0; i < 36; i++)); do
  read -r w h x y < <(awk -v i="$i" 'BEGIN { t = i / 35; w = 1280 - 480 * t; h = w * 3 / 4
    printf "%d %d %d %d\n", w, h, 100 + 500 * t, (1224 - h) * (0.2 + 0.5 * t) }')
  printf -v name 'pan/f_%03d.png' "$i"
  pan_args+=('(' -clone 0 -crop "${w}x$h+$x+$y" +repage -resize '320x240!' -write "$name" +delete ')')
done
"$magick" -define jpeg:size=1632x1224 "$photos_dir/picosdeeuropa_by_Aitzol_Berasategi.jpg" -auto-orient \
  -resize '1632x1224!' -strip -depth 8 -define png:color-type=2 "${pan_args[@]}" null: &
jobs+=($!)
for job in "${jobs[@]}"; do wait "$job"; done
for set in slides pan; do
  frames=("$set"/f_*.png)
  expected=$([[ $set == slides ]] && echo 8 || echo 36)
  ((${#frames[@]} == expected)) || { echo "expected $expected $set frames, got ${#frames[@]}" >&2; exit 1; }
done

# Best wall time in milliseconds over $runs runs of the command.
time_ms() {
  local best=0 start end elapsed i
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    "$@" >/dev/null 2>run.txt || { cat run.txt >&2; return 1; }
    end=$(date +%s%N)
    elapsed=$(((end - start) / 1000000))
    if ((best == 0 || elapsed < best)); then best=$elapsed; fi
  done
  echo "$best"
}

# "PSNR SSIM" of GIF against the PNG frames of SET: the means of the per-frame values. Both sides
# are counted from 0 so that frame n meets picture n whatever the delays; a GIF with another
# number of frames is an error, not a score.
quality() {
  local gif=$1 set=$2 count
  count=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
    -of csv=p=0 "$gif")
  local expected=("$set"/f_*.png)
  if ((count != ${#expected[@]})); then
    echo "$gif has $count frames, expected ${#expected[@]}" >&2
    return 1
  fi
  rm -f psnr.txt ssim.txt
  ffmpeg -v error -i "$gif" -i "$set/f_%03d.png" -lavfi \
    "[0:v]format=gbrp,setpts=N/TB,split[g0][g1];[1:v]format=gbrp,setpts=N/TB,split[p0][p1];
     [g0][p0]psnr=stats_file=psnr.txt;[g1][p1]ssim=stats_file=ssim.txt" -f null - 2>run.txt ||
    { cat run.txt >&2; return 1; }
  # Identical frames have an infinite PSNR; 100 dB stands in for them.
  awk -v n="$count" '
    FILENAME == "psnr.txt" { for (i = 1; i <= NF; i++) if ($i ~ /^psnr_avg:/) {
        v = substr($i, 10); psnr += (v == "inf" ? 100 : v); p++ } }
    FILENAME == "ssim.txt" { for (i = 1; i <= NF; i++) if ($i ~ /^All:/) { ssim += substr($i, 5); s++ } }
    END {
      if (p != n || s != n) { printf "compared %d and %d frames, expected %d\n", p, s, n > "/dev/stderr"; exit 1 }
      printf "%.2f %.4f\n", psnr / n, ssim / n }' psnr.txt ssim.txt
}

row() { printf '%-42s %10s %10s %8s %9s\n' "$@"; }
declare -A result_bytes result_psnr result_ssim result_ms

# measure SET LABEL OUT.gif COMMAND...: converts, scores and prints one row.
measure() {
  local set=$1 label=$2 out=$3 ms scores psnr ssim bytes
  shift 3
  ms=$(time_ms "$@")
  scores=$(quality "$out" "$set")
  read -r psnr ssim <<<"$scores"
  bytes=$(stat -c %s "$out")
  result_bytes[$set/$label]=$bytes result_psnr[$set/$label]=$psnr
  result_ssim[$set/$label]=$ssim result_ms[$set/$label]=$ms
  row "$label" "$bytes" "$psnr" "$ssim" "$(awk -v m="$ms" 'BEGIN { printf "%.2f", m / 1000 }')"
}

printf 'load average before: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
((has_colors)) || echo "pictamber-cli has no --colors option yet: only its default (halftone) is measured"
[[ -n "$gifski" ]] || echo "gifski: not available"
for set in slides pan; do
  frames=("$set"/f_*.png)
  if [[ $set == slides ]]; then
    ms=1000 fps=1
    printf '\nslides: %d photographs fitted into 480x360, 1 s each\n' "${#frames[@]}"
  else
    ms=100 fps=10
    printf '\npan: %d frames of 320x240 across one photograph, 100 ms each\n' "${#frames[@]}"
  fi
  row program bytes "PSNR (dB)" SSIM "wall (s)"
  ours=("$cli" convert --delay "$ms")
  if ((has_colors)); then
    measure "$set" "pictamber --colors frame" out.gif "${ours[@]}" -o out.gif --colors frame "${frames[@]}"
    measure "$set" "pictamber --colors shared" out.gif "${ours[@]}" -o out.gif --colors shared "${frames[@]}"
  fi
  measure "$set" "pictamber (halftone)" out.gif "${ours[@]}" -o out.gif "${frames[@]}"
  if ((has_colors)) && [[ ${ALL_DITHERS:-} == 1 ]]; then
    for dither in none floyd-steinberg stucki sierra jarvis stevenson-arce burkes; do
      measure "$set" "pictamber --colors frame --dither $dither" out.gif "${ours[@]}" -o out.gif --colors frame \
        --dither "$dither" "${frames[@]}"
    done
  fi
  measure "$set" "ffmpeg per-frame palettes" out.gif ffmpeg -v error -y -framerate "$fps" -i "$set/f_%03d.png" \
    -lavfi "split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1" -loop 0 out.gif
  measure "$set" "ffmpeg global palette" out.gif ffmpeg -v error -y -framerate "$fps" -i "$set/f_%03d.png" \
    -lavfi "split[a][b];[a]palettegen[p];[b][p]paletteuse" -loop 0 out.gif
  measure "$set" "ImageMagick defaults" out.gif "$magick" -delay $((ms / 10)) -loop 0 "${frames[@]}" out.gif
  if [[ -n "$gifski" ]]; then
    measure "$set" "$gifski_version" out.gif "$gifski" --quiet --no-sort --fps "$fps" -o out.gif "${frames[@]}"
  fi
done

# Goals of --colors frame; without it the default stands in, so that the gap shows.
judged="pictamber --colors frame"
((has_colors)) || judged="pictamber (halftone)"
printf '\ngoals of --colors frame, judged on "%s" (1 KB = 1000 bytes):\n' "$judged"
for set in slides pan; do
  key=$set/$judged peer=$set/"ffmpeg per-frame palettes"
  if [[ $set == slides ]]; then min_psnr=38.5 max_bytes=900000; else min_psnr=35.0 max_bytes=2400000; fi
  awk -v set="$set" -v psnr="${result_psnr[$key]}" -v ssim="${result_ssim[$key]}" -v bytes="${result_bytes[$key]}" \
    -v ms="${result_ms[$key]}" -v peer_ms="${result_ms[$peer]}" -v min_psnr="$min_psnr" -v max_bytes="$max_bytes" '
    function verdict(ok) { return ok ? "met" : "missed" }
    BEGIN {
      printf "%-6s PSNR %.2f >= %.1f dB: %s; SSIM %.4f >= 0.965: %s; %d <= %d bytes: %s; %.1fx as fast as ffmpeg per-frame >= 3x: %s\n",
        set, psnr, min_psnr, verdict(psnr >= min_psnr), ssim, verdict(ssim >= 0.965), bytes, max_bytes,
        verdict(bytes <= max_bytes), peer_ms / ms, verdict(peer_ms >= 3 * ms) }'
done
