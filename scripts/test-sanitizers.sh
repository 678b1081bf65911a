#!/usr/bin/env bash
# Builds and runs the test suite under AddressSanitizer + UndefinedBehaviorSanitizer, and the
# concurrency stress tests (suites named *Stress*) under ThreadSanitizer.
#   scripts/test-sanitizers.sh [address|thread]   (default: both)
# With ZORV_ASAN_TREE=fuzz the AddressSanitizer run uses the clang libFuzzer tree (build-fuzz, the
# one scripts/run-fuzzers.sh builds), which is instrumented with ASan + UBSan throughout: CI then
# compiles one tree fewer.
set -euo pipefail
cd "$(dirname "$0")/.."

which="${1:-all}"
jobs="${ZORV_JOBS:-$(nproc)}"

# ZORV_PREGENERATED_DIR=<tree>/generated: take the generated content from a tree that has it instead
# of building the generators again (CI passes the plain tree's).
pregenerated=""
if [ -n "${ZORV_PREGENERATED_DIR:-}" ]; then
    pregenerated="-DZORV_PREGENERATED_DIR=${ZORV_PREGENERATED_DIR}"
fi

if [ "$which" = all ] || [ "$which" = address ]; then
    if [ "${ZORV_ASAN_TREE:-}" = fuzz ]; then
        asan_tree=build-fuzz
        bash scripts/configure-fuzz-tree.sh "$asan_tree"
        cmake --build "$asan_tree" --parallel "$jobs" --target zorv_tests
    else
        asan_tree=build-asan
        ZORV_CMAKE_ARGS="-DZORV_SANITIZER=address -DZORV_BUILD_BENCHMARKS=OFF $pregenerated" \
            bash scripts/build.sh "$asan_tree" zorv_tests
    fi
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_init_order=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp"
    ctest --test-dir "$asan_tree" --output-on-failure --parallel "$jobs" --timeout 900
fi

if [ "$which" = all ] || [ "$which" = thread ]; then
    ZORV_CMAKE_ARGS="-DZORV_SANITIZER=thread -DZORV_BUILD_BENCHMARKS=OFF $pregenerated" \
        bash scripts/build.sh build-tsan zorv_tests
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/sanitizers/tsan.supp"
    ctest --test-dir build-tsan --output-on-failure --parallel "$jobs" --timeout 900 -R 'Stress'
fi
