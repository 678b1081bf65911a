#!/usr/bin/env bash
# Configures the clang tree that holds the libFuzzer targets; the whole tree is built with ASan and
# UBSan, so its test suite is also the AddressSanitizer run in CI.
#   scripts/configure-fuzz-tree.sh [build dir]   (default: build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."

dir="${1:-build-fuzz}"
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZORV_BUILD_FUZZERS=ON -DZORV_BUILD_BENCHMARKS=OFF
