#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need; does nothing when all are there.
set -euo pipefail
packages=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libopenmpt-dev libpng-dev libgif-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev ffmpeg
  xvfb xauth xdotool libx11-6 libx11-dev libxtst6 openbox clang-14 libclang-rt-14-dev clang-format
  shellcheck console-data
  dpkg-dev lintian desktop-file-utils appstream man-db file
)
# node and npm for the JavaScript's linter (tools/check-lint.sh) and the page tests' driver
# (puppeteer-core). A node and npm from elsewhere (not Debian's) serve as well; Debian's would
# conflict with them.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
# `install-deps.sh web`: also what the browser build and its tests need (make web, make test-web):
# emscripten; the three engines the page is tested in, Chromium, Firefox ESR and WebKitGTK
# (WebKitWebDriver and its MiniBrowser, shown in Xvfb, above); and PulseAudio with its recorder
# (parec) for the engines' sound.
if [ "${1:-}" = web ]; then
  packages+=(emscripten chromium firefox-esr webkit2gtk-driver pulseaudio pulseaudio-utils)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
