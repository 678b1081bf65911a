#!/usr/bin/env bash
# Installs every Debian package that building, testing, running and the content tools need.
# Safe to run again: apt-get only installs what is missing.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
    SUDO=sudo
else
    SUDO=
fi

export DEBIAN_FRONTEND=noninteractive

PACKAGES=(
    build-essential cmake ninja-build pkg-config ccache git
    clang clang-format libclang-rt-14-dev
    juce-modules-source
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxdamage1 libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev
    libgl-dev libglu1-mesa-dev mesa-common-dev
    libcurl4-openssl-dev libwebkit2gtk-4.0-dev libgtk-3-dev
    libflac-dev libvorbis-dev libogg-dev
    libfftw3-dev
    libexpat1-dev
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    python3 python3-numpy
    fonts-texgyre fonts-roboto-unhinted
    xvfb xauth x11-utils
    xdotool x11-apps
)

$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${PACKAGES[@]}"
