#!/usr/bin/env bash
# Peak memory and time of `pictamber-cli info` and `split` on GIFs that declare far more than
# their data holds, and on a long real animation, as whole processes, against the goals:
#   - four.gif (68 bytes: four 16384 x 16384 frames without data) and one.gif (32 bytes: one such
#     frame): info under 64 MB within 0.5 s; split under one 24-bit frame plus 64 MB (about 870 MB);
#   - cut.gif (a damaged extension, then frames whose LZW code size cannot be decoded): the same;
#   - long.gif (2000 frames of 320 x 240 from ffmpeg's test pattern): split near the document
#     (what info holds) plus two frames;
#   - hd.gif (530 full frames of 1920 x 1080) and uhd.gif (240 frames of 3840 x 2160, all but the
#     first the rectangle that changed), long screen recordings made by make_long_gif: info within
#     64 MB + the file and 0.5 s of processor time per 1000 frames; split within 64 MB + the file
#     + one 24-bit picture per worker (two) + the composed screen; every frame written.
# ImageMagick's `identify` on the same files is shown beside ours for reference (not on the
# screen recordings, whose every frame it would hold).
#   bench/declared_sizes.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cli="$build/cli/pictamber-cli"
[[ -x "$cli" ]] || { echo "build $cli first (Release)" >&2; exit 1; }

source bench/peers.sh
require_peers magick ffmpeg time

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'EOF'
import struct, sys
work = sys.argv[1]
def gif(frames, extra=b''):
    data = b'GIF89a' + struct.pack('<HHBBB', 1, 1, 0x80, 0, 0) + b'\0\0\0\xff\xff\xff' + extra
    for width, height, flags, image in frames:
        data += b'\x2c' + struct.pack('<HHHHB', 0, 0, width, height, flags) + image
    return data + b'\x3b'
empty = b'\x02\x00'
open(f'{work}/four.gif', 'wb').write(gif([(16384, 16384, 0, empty)] * 4))
open(f'{work}/one.gif', 'wb').write(gif([(16384, 16384, 0, empty)]))
open(f'{work}/cut.gif', 'wb').write(gif([(16000, 16000, 0, b'\x0c\x05\x01\x02\x03\x04\x05\x00'),
                                          (16000, 16000, 0x40, b'\x0d\x02\xff\xff\x00')],
                                         extra=b'\x21\xf9\x07\x05\x00\x00\x00\x00\x00\x00\x00'))
EOF
ffmpeg -loglevel error -f lavfi -i testsrc=size=320x240:rate=25 -frames:v 2000 -y "$work/long.gif"
"$build/bench/make_long_gif" "$work/hd.gif" 530 1920 1080
"$build/bench/make_long_gif" "$work/uhd.gif" 240 3840 2160 --sub

# "seconds cpu_seconds peak_KB pictures" of one run of the command; its output goes to $work/out,
# made afresh.
measure() {
  rm -rf "$work/out"
  mkdir "$work/out"
  /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" >/dev/null 2>&1 || true
  read -r wall user sys kb < <(tail -n 1 "$work/time")
  echo "$wall $(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }') $kb $(find "$work/out" -name "*_*" | wc -l)"
}

printf '%-10s %-24s %8s %8s %10s %9s\n' file job seconds cpu peak_MB pictures
for name in four one cut long hd uhd; do
  gif="$work/$name.gif"
  for job in info identify split-bmp split-png split-composed; do
    case "$job" in
      info) result=$(measure "$cli" info "$gif") ;;
      identify)
        [[ $name == hd || $name == uhd ]] && continue
        result=$(measure "${magick%convert*}identify${magick##*convert}" "$gif") ;;
      split-bmp) result=$(measure "$cli" split --format bmp "$gif" "$work/out") ;;
      split-png) result=$(measure "$cli" split --format png "$gif" "$work/out") ;;
      split-composed) result=$(measure "$cli" split --format png --composed "$gif" "$work/out") ;;
    esac
    read -r seconds cpu kb pictures <<<"$result"
    printf '%-10s %-24s %8s %8s %10d %9s\n' "$name" "$job" "$seconds" "$cpu" $((kb / 1024)) "$pictures"
  done
