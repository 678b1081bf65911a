#!/usr/bin/env bash
# Builds every fuzz_* target with clang (the whole tree instrumented) in build-fuzz and runs each
# for FUZZ_SECONDS (default 60) on its seed corpus in tests/fuzz/corpus/<target>/.
# Usage: scripts/run-fuzzers.sh [target ...]   (default: every fuzz_* target)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${root}/build-fuzz"
seconds="${FUZZ_SECONDS:-60}"
jobs="${FUZZ_BUILD_JOBS:-4}"

bash "${root}/scripts/configure-fuzz-tree.sh" "${build}"

if [ "$#" -gt 0 ]; then
    targets=("$@")
else
    mapfile -t targets < <(ninja -C "${build}" -t targets all | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\): .*/\1/p' | sort -u)
fi

if [ "${#targets[@]}" -eq 0 ]; then
    echo "No fuzz_* targets found" >&2
    exit 1
fi

ninja -C "${build}" -j "${jobs}" "${targets[@]}"

status=0
for target in "${targets[@]}"; do
    exe="$(find "${build}" -type f -name "${target}" -perm -u+x | head -n 1)"
    seeds="${root}/tests/fuzz/corpus/${target}"
    work="${build}/corpus/${target}"
    artifacts="${build}/artifacts/${target}"
    mkdir -p "${work}" "${artifacts}"

    corpora=("${work}")
    [ -d "${seeds}" ] && corpora+=("${seeds}")

    # A dictionary of the input format, when the target has one: tests/fuzz/<target>.dict.
    options=()
    [ -f "${root}/tests/fuzz/${target}.dict" ] && options+=("-dict=${root}/tests/fuzz/${target}.dict")

    echo "== ${target}: ${seconds} s"
    if ! "${exe}" -max_total_time="${seconds}" -print_final_stats=1 ${options[@]+"${options[@]}"} \
            -artifact_prefix="${artifacts}/" "${corpora[@]}"; then
        echo "!! ${target} found a failure; inputs in ${artifacts}" >&2
        status=1
    fi
done

exit "${status}"
