#!/usr/bin/env bash
# Configures and builds one build tree.
#   scripts/build.sh <build dir> [target...] ; extra cmake options through ZORV_CMAKE_ARGS.
set -euo pipefail
cd "$(dirname "$0")/.."

dir="${1:-build}"
shift || true

jobs="${ZORV_JOBS:-$(nproc)}"
generator=()
if command -v ninja > /dev/null; then
    generator=(-G Ninja)
fi

# Reuse an existing tree's generator; configure fresh trees with ours.
if [ -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" ${ZORV_CMAKE_ARGS:-}
else
    cmake -S . -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${ZORV_CMAKE_ARGS:-}
fi

if [ "$#" -gt 0 ]; then
    cmake --build "$dir" --parallel "$jobs" --target "$@"
else
    cmake --build "$dir" --parallel "$jobs"
fi
