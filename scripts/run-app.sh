#!/usr/bin/env bash
# Sets up the machine, builds the standalone app and starts it.
# With no display available it starts a virtual one (Xvfb), so the app can still run headless.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh build ZORV_Standalone

app="build/ZORV_artefacts/RelWithDebInfo/Standalone/ZORV"
[ -x "$app" ] || app="$(find build/ZORV_artefacts -type f -name ZORV -perm -u+x | head -n 1)"

if [ -z "${DISPLAY:-}" ]; then
    echo "No DISPLAY: running under a virtual display (xvfb-run)."
    exec xvfb-run -a -s "-screen 0 1600x1000x24" "$app"
fi
exec "$app"
