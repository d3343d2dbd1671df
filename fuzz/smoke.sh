#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a short while (60 s unless FUZZ_SECONDS says
# otherwise) from its kept corpus in fuzz/corpus/. New inputs go to a scratch folder, so the kept
# corpus stays as committed. A crash, a leak, a timeout or running out of memory fails the run; the
# seed is fixed so that every run makes the same search.
#   fuzz/smoke.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-fuzz}"
seconds="${FUZZ_SECONDS:-60}"
scripts/install-deps.sh --fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DPICTAMBER_FUZZ=ON -DPICTAMBER_TESTS=OFF -DPICTAMBER_BENCH=OFF >/dev/null
# target:corpus folder (FUZZ_TARGETS may name fewer)
targets=(${FUZZ_TARGETS:-fuzz_gif_read:gif fuzz_split:split fuzz_bmp:bmp fuzz_load_picture:picture fuzz_wmf:wmf fuzz_emf:emf})
names=()
for entry in "${targets[@]}"; do names+=("${entry%%:*}"); done
cmake --build "$build" --target "${names[@]}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export QT_QPA_PLATFORM=offscreen
for entry in "${targets[@]}"; do
  target="${entry%%:*}"
  corpus="${entry##*:}"
  mkdir -p "$scratch/$corpus"
  echo "== $target, ${seconds} s" >&2
  (cd "$scratch" && "$OLDPWD/$build/fuzz/$target" -seed=1 -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=20 \
    "$scratch/$corpus" "$OLDPWD/fuzz/corpus/$corpus" 2>&1 | tail -25)
done
