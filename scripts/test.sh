#!/usr/bin/env bash
# Sets up the machine, builds everything and runs the whole test suite through CTest, then the
# end-to-end test of the app in a real window (scripts/test-window.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${ZORV_SKIP_DEPS:-0}" != "1" ]; then
    bash scripts/install-deps.sh
fi
bash scripts/build.sh build
ctest --test-dir build --output-on-failure --parallel "${ZORV_JOBS:-$(nproc)}" --timeout 600
ZORV_SKIP_DEPS=1 bash scripts/test-window.sh build
