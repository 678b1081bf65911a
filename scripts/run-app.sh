#!/usr/bin/env bash
# Sets up the machine, builds the standalone app with its demo content and starts it.
# On first run the demo sample pack and the factory kits, beats and mappings are installed into the
# app's presets folder (nothing the user already has is overwritten).
# With no display available it starts a virtual one (Xvfb), so the app can still run headless; Ctrl-C
# quits the app normally.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh build ZORV_Standalone zorv_install zorv_generate_demopack zorv_generate_content zorv_generate_manual

find_tool() {
    local path="build/$1"
    [ -x "$path" ] || path="$(find build -type f -name "$2" -perm -u+x | head -n 1)"
    echo "$path"
}

app="$(find_tool ZORV_artefacts/RelWithDebInfo/Standalone/ZORV ZORV)"
installer="$(find_tool tools/zorv_install_artefacts/RelWithDebInfo/zorv_install zorv_install)"

"$installer" build/generated/demo/Samples/samples.kpak build/generated/content/presets \
    --mappings build/generated/content/resources --manual build/generated/manual/manual.html

if [ -n "${DISPLAY:-}" ]; then
    exec "$app"
fi

# The virtual display runs in a session of its own, so Ctrl-C reaches only the app: the app quits
# normally (writing its settings) and the display is stopped after it. Under xvfb-run the display got
# the same Ctrl-C and died first, and the app went down with it without saving anything.
echo "No DISPLAY: running under a virtual display (Xvfb)."
display_file="$(mktemp)"
setsid Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3> "$display_file" 2> /dev/null &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2> /dev/null || true; rm -f "$display_file"' EXIT

for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    kill -0 "$xvfb_pid" 2> /dev/null || break
    sleep 0.1
done

if [ ! -s "$display_file" ]; then
    echo "The virtual display (Xvfb) did not start." >&2
    exit 1
fi

export DISPLAY=":$(head -n 1 "$display_file")"
status=0
"$app" || status=$?
exit "$status"
