#!/usr/bin/env bash
# Configures the clang tree that holds the libFuzzer targets; the whole tree is built with ASan and
# UBSan, so its test suite is also the AddressSanitizer run in CI.
#   scripts/configure-fuzz-tree.sh [build dir]   (default: build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."

dir="${1:-build-fuzz}"

# ZORV_PREGENERATED_DIR: see scripts/test-sanitizers.sh.
extra=()
if [ -n "${ZORV_PREGENERATED_DIR:-}" ]; then
    extra+=("-DZORV_PREGENERATED_DIR=${ZORV_PREGENERATED_DIR}")
fi

CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZORV_BUILD_FUZZERS=ON -DZORV_BUILD_BENCHMARKS=OFF "${extra[@]}"
