#!/usr/bin/env bash
# Sets up the machine, builds the standalone app with its demo content and starts it.
# On first run the demo sample pack and the factory kits, beats and mappings are installed into the
# app's presets folder (nothing the user already has is overwritten).
# With no display available it starts a virtual one (Xvfb), so the app can still run headless.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh build ZORV_Standalone zorv_install zorv_generate_demopack zorv_generate_content

find_tool() {
    local path="build/$1"
    [ -x "$path" ] || path="$(find build -type f -name "$2" -perm -u+x | head -n 1)"
    echo "$path"
}

app="$(find_tool ZORV_artefacts/RelWithDebInfo/Standalone/ZORV ZORV)"
installer="$(find_tool tools/zorv_install_artefacts/RelWithDebInfo/zorv_install zorv_install)"

"$installer" build/generated/demo/Samples/samples.kpak build/generated/content/presets \
    --mappings build/generated/content/resources

if [ -z "${DISPLAY:-}" ]; then
    echo "No DISPLAY: running under a virtual display (xvfb-run)."
    exec xvfb-run -a -s "-screen 0 1600x1000x24" "$app"
fi
exec "$app"
