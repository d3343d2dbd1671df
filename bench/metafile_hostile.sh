#!/usr/bin/env bash
# Peak memory and time of loading hostile metafiles, as whole processes (bench/resize_tool: the
# loader the conversion uses, then a fit to 64 x 64), against the goal: each within 64 MB + its
# file size + the picture it honestly draws, in time that follows its size.
#   polygon.emf          one polygon of 200000 edges, nearly all crossing each other (a star)
#   polygon-hatched.emf  the same star with a hatched brush (drawn through the brush, not the raster)
#   clip-rects.emf       a clip region of 100000 rectangles in no order, then one fill of it all
#   clip-excluded.emf    100000 one-pixel holes cut in the clip one record each, then one fill
#   clip-added.emf       the same 100000 rectangles added to the clip one record each, then one fill
#   clip-path.emf        the star's path made the clip, then one fill
#   frame.emf            108 bytes declaring a frame of 16384 x 16384 pixels (768 MB honestly drawn)
#   padded.emf           a small drawing followed by 3 GB of sparse padding
# The pictures are 1000 x 1000 (3 MB) but for frame.emf.
#   bench/metafile_hostile.sh [BUILD_DIR...]
# Each build given (default build) loads every file in turn, so that a build from before a change
# and one from after it are shown side by side; a load is stopped after LIMIT seconds (300).
set -euo pipefail
cd "$(dirname "$0")/.."
builds=("${@:-build}")
tools=()
for build in "${builds[@]}"; do
  tool="$build/bench/resize_tool"
  [[ -x "$tool" ]] || { echo "build $tool first (Release)" >&2; exit 1; }
  tools+=("$(realpath "$tool")")
done
limit=${LIMIT:-300}

source bench/peers.sh
require_peers time

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'EOF'
import math, os, random, struct, sys
work = sys.argv[1]

def record(kind, payload):
    payload += b'\0' * (-len(payload) % 4)
    return struct.pack('<II', kind, 8 + len(payload)) + payload

def emf(records, side_pixels):
    hundredths = (side_pixels * 2540 + 48) // 96
    body = b''.join(records) + struct.pack('<IIIII', 14, 20, 0, 16, 20)
    header = struct.pack('<II4i4iIIIIHHIII4i', 1, 88, 0, 0, side_pixels - 1, side_pixels - 1,
                         0, 0, hundredths, hundredths, 0x464D4520, 0x10000, 88 + len(body),
                         len(records) + 2, 16, 0, 0, 0, 0, 960, 960, 254, 254)
    return header + body

def brush(index, style, colour, hatch=0):
    return record(39, struct.pack('<IIII', index, style, colour, hatch))

select = lambda index: record(37, struct.pack('<I', index))
null_pen = select(0x80000008)

def star(n=200000, side=1000):
    # Every vertex joined to one nearly opposite: each edge crosses most of the others.
    step = n // 2 - 1
    points = []
    for i in range(n):
        angle = 2 * math.pi * ((i * step) % n) / n
        points.append((int(side / 2 + (side / 2 - 2) * math.cos(angle)), int(side / 2 + (side / 2 - 2) * math.sin(angle))))
    return struct.pack('<4iI', 0, 0, side, side, n) + b''.join(struct.pack('<ii', x, y) for x, y in points)

fill_all = record(43, struct.pack('<4i', 0, 0, 1000, 1000))
red = brush(1, 0, 0x0000FF) + select(1)
open(f'{work}/polygon.emf', 'wb').write(emf([red, null_pen, record(3, star())], 1000))
open(f'{work}/polygon-hatched.emf', 'wb').write(emf([brush(1, 2, 0x0000FF, 4), select(1), null_pen, record(3, star())], 1000))

# In no order: QRegion appends rectangles given top to bottom in constant time, any other order
# costs it a merge with all it holds.
rects = [(x * 4, y * 4, x * 4 + 3, y * 4 + 2) for y in range(250) for x in range(400)]
random.Random(1).shuffle(rects)
region = struct.pack('<IIII4i', 32, 1, len(rects), 16 * len(rects), 0, 0, 1000, 1000) + b''.join(struct.pack('<4i', *r) for r in rects)
open(f'{work}/clip-rects.emf', 'wb').write(emf([red, null_pen, record(75, struct.pack('<II', len(region), 5) + region), fill_all], 1000))

# The same rectangles (as one-pixel holes) taken away one record at a time, and added one at a time.
holes = [(x, y, x + 1, y + 1) for x, y, _, _ in rects]
open(f'{work}/clip-excluded.emf', 'wb').write(emf([red, null_pen] + [record(29, struct.pack('<4i', *r)) for r in holes] + [fill_all], 1000))
def one_rect_region(r, mode):
    data = struct.pack('<IIII4i', 32, 1, 1, 16, *r) + struct.pack('<4i', *r)
    return record(75, struct.pack('<II', len(data), mode) + data)
open(f'{work}/clip-added.emf', 'wb').write(emf([red, null_pen, one_rect_region((0, 0, 1, 1), 5)] + [one_rect_region(r, 2) for r in rects] + [fill_all], 1000))

path = [record(59, b''), record(3, star()), record(60, b''), record(67, struct.pack('<I', 5))]
open(f'{work}/clip-path.emf', 'wb').write(emf([red, null_pen] + path + [fill_all], 1000))

frame = emf([], 16384)
assert len(frame) == 108
open(f'{work}/frame.emf', 'wb').write(frame)

with open(f'{work}/padded.emf', 'wb') as out:
    out.write(emf([red, null_pen, record(43, struct.pack('<4i', 100, 100, 900, 900))], 1000))
    out.truncate(3 << 30)
EOF

# "seconds cpu_seconds peak_MB status" of one load by tool $1 of file $2; a refusal is a result
# too (its message follows).
run() {
  local status=0
  /usr/bin/time -f '%e %U %S %M' -o "$work/time" timeout "$limit" "$1" "$2" "$work/out.bmp" 64 64 \
    >/dev/null 2>"$work/err" || status=$?
  read -r wall user sys kb < <(tail -n 1 "$work/time")
  echo "$wall $(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }') $((kb / 1024)) $status"
}

printf '%-20s %-24s %10s %8s %8s %10s %10s  %s\n' file build size_MB seconds cpu peak_MB goal_MB result
for name in polygon polygon-hatched clip-rects clip-excluded clip-added clip-path frame padded; do
  file="$work/$name.emf"
  bytes=$(stat -c %s "$file")
  picture=$((1000 * 1000 * 3))
  [[ $name == frame ]] && picture=$((16384 * 16384 * 3))
  for i in "${!tools[@]}"; do
    read -r seconds cpu mb status < <(run "${tools[$i]}" "$file")
    result=drawn
    [[ $status == 124 ]] && result="stopped after $limit s"
    [[ $status == 0 || $status == 124 ]] || result="failed: $(head -c 100 "$work/err" | tr '\r\n' '  ')"
    printf '%-20s %-24s %10d %8s %8s %10s %10d  %s\n' "$name" "${builds[$i]}" $((bytes / 1048576)) "$seconds" \
      "$cpu" "$mb" $(((64 * 1048576 + bytes + picture) / 1048576)) "$result"
  done
done
