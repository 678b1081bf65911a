#!/usr/bin/env bash
# Builds every fuzz_* target with clang (the whole tree instrumented) in build-fuzz and runs each
# for FUZZ_SECONDS (default 60) on its seed corpus in tests/fuzz/corpus/<target>/, with the
# dictionary of its input format (tests/fuzz/<target>.dict, else xml.dict for the XML readers),
# FUZZ_JOBS (default: the number of cores) at a time.
# Usage: scripts/run-fuzzers.sh [--long] [target ...]   (default: every fuzz_* target)
#   --long       each target runs FUZZ_RUNS inputs (default 1000000) or FUZZ_SECONDS (default 900),
#                whichever ends first
#   FUZZ_RUNS=n  a run of n inputs (and at most FUZZ_SECONDS) without --long
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${root}/build-fuzz"
jobs="${FUZZ_BUILD_JOBS:-4}"

long=0
if [ "${1:-}" = "--long" ]; then
    long=1
    shift
fi

if [ "${long}" -eq 1 ]; then
    seconds="${FUZZ_SECONDS:-900}"
    runs="${FUZZ_RUNS:-1000000}"
else
    seconds="${FUZZ_SECONDS:-60}"
    runs="${FUZZ_RUNS:--1}"
fi

# The targets that read XML share one dictionary.
xml_targets=" fuzz_beat_file fuzz_dev_settings fuzz_kit_file fuzz_midi_mapping fuzz_state_block fuzz_user_settings "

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

# The targets run side by side, as many at a time as the machine has cores (FUZZ_JOBS), each into its
# own log; the logs are printed in order when all have ended.
run_target() {
    local target="$1"
    local exe seeds work artifacts dict
    exe="$(find "${build}" -type f -name "${target}" -perm -u+x | head -n 1)"
    seeds="${root}/tests/fuzz/corpus/${target}"
    work="${build}/corpus/${target}"
    artifacts="${build}/artifacts/${target}"
    mkdir -p "${work}" "${artifacts}"

    local corpora=("${work}")
    [ -d "${seeds}" ] && corpora+=("${seeds}")

    local options=(-max_total_time="${seconds}" -runs="${runs}" -print_final_stats=1 -artifact_prefix="${artifacts}/")
    dict="${root}/tests/fuzz/${target}.dict"
    if [ ! -f "${dict}" ] && [[ "${xml_targets}" == *" ${target} "* ]]; then
        dict="${root}/tests/fuzz/xml.dict"
    fi
    [ -f "${dict}" ] && options+=(-dict="${dict}")

    if [ "${runs}" -ge 0 ]; then
        echo "== ${target}: ${runs} inputs or ${seconds} s"
    else
        echo "== ${target}: ${seconds} s"
    fi
    if ! "${exe}" "${options[@]}" "${corpora[@]}"; then
        echo "!! ${target} found a failure; inputs in ${artifacts}" >&2
        return 1
    fi
}

logs="${build}/fuzz-logs"
rm -rf "${logs}"
mkdir -p "${logs}"
parallel="${FUZZ_JOBS:-$(nproc)}"
pids=()
for target in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "${parallel}" ]; do
        wait -n || true
    done
    run_target "${target}" > "${logs}/${target}.log" 2>&1 &
    pids+=("$!")
done

status=0
for i in "${!targets[@]}"; do
    if ! wait "${pids[$i]}"; then
        status=1
    fi
    cat "${logs}/${targets[$i]}.log"
done

exit "${status}"
