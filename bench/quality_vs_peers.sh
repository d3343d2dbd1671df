#!/usr/bin/env bash
# Measures how small and how close the GIFs of `pictamber-cli convert` are, against the peers
# Debian 12 carries: ffmpeg (per-frame palettes, a global palette with and without dither, changes
# only), ImageMagick with -layers optimize, each also after gifsicle -O3 and gifsicle's --lossy at
# 20, 40 and 80 (gifski takes part when it is on the path; Debian 12 has no package of it). Five
# sets: screen (a drawn 800x600 desktop: typing, scrolling, a dragged window, the pointer; 75
# frames), graphics (480x360 flat anti-aliased motion graphics with a soft glow; 60 frames),
# slides (8 photographs fitted into 480x360 with white bands), pan (36 frames of 320x240 across a
# photograph) and clip (a 480x270 still scene with grain and a moving subject; 40 frames); the
# photographs come from a Debian package. Prints each GIF's bytes, mean PSNR and SSIM over its
# frames as a viewer composes them (R, G and B planes), flicker (the share of pixels still in the
# pictures that change on the GIF's screen) and wall time; then, for each of our modes, the bytes
# the peers' front needs at the same PSNR and the ratio against the goals.
#   bench/quality_vs_peers.sh [BUILD_DIR] [RUNS]
# BUILD_DIR is a Release build with cli/pictamber-cli and bench/gif_flicker (default build); RUNS
# the timed runs of ours and of ffmpeg's per-frame palettes, the best counting (default 3; the
# other peers run once). SETS="screen clip" limits the sets; ALL_DITHERS=1 adds a row per dither.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
runs=${2:-3}
cli="$build/cli/pictamber-cli"
[[ -x "$cli" ]] || { echo "build $cli first (Release)" >&2; exit 1; }

flicker_tool="$build/bench/gif_flicker"
[[ -x "$flicker_tool" ]] || { echo "build $flicker_tool first" >&2; exit 1; }
read -r -a sets <<<"${SETS:-screen graphics slides pan clip}"

source bench/peers.sh
require_peers magick ffmpeg photos gifsicle

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The options arrive in a later version; older ones have only the halftone palette.
help=$("$cli" convert --help || true)
if grep -q -- '--colors' <<<"$help"; then has_colors=1; else has_colors=0; fi
# gifski is not packaged in Debian 12: it takes part only when it is on the path.
gifski=$(command -v gifski || true)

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

# A screen recording, drawn here: a desktop with a terminal whose text is typed and scrolls, a
# window dragged across it and the mouse pointer; 800x600, 75 frames.
mono=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
sans=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
mkdir -p screen
"$magick" -size 800x600 gradient:'#3a6186-#89253e' -fill '#202020' -draw 'rectangle 0,572 799,599' \
  -fill '#e0e0e0' -font "$sans" -pointsize 12 -annotate +12+590 'Activities    Terminal    Notes' \
  -strip -depth 8 -define png:color-type=2 desktop.png
lines=("user@host:~/src/pictamber\$ ls -la" "total 96" "drwxr-xr-x  9 user user  4096 Dec 13 10:02 app"
  "drwxr-xr-x  4 user user  4096 Dec 13 10:02 bench" "-rw-r--r--  1 user user  2311 Dec 13 10:02 CMakeLists.txt"
  "drwxr-xr-x  2 user user  4096 Dec 13 10:02 cli" "user@host:~/src/pictamber\$ git log --oneline | head"
  "dd2108b Frames that store only what changed" "d2f4449 One resize for frame pixels"
  "3a84d23 The codec map and the limits" "user@host:~/src/pictamber\$ cmake --build build -j2"
  "[1/178] Building CXX object colour/Octree.cpp.o" "[2/178] Building CXX object colour/DIB.cpp.o"
  "[3/178] Building CXX object gif/Writer.cpp.o" "[4/178] Building CXX object gif/Reader.cpp.o"
  "[5/178] Linking CXX static library libpictamber_gif.a" "user@host:~/src/pictamber\$ ./build/cli/pictamber-cli info a.gif"
  "screen 480 x 360, 60 frames, loops forever" "frame 0: 480 x 360 at 0,0, delay 100 ms" "frame 1: 212 x 80 at 40,51"
  "user@host:~/src/pictamber\$ echo done" "done" "user@host:~/src/pictamber\$ vim README.md")
