#!/usr/bin/env bash
# Installs, from Debian's archive only, everything needed to build, run and test.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang clang-format libclang-rt-14-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  libcurl4-openssl-dev nlohmann-json3-dev libicu-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev libsoxr-dev
  xvfb xauth dbus dbus-x11 x11-utils xdotool imagemagick
  python3 python3-dbus python3-gi openssl ca-certificates
  libnotify-dev libkeybinder-3.0-dev dunst
  libpulse-dev pulseaudio pulseaudio-utils espeak-ng libxtst-dev libx11-dev libopenblas-dev
  libopenblas-serial-dev
  libsodium-dev libarchive-dev minisign
)

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
# npm fetches source packages; a Node.js that brings its own npm must not be replaced.
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# whisper.cpp (with ggml) is compiled from source: fetched once into the user's cache folder.
bash "$(dirname "$0")/fetch-whisper-source.sh" >/dev/null