done
for name in hd uhd; do
  bytes=$(stat -c %s "$work/$name.gif")
  frames=$("$cli" info "$work/$name.gif" | grep -c '^frame ')
  screen=$("$cli" info "$work/$name.gif" | sed -n 's/^screen: \([0-9]*\) x \([0-9]*\).*/\1 \2/p')
  read -r w h <<<"$screen"
  echo "$name.gif: $frames frames of $w x $h in $((bytes / 1048576)) MB;" \
    "goals: info < $(((64 * 1048576 + bytes) / 1048576)) MB within $(awk -v f="$frames" 'BEGIN { print f * 0.5 / 1000 }') s of processor time," \
    "split < $(((64 * 1048576 + bytes + 3 * 3 * w * h) / 1048576)) MB, $frames pictures"
done
# The second round of hostile files: their goal is 64 MB + their size, in time that follows it.
#   many300.gif: 300 frames declaring 16384 x 16384 without data, info --json (hashing was minutes);
#   comments.gif: a comment and an application extension of 12 million one-byte sub-blocks each;
#   restore.gif: 300 restore-previous pixels on a 16384 x 16384 screen, split --composed (7 minutes
#   and 1 GB before; now refused with the size it would write);
#   --list /dev/zero: a list that never ends (grew until memory ran out; now refused).
python3 - "$work" <<'EOF2'
import struct, sys
work = sys.argv[1]
head = b'GIF89a' + struct.pack('<HHBBB', 1, 1, 0x80, 0, 0) + b'\0\0\0\xff\xff\xff'
frame = b'\x2c' + struct.pack('<HHHHB', 0, 0, 16384, 16384, 0) + b'\x02\x00'
open(f'{work}/many300.gif', 'wb').write(head + frame * 300 + b'\x3b')
blocks = b'\x01x' * 12_000_000 + b'\0'
pixel = b'\x2c' + struct.pack('<HHHHB', 0, 0, 1, 1, 0) + b'\x02\x02\x44\x01\x00'
open(f'{work}/comments.gif', 'wb').write(head + b'\x21\xfe' + blocks + b'\x21\xff\x0bXMP DataXMP' + blocks + pixel + b'\x3b')
screen = b'GIF89a' + struct.pack('<HHBBB', 16384, 16384, 0x80, 0, 0) + b'\xff\0\0\0\xff\0'
control = b'\x21\xf9\x04\x0c\x01\x00\x00\x00'
corner = b'\x2c' + struct.pack('<HHHHB', 16383, 16383, 1, 1, 0) + b'\x02\x02\x4c\x01\x00'
open(f'{work}/restore.gif', 'wb').write(screen + (control + corner) * 300 + b'\x3b')
EOF2
printf '%-14s %-24s %8s %8s %10s %9s\n' file job seconds cpu peak_MB size_MB
for job in "many300 info-json" "comments info" "restore split-composed" "zero list"; do
  read -r name kind <<<"$job"
  case "$kind" in
    info-json) result=$(measure "$cli" info --json "$work/$name.gif") ;;
    info) result=$(measure "$cli" info "$work/$name.gif") ;;
    split-composed) result=$(measure "$cli" split --format png --composed "$work/$name.gif" "$work/out") ;;
    list) result=$(measure "$cli" convert -o "$work/zero.gif" --list /dev/zero) ;;
  esac
  read -r seconds cpu kb pictures <<<"$result"
  size=0
  [[ -f "$work/$name.gif" ]] && size=$(( $(stat -c %s "$work/$name.gif") / 1048576 ))
  printf '%-14s %-24s %8s %8s %10d %9s\n' "$name" "$kind" "$seconds" "$cpu" $((kb / 1024)) "$size"
done

echo "goals: info < 64 MB within 0.5 s; split < 870 MB (one 16384 x 16384 frame in 24 bits + 64 MB);"
echo "       long.gif split near its info peak + 2 x 0.23 MB"
