#!/usr/bin/env bash
# Formats the C++ sources in JUCE style (.clang-format at the root).
#   scripts/format.sh          rewrite the files in place
#   scripts/format.sh --check  list the files that differ and exit non-zero if any does
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files 'source/*.cpp' 'source/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' \
                                  'tools/*.cpp' 'tools/*.h' | grep -v '^tests/data/')

if [ "${1:-}" = "--check" ]; then
    status=0
    for f in "${files[@]}"; do
        if ! clang-format --style=file "$f" | cmp -s - "$f"; then
            echo "$f"
            status=1
        fi
    done
    exit "$status"
fi

clang-format --style=file -i "${files[@]}"
