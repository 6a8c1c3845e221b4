#!/usr/bin/env bash
# Builds the libFuzzer target over the WebSocket decode-and-dispatch path with
# clang (ASan) and runs it for a bounded time on a copy of the seed corpus.
#   scripts/fuzz.sh [seconds]        (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
SECONDS_TO_RUN=${1:-60}
BUILD_DIR=${FUZZ_BUILD_DIR:-$ROOT/build-fuzz}

scripts/bootstrap.sh clang libclang-rt-14-dev

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address" >/dev/null
cmake --build "$BUILD_DIR" --target fuzz_ws_frames -j "${JOBS:-$(nproc)}"

CORPUS=$(mktemp -d)
trap 'rm -rf "$CORPUS"' EXIT
cp -r tests/net_ws_fuzz/corpus/. "$CORPUS"/
QT_QPA_PLATFORM=offscreen "$BUILD_DIR/tests/net_ws_fuzz/fuzz_ws_frames" \
  -max_total_time="$SECONDS_TO_RUN" -rss_limit_mb=4096 -max_len=65536 \
  -artifact_prefix="$BUILD_DIR/" "$CORPUS"
