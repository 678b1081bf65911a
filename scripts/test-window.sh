#!/usr/bin/env bash
# The end-to-end window test: builds the standalone app and its demo content (or reuses the build
# tree), then runs the app in a real window on a virtual display (Xvfb) with a real-time-paced
# headless sound device, drives it with the pointer as a person would and checks what it shows,
# plays and saves. Prints PASS or FAIL per check and exits non-zero on any failure.
#   scripts/test-window.sh [build dir]   (default: build)
# Screenshots, the captured audio and the app's logs are left in <build dir>/e2e/.
set -euo pipefail
cd "$(dirname "$0")/.."

dir="${1:-build}"

if [ "${ZORV_SKIP_DEPS:-0}" != "1" ]; then
    bash scripts/install-deps.sh
fi
bash scripts/build.sh "$dir" ZORV_Standalone zorv_install zorv_droptarget zorv_dragsource zorv_generate_demopack zorv_generate_content zorv_generate_manual

find_tool() {
    local path="$dir/$1"
    [ -x "$path" ] || path="$(find "$dir" -type f -name "$2" -perm -u+x | head -n 1)"
    echo "$path"
}

app="$(find_tool ZORV_artefacts/RelWithDebInfo/Standalone/ZORV ZORV)"
installer="$(find_tool tools/zorv_install_artefacts/RelWithDebInfo/zorv_install zorv_install)"
# The other end of a file dragged out of the app's window.
ZORV_DROPTARGET="$(find_tool tools/zorv_droptarget_artefacts/RelWithDebInfo/zorv_droptarget zorv_droptarget)"
export ZORV_DROPTARGET
# The other end of a file dropped into it.
ZORV_DRAGSOURCE="$(find_tool tools/zorv_dragsource_artefacts/RelWithDebInfo/zorv_dragsource zorv_dragsource)"
export ZORV_DRAGSOURCE

# Parts of the designed window that are not in the app yet: their checks still run but report
# SKIP. Remove each name here as its part lands.
pending=""

exec python3 tests/window/window_test.py \
    --app "$app" --installer "$installer" \
    --pack "$dir/generated/demo/Samples/samples.kpak" \
    --presets "$dir/generated/content/presets" \
    --mappings "$dir/generated/content/resources" \
    --manual "$dir/generated/manual/manual.html" \
    --design "$dir/generated/design/figma-elements.json" \
    --out "$dir/e2e" --pending "$pending"
