#!/usr/bin/env bash
# Starts the window on a virtual X display and saves pictures of its pages, its menus, the about
# box, the frame list while files are dragged over it and a conversion with its progress bar, so that the Chinese texts can be checked by eye. Usage: scripts/screenshot.sh [OUT]
# (default: screenshots/window under the build folder). The settings go to a temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --display
build=${BUILD_DIR:-build}
# An existing build folder keeps its own configuration.
[[ -f "$build/CMakeCache.txt" ]] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target pictamber
out=${1:-$build/screenshots/window}
mkdir -p "$(dirname "$out")"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/runtime"
XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=xcb \
  xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24" \
  "$build/app/pictamber" --screenshot "$(realpath "$out")"
ls -1 "$(dirname "$out")"/"$(basename "$out")"-*.png