for ((i = 0; i < 75; i++)); do
  typed=$((i * 9))
  args=()
  shown=()
  left=$typed
  for line in "${lines[@]}"; do
    if ((left <= 0)); then break; fi
    if ((left >= ${#line})); then shown+=("$line"); left=$((left - ${#line})); else shown+=("${line:0:left}"); left=0; fi
  done
  first=$(( ${#shown[@]} > 20 ? ${#shown[@]} - 20 : 0 ))
  y=82
  for ((k = first; k < ${#shown[@]}; k++)); do
    args+=(-annotate "+52+$y" "${shown[k]}")
    y=$((y + 16))
  done
  # The notes window is dragged from frame 30 to 54.
  t=$(( i < 30 ? 0 : (i > 54 ? 24 : i - 30) ))
  nx=$((500 - t * 9)) ny=$((330 - t * 7))
  cx=$((nx + 60)) cy=$((ny + 10))
  last=0
  ((${#shown[@]} == 0)) || last=${#shown[${#shown[@]} - 1]}
  ((i >= 30)) || { cx=$((60 + 8 * last % 440)); cy=$((y - 10)); }
  printf -v name 'screen/f_%03d.png' "$i"
  "$magick" desktop.png \
    -fill '#000000' -draw 'rectangle 44,44 564,432' -fill '#2d2d2d' -draw 'rectangle 40,40 560,428' \
    -fill '#4a4a4a' -draw 'rectangle 40,40 560,62' -fill '#dddddd' -font "$sans" -pointsize 12 -annotate +250+56 'Terminal' \
    -fill '#d8d8d8' -font "$mono" -pointsize 13 "${args[@]}" \
    -fill '#f6f6f2' -draw "rectangle $nx,$ny $((nx + 260)),$((ny + 180))" -fill '#c9c9c9' \
    -draw "rectangle $nx,$ny $((nx + 260)),$((ny + 22))" -fill '#303030' -font "$sans" -pointsize 12 \
    -annotate "+$((nx + 110))+$((ny + 16))" 'Notes' -font "$sans" -pointsize 12 \
    -annotate "+$((nx + 10))+$((ny + 44))" 'Smaller GIFs: store what changed' \
    -annotate "+$((nx + 10))+$((ny + 62))" '- compare true colour first' \
    -annotate "+$((nx + 10))+$((ny + 80))" '- keep still areas still' \
    -annotate "+$((nx + 10))+$((ny + 98))" '- lossy codes for the rest' \
    -fill white -stroke black -strokewidth 1 \
    -draw "polygon $cx,$cy $cx,$((cy + 16)) $((cx + 4)),$((cy + 12)) $((cx + 8)),$((cy + 19)) $((cx + 10)),$((cy + 18)) $((cx + 7)),$((cy + 11)) $((cx + 12)),$((cy + 11))" \
    -strip -depth 8 -define png:color-type=2 "$name" &
  (( i % 2 == 1 )) && wait
done
wait

# Flat motion graphics: anti-aliased shapes moving and turning over a flat ground, a soft glow
# and a line growing under a title; 480x360, 60 frames.

mkdir -p graphics
for ((i = 0; i < 60; i++)); do
  read -r bx by angle gx gy glow < <(awk -v i="$i" 'BEGIN { t = i / 59; pi = 3.14159265
    printf "%d %d %.1f %d %d %d\n", 60 + 360 * t, 250 - 120 * sin(pi * t), 6 * i, 240 + 120 * cos(2 * pi * t), 120 + 50 * sin(2 * pi * t), 14 + 6 * sin(4 * pi * t) }')
  printf -v name 'graphics/f_%03d.png' "$i"
  "$magick" -size 480x360 xc:'#1d2b53' \
    \( -size 480x360 xc:none -fill '#ffcf40' -draw "circle $gx,$gy $((gx + glow)),$gy" -blur 0x10 \) -composite \
    -fill '#ffcf40' -draw "circle $gx,$gy $((gx + 12)),$gy" \
    -fill '#ff5c8a' -draw "circle $bx,$by $((bx + 28)),$by" \
    -fill '#4fd1c5' -draw "translate 360,270 rotate $angle roundrectangle -50,-30 50,30 10,10" \
    -fill '#f4efe6' -font /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf -pointsize 28 -annotate +24+52 'Pictamber' \
    -fill none -stroke '#f4efe6' -strokewidth 3 -draw "line 24,64 $((24 + i * 3)),64" \
    -strip -depth 8 -define png:color-type=2 "$name" &
  (( i % 2 == 1 )) && wait
done
wait

# A camera clip: a still scene with its grain (the same in every frame, so that still pixels stay
# exactly still) and a subject moving across it; 480x270, 40 frames.
mkdir clip
"$magick" -define jpeg:size=960x540 "$photos_dir/${slide_photos[5]}.jpg" -auto-orient -resize '480x270^' \
  -gravity center -extent 480x270 -attenuate 0.3 +noise Gaussian -strip -depth 8 -define png:color-type=2 scene.png
"$magick" -define jpeg:size=480x360 "$photos_dir/${slide_photos[1]}.jpg" -auto-orient -resize '120x90^' \
  -gravity center -extent 120x90 -strip subject.png
for ((i = 0; i < 40; i++)); do
  read -r sx sy < <(awk -v i="$i" 'BEGIN { printf "%d %d\n", 20 + 8 * i, 120 + 30 * sin(i / 6) }')
  printf -v name 'clip/f_%03d.png' "$i"
  "$magick" scene.png subject.png -geometry "+$sx+$sy" -composite -strip -depth 8 -define png:color-type=2 "$name" &
  (( i % 4 == 3 )) && wait
done
wait
for set in slides pan screen graphics clip; do
  frames=("$set"/f_*.png)
  case $set in slides) expected=8 ;; pan) expected=36 ;; screen) expected=75 ;; graphics) expected=60 ;; clip) expected=40 ;; esac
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

# "PSNR SSIM" of GIF against the PNG frames of SET: the means of the per-frame values. The GIF is
# played at FPS, so that a peer that merged repeated frames into one of a longer delay is scored
# against every picture it stands for; a GIF that does not play as many frames is an error.
quality() {
  local gif=$1 set=$2 fps=$3
  local expected=("$set"/f_*.png)
  local count=${#expected[@]}
  rm -f psnr.txt ssim.txt
  ffmpeg -v error -i "$gif" -i "$set/f_%03d.png" -lavfi \
    "[0:v]fps=$fps,format=gbrp,setpts=N/TB,split[g0][g1];[1:v]format=gbrp,setpts=N/TB,split[p0][p1];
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

row() { printf '%-44s %10s %9s %8s %8s %8s\n' "$@"; }
declare -A result_bytes result_psnr result_ssim result_ms result_flicker
declare -A peer_points

# measure SET LABEL KIND OUT.gif COMMAND...: converts, scores and prints one row. KIND is "ours",
# "peer" (a point of the peers' front) or "timed-peer" (the same, timed over RUNS runs). A GIF
# that cannot be scored is reported and left out.
measure() {
  local set=$1 label=$2 kind=$3 out=$4 ms scores psnr ssim bytes flicker saved_runs=$runs
  shift 4
  [[ $kind == peer ]] && runs=1
  ms=$(time_ms "$@") || { runs=$saved_runs; echo "$label: failed" >&2; return 0; }
  runs=$saved_runs
  scored "$set" "$label" "$kind" "$out" "$ms"
}

# scored SET LABEL KIND OUT.gif MS: scores a GIF already made.
scored() {
  local set=$1 label=$2 kind=$3 out=$4 ms=$5 scores psnr ssim bytes flicker
  scores=$(quality "$out" "$set" "$fps") || { echo "$label: not scored" >&2; return 0; }
  read -r psnr ssim <<<"$scores"
  bytes=$(stat -c %s "$out")
  flicker=$("$flicker_tool" "$out" "$set"/f_*.png 2>/dev/null || echo "?")
  result_bytes[$set/$label]=$bytes result_psnr[$set/$label]=$psnr result_ssim[$set/$label]=$ssim
  result_ms[$set/$label]=$ms result_flicker[$set/$label]=$flicker
  [[ $kind == ours ]] || peer_points[$set]+="$bytes $psnr "
  row "$label" "$bytes" "$psnr" "$ssim" "$flicker" \
    "$( [[ $ms == - ]] && echo - || awk -v m="$ms" 'BEGIN { printf "%.2f", m / 1000 }')"
}

# peer SET LABEL COMMAND...: a peer's GIF (written to peer.gif), then the same after gifsicle -O3
# and after gifsicle's --lossy at 20, 40 and 80.
peer() {
  local set=$1 label=$2 kind=peer level
  shift 2
  [[ $label == "ffmpeg per-frame palettes" ]] && kind=timed-peer
  measure "$set" "$label" "$kind" peer.gif "$@"
  [[ -f peer.gif ]] || return 0
  gifsicle -O3 peer.gif -o peer-o3.gif && scored "$set" "$label + gifsicle -O3" peer peer-o3.gif -
  for level in 20 40 80; do
    gifsicle -O3 --lossy="$level" peer.gif -o peer-lossy.gif &&
      scored "$set" "$label + gifsicle -O3 --lossy=$level" peer peer-lossy.gif -
  done
  rm -f peer.gif
}

# front_bytes "BYTES PSNR ..." PSNR: the bytes the peers' front needs at PSNR, interpolated in log
# bytes between the two front points around it. Beyond the front's ends nothing is extrapolated:
# above its best PSNR the figure is its best point's bytes, marked "+" (the peers do not reach our
# quality at all), below its lowest the lowest point's, marked "-".
front_bytes() {
  awk -v points="$1" -v want="$2" 'BEGIN {
    n = split(points, v, " ")
    for (i = 1; i + 1 <= n; i += 2) { b[++m] = v[i]; p[m] = v[i + 1] }
    # The front: no other point is at least as good in both.
    for (i = 1; i <= m; i++) {
      keep = 1
      for (j = 1; j <= m; j++) if (j != i && b[j] <= b[i] && p[j] >= p[i] && (b[j] < b[i] || p[j] > p[i])) keep = 0
      if (keep) { k++; fb[k] = b[i]; fp[k] = p[i] }
    }
    for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (fp[j] < fp[i]) {
      t = fp[i]; fp[i] = fp[j]; fp[j] = t; t = fb[i]; fb[i] = fb[j]; fb[j] = t }
    if (k == 0) { print "-"; exit }
    if (want >= fp[k]) { printf "%d%s\n", fb[k], (want > fp[k] ? "+" : ""); exit }
    if (want <= fp[1]) { printf "%d%s\n", fb[1], (want < fp[1] ? "-" : ""); exit }
    for (lo = 1; lo < k && fp[lo + 1] <= want; lo++) {}
    t = (want - fp[lo]) / (fp[lo + 1] - fp[lo])
    printf "%d\n", exp(log(fb[lo]) + t * (log(fb[lo + 1]) - log(fb[lo]))) }'
}

printf 'load average before: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
((has_colors)) || echo "pictamber-cli has no --colors option yet: only its default (halftone) is measured"
[[ -n "$gifski" ]] || echo "gifski: not available (it is not packaged in Debian 12)"
printf 'flicker: the share (%%) of pixels still in the pictures that change on the GIF'"'"'s screen\n'
our_rows=("frame" "shared" "halftone" "frame --dither floyd-steinberg" "frame --lossy 20" "frame --lossy 40"
  "frame --lossy 80" "shared --lossy 40" "frame --no-optimize" "shared --no-optimize")
if [[ ${ALL_DITHERS:-} == 1 ]]; then
  for dither in stucki sierra jarvis stevenson-arce burkes; do our_rows+=("frame --dither $dither"); done
  for dither in floyd-steinberg stucki sierra jarvis stevenson-arce burkes; do our_rows+=("shared --dither $dither"); done
fi
for set in "${sets[@]}"; do
  frames=("$set"/f_*.png)
  case $set in
    slides) ms=1000 fps=1; printf '\nslides: %d photographs fitted into 480x360, 1 s each\n' "${#frames[@]}" ;;
    pan) ms=100 fps=10; printf '\npan: %d frames of 320x240 across one photograph, 100 ms each\n' "${#frames[@]}" ;;
    screen) ms=100 fps=10; printf '\nscreen: %d frames of a drawn 800x600 desktop (typing, scrolling, a dragged window)\n' "${#frames[@]}" ;;
    graphics) ms=50 fps=20; printf '\ngraphics: %d frames of 480x360 flat anti-aliased motion graphics\n' "${#frames[@]}" ;;
    clip) ms=100 fps=10; printf '\nclip: %d frames of a 480x270 still scene with grain and a moving subject\n' "${#frames[@]}" ;;
  esac
  row program bytes "PSNR dB" SSIM flicker "wall s"
  ours=("$cli" convert --delay "$ms")
  if ((has_colors)); then
    for options in "${our_rows[@]}"; do
      read -r -a words <<<"$options"
      kind=ours
      measure "$set" "pictamber --colors $options" ours out.gif "${ours[@]}" -o out.gif --colors "${words[@]}" "${frames[@]}"
    done
  else
    measure "$set" "pictamber --colors halftone" ours out.gif "${ours[@]}" -o out.gif "${frames[@]}"
  fi
  peer "$set" "ffmpeg per-frame palettes" ffmpeg -v error -y -framerate "$fps" -i "$set/f_%03d.png" \
    -lavfi "split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1" -loop 0 peer.gif
  peer "$set" "ffmpeg global palette" ffmpeg -v error -y -framerate "$fps" -i "$set/f_%03d.png" \
    -lavfi "split[a][b];[a]palettegen[p];[b][p]paletteuse" -loop 0 peer.gif
  peer "$set" "ffmpeg global palette, no dither" ffmpeg -v error -y -framerate "$fps" -i "$set/f_%03d.png" \
    -lavfi "split[a][b];[a]palettegen[p];[b][p]paletteuse=dither=none" -loop 0 peer.gif
  peer "$set" "ffmpeg changes only" ffmpeg -v error -y -framerate "$fps" -i "$set/f_%03d.png" \
    -lavfi "split[a][b];[a]palettegen=stats_mode=diff[p];[b][p]paletteuse=diff_mode=rectangle" -loop 0 peer.gif
  peer "$set" "ImageMagick -layers optimize" "$magick" -delay $((ms / 10)) -loop 0 "${frames[@]}" -layers optimize peer.gif
  if [[ -n "$gifski" ]]; then
    for q in 50 70 90; do
      peer "$set" "gifski -Q $q" "$gifski" --quiet --no-sort --fps "$fps" -Q "$q" -o peer.gif "${frames[@]}"
    done
  fi
done

# Bytes at equal PSNR against the peers' front, with the goals.
goal_of() {
  case "$1/$2" in
    screen/frame) echo 0.85 ;; screen/shared) echo 0.95 ;;
    graphics/frame) echo 0.70 ;; graphics/shared) echo 0.95 ;;
    slides/frame | pan/frame) echo 0.90 ;;
    screen/"frame --lossy 40" | pan/"frame --lossy 40" | clip/"frame --lossy 40") echo 0.85 ;;
    screen/"frame --dither floyd-steinberg" | clip/"frame --dither floyd-steinberg") echo 1.00 ;;
    *) echo - ;;
  esac
}
if ((has_colors)); then
  printf '\nbytes at equal PSNR against the peers'"'"' front (ffmpeg in four modes, ImageMagick -layers optimize,\n'
  printf 'each also after gifsicle -O3 and --lossy=20/40/80%s); + above the front (against its best point),\n- below it (against its lowest):\n' \
    "$([[ -n $gifski ]] && echo ', gifski -Q 50/70/90')"
  printf '%-9s %-34s %9s %9s %7s %6s %8s %8s\n' set mode bytes front ratio goal flicker speed
  for set in "${sets[@]}"; do
    peer_ms=${result_ms[$set/ffmpeg per-frame palettes]:-0}
    for options in "${our_rows[@]}"; do
      key="$set/pictamber --colors $options"
      [[ -n ${result_bytes[$key]:-} ]] || continue
      front=$(front_bytes "${peer_points[$set]:-}" "${result_psnr[$key]}")
      goal=$(goal_of "$set" "$options")
      awk -v set="$set" -v mode="$options" -v bytes="${result_bytes[$key]}" -v front="$front" -v goal="$goal" \
        -v flicker="${result_flicker[$key]}" -v ms="${result_ms[$key]}" -v peer_ms="$peer_ms" 'BEGIN {
        f = front; sub(/[-+]$/, "", f); ratio = f > 0 ? bytes / f : 0
        verdict = goal == "-" ? "" : (ratio <= goal ? " met" : " missed")
        printf "%-9s %-34s %9d %9s %7.2f %6s %8s %7.1fx%s\n", set, mode, bytes, front, ratio, goal, flicker,
          (ms > 0 ? peer_ms / ms : 0), verdict }'
    done
  done
  printf '\nspeed: ffmpeg per-frame palettes'"'"' wall time over ours (goal for "frame": 3x or more);\n'
  printf 'lossy cost, "frame --lossy 40" over "frame" wall time (goal 1.5x or less):'
  for set in "${sets[@]}"; do
    awk -v set="$set" -v a="${result_ms[$set/pictamber --colors frame --lossy 40]:-0}" \
      -v b="${result_ms[$set/pictamber --colors frame]:-0}" 'BEGIN { printf " %s %.2fx", set, (b > 0 ? a / b : 0) }'
  done
  printf '\nflicker goal: 0.5%% or less with every setting on screen and clip.\n'
fi
