# Sourced by the whole-process benchmark scripts: finds the peer programs, installing them when missing.

# The real ImageMagick program, not a wrapper that may stand in front of it.
find_magick() {
  local candidate
  for candidate in convert-im6.q16 convert-im6 /usr/bin/convert convert; do
    if command -v "$candidate" >/dev/null && "$candidate" -version 2>/dev/null | grep -q ImageMagick; then
      command -v "$candidate"
      return 0
    fi
  done
  return 1
}

install_packages() {
  local sudo=()
  [[ $(id -u) -ne 0 ]] && sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "$@"
}

# Real photographs in JPEG, 1365x1074 to 5312x2988 (Ubuntu Touch wallpapers, 16 MB package).
photos_dir=/usr/share/backgrounds
photos_package=lomiri-wallpapers-16.04
photos_probe=$photos_dir/picosdeeuropa_by_Aitzol_Berasategi.jpg

# require_peers magick|ffmpeg|time|photos|gifsicle ...: installs what is missing; sets $magick when asked
# for it. The photographs land in $photos_dir.
require_peers() {
  local missing=() peer
  for peer in "$@"; do
    case "$peer" in
      magick) find_magick >/dev/null || missing+=(imagemagick) ;;
      ffmpeg) command -v ffmpeg >/dev/null || missing+=(ffmpeg) ;;
      time) [[ -x /usr/bin/time ]] || missing+=(time) ;;
      photos) [[ -f "$photos_probe" ]] || missing+=("$photos_package") ;;
      gifsicle) command -v gifsicle >/dev/null || missing+=(gifsicle) ;;
    esac
  done
  ((${#missing[@]} == 0)) || install_packages "${missing[@]}"
  for peer in "$@"; do
    [[ "$peer" == magick ]] && magick=$(find_magick)
  done
  return 0
}

# Runs the command, in the current folder, under /usr/bin/time -v; prints "wall-seconds
# cpu-seconds megabytes". CPU time (user + system) shows what the work costs when other programs
# share the cores.
measure() {
  /usr/bin/time -v -o time.txt "$@" >/dev/null 2>run.txt || { cat run.txt >&2; exit 1; }
  awk -F': ' '
    /Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i] }
    /User time|System time/ { cpu += $2 }
    /Maximum resident set size/ { kb = $2 }
    END { printf "%.2f %.2f %.0f\n", s, cpu, kb / 1024 }' time.txt
}
