#!/usr/bin/env bash
# How faithfully `pictamber-cli convert` draws WMF and EMF files: a few SVG drawings (shapes,
# transforms, strokes, dashes with caps and joins, an embedded bitmap, text) are exported by Inkscape as EMF and WMF and drawn
# by librsvg as PNG; each metafile goes into one GIF with its PNG (so both pass through the same
# fitting and the same halftone colours), the frames are split out again and compared by
# ImageMagick: PSNR after a 1.5-pixel blur, which forgives anti-aliasing and half-pixel shifts. A
# drawing without text below 35 dB fails the script, and so does a picture more than a pixel from
# the size its file declares (a WMF: the drawing's own; an EMF: its frame, which Inkscape rounds up
# to whole millimetres); text is reported and its frames are kept for a look when KEEP is set.
#   bench/metafile_fidelity.sh [BUILD_DIR]
# BUILD_DIR is a build with cli/pictamber-cli (default build). KEEP=DIR keeps every frame in DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
cli="$build/cli/pictamber-cli"
[[ -x "$cli" ]] || { echo "build $cli first" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen

source bench/peers.sh
require_peers magick
missing=()
command -v inkscape >/dev/null || missing+=(inkscape)
command -v rsvg-convert >/dev/null || missing+=(librsvg2-bin)
((${#missing[@]} == 0)) || install_packages "${missing[@]}"
compare_program=$(dirname "$magick")/compare
[[ -x "$compare_program" ]] || compare_program=$(command -v compare-im6.q16 || command -v compare)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A 16 x 16 picture of four coloured quarters for the embedded bitmap.
"$magick" -size 8x8 xc:'#e03020' xc:'#20a040' +append \( -size 8x8 xc:'#2040d0' xc:'#f0d020' +append \) -append \
  quarters.png

cat >shapes.svg <<'EOF'
<svg xmlns="http://www.w3.org/2000/svg" width="240" height="180" viewBox="0 0 240 180">
  <rect width="240" height="180" fill="#ffffff"/>
  <rect x="12" y="12" width="90" height="64" fill="#d03030" stroke="#202080" stroke-width="4"/>
  <rect x="120" y="14" width="100" height="60" rx="14" fill="#f0b020"/>
  <circle cx="60" cy="130" r="36" fill="#30a030"/>
  <ellipse cx="170" cy="130" rx="50" ry="28" fill="#3060d0" stroke="#000000" stroke-width="2"/>
  <polygon points="110,170 135,100 160,170" fill="#a040a0"/>
</svg>
EOF
cat >transforms.svg <<'EOF'
<svg xmlns="http://www.w3.org/2000/svg" width="240" height="180" viewBox="0 0 240 180">
  <rect width="240" height="180" fill="#ffffff"/>
  <g transform="translate(70 90) rotate(30)"><rect x="-40" y="-25" width="80" height="50" fill="#c03060"/></g>
  <g transform="translate(170 60) scale(1.5 0.75)"><circle r="30" fill="#2080c0"/></g>
  <g transform="translate(160 140) skewX(25)"><rect x="-35" y="-20" width="70" height="40" fill="#40a040"/></g>
</svg>
EOF
cat >strokes.svg <<'EOF'
<svg xmlns="http://www.w3.org/2000/svg" width="240" height="180" viewBox="0 0 240 180">
  <rect width="240" height="180" fill="#ffffff"/>
  <path d="M20 40 C 70 -10, 120 90, 220 30" fill="none" stroke="#000000" stroke-width="5"/>
  <polyline points="20,90 80,70 140,110 220,80" fill="none" stroke="#d03030" stroke-width="9"
            stroke-linejoin="round" stroke-linecap="round"/>
  <line x1="20" y1="150" x2="220" y2="150" stroke="#2050c0" stroke-width="12" stroke-linecap="butt"/>
  <path d="M30 125 L 90 125 L 60 100 Z" fill="none" stroke="#208040" stroke-width="4" stroke-linejoin="miter"/>
</svg>
EOF
# Dashes of their own with each cap, and each join, as a vector editor draws its strokes.
cat >dashes.svg <<'EOF'
<svg xmlns="http://www.w3.org/2000/svg" width="240" height="180" viewBox="0 0 240 180">
  <rect width="240" height="180" fill="#ffffff"/>
  <line x1="20" y1="24" x2="220" y2="24" stroke="#000000" stroke-width="6" stroke-dasharray="20,10"/>
  <line x1="20" y1="52" x2="220" y2="52" stroke="#c02020" stroke-width="8" stroke-dasharray="16,14"
        stroke-linecap="round"/>
  <line x1="20" y1="80" x2="220" y2="80" stroke="#2050c0" stroke-width="6" stroke-dasharray="18,6,4,6"
        stroke-linecap="square"/>
  <polyline points="20,160 60,110 100,160 140,110" fill="none" stroke="#208040" stroke-width="10"
            stroke-linejoin="miter" stroke-dasharray="40,8"/>
  <polyline points="150,160 175,110 200,160 225,110" fill="none" stroke="#806020" stroke-width="8"
            stroke-linejoin="bevel"/>
</svg>
EOF
# bitmap_svg PNG: the bitmap drawing with PNG stretched over 160 x 120 pixels, unsmoothed.
bitmap_svg() {
  cat <<EOF
<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="240" height="180" viewBox="0 0 240 180">
  <rect width="240" height="180" fill="#ffffff"/>
  <image x="40" y="30" width="160" height="120" preserveAspectRatio="none" style="image-rendering:pixelated"
         xlink:href="data:image/png;base64,$(base64 -w0 "$1")"/>
  <rect x="10" y="10" width="40" height="40" fill="#404040"/>
</svg>
EOF
}
bitmap_svg quarters.png >bitmap.svg
# librsvg smooths a stretched image even when asked for pixelated rendering, where the metafile
# stretches it colour on colour (nearest pixel) as the drawing asks: the reference gets the bitmap
# already stretched by nearest pixel, so that it shows the drawing rather than librsvg's filter.
"$magick" quarters.png -filter point -resize '160x120!' quarters-stretched.png
bitmap_svg quarters-stretched.png >bitmap-reference.svg
cat >text.svg <<'EOF'
<svg xmlns="http://www.w3.org/2000/svg" width="240" height="180" viewBox="0 0 240 180">
  <rect width="240" height="180" fill="#ffffff"/>
  <text x="16" y="50" font-family="DejaVu Sans" font-size="28" fill="#000000">Pictamber</text>
  <text x="120" y="110" font-family="DejaVu Serif" font-size="22" font-weight="bold" fill="#c02020"
        text-anchor="middle">Metafile 123</text>
  <text x="20" y="160" font-family="DejaVu Sans" font-size="16" fill="#2040a0">small text, ok?</text>
</svg>
EOF

# blur FILE: the file blurred by 1.5 pixels.
psnr() {
  "$magick" "$1" -blur 0x1.5 a.png
  "$magick" "$2" -blur 0x1.5 b.png
  "$compare_program" -metric PSNR a.png b.png null: 2>&1 || true
}

status=0
# declared FILE: the size in pixels at 96 per inch that an EMF's frame (0.01 mm) declares.
declared() {
  python3 -c 'import struct, sys
l, t, r, b = struct.unpack("<4i", open(sys.argv[1], "rb").read()[24:40])
print("%dx%d" % ((abs(r - l) * 96 + 1270) // 2540, (abs(b - t) * 96 + 1270) // 2540))' "$1"
}

# within SIZE SIZE: both sizes agree within a pixel.
within() {
  awk -v a="$1" -v b="$2" 'BEGIN { split(a, p, "x"); split(b, q, "x")
    exit !((p[1] - q[1])^2 <= 1 && (p[2] - q[2])^2 <= 1) }'
}

printf '%-12s %-4s %10s %9s %9s\n' drawing kind "PSNR (dB)" ours declared
for drawing in shapes transforms strokes dashes bitmap text; do
  reference_svg=$drawing.svg
  [[ -f "$drawing-reference.svg" ]] && reference_svg=$drawing-reference.svg
  rsvg-convert "$reference_svg" -o "$drawing.png"
  for kind in emf wmf; do
    inkscape "$drawing.svg" --export-type="$kind" --export-filename="$drawing.$kind" >/dev/null 2>&1
    rm -rf frames && mkdir frames
    # Inkscape rounds a metafile's size (an EMF to whole millimetres), leaving a margin at the right
    # and bottom; the PNG gets the same margin, so both are drawn at one scale.
    "$cli" convert --colors halftone -o alone.gif "$drawing.$kind" >/dev/null
    size=$("$(dirname "$magick")/identify" -format '%wx%h' 'alone.gif[0]')
    if [[ "$kind" == emf ]]; then expected=$(declared "$drawing.emf")
    else expected=$("$(dirname "$magick")/identify" -format '%wx%h' "$drawing.png"); fi
    "$magick" "$drawing.png" -background white -extent "$size" reference.png
    "$cli" convert --colors halftone -o both.gif reference.png "$drawing.$kind" >/dev/null
    "$cli" split --format png both.gif frames/ >/dev/null
    value=$(psnr frames/both_1.png frames/both_2.png)
    printf '%-12s %-4s %10s %9s %9s\n' "$drawing" "$kind" "$value" "$size" "$expected"
    if [[ -n "${KEEP:-}" ]]; then
      mkdir -p "$KEEP"
      cp frames/both_1.png "$KEEP/$drawing-rsvg.png"
      cp frames/both_2.png "$KEEP/$drawing-$kind.png"
    fi
    if [[ "$drawing" != text ]] && ! awk -v v="$value" 'BEGIN { exit !(v == "inf" || v + 0 >= 35) }'; then
      echo "  below 35 dB" >&2
      status=1
    fi
    if ! within "$size" "$expected"; then
      echo "  more than a pixel from $expected" >&2
      status=1
    fi
  done
done
exit $status
