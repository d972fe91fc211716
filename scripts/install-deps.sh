#!/usr/bin/env bash
# Installs what building, testing and benchmarking Murvane needs on Debian
# bookworm (FluidSynth and the FluidR3 General MIDI sound font among them:
# tests and benchmarks render real instrument notes with them, and espeak-ng
# the speech they measure the Formant on), and any
# further packages named on the command line. Idempotent:
# it asks apt only for packages that are missing, so a second run takes a
# moment.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config git
  juce-modules-source fst-dev libfftw3-dev libsimde-dev
  libflac-dev libvorbis-dev libogg-dev libsndfile1-dev
  libasound2-dev libfreetype6-dev libfontconfig1-dev libx11-dev libxext-dev
  libxrandr-dev libxinerama-dev libxcursor-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth lilv-utils
  fonts-dejavu-core fonts-urw-base35
  clang-14 libclang-rt-14-dev
  fluidsynth fluid-soundfont-gm espeak-ng
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
