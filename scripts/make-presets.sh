#!/usr/bin/env bash
# Makes the factory presets into instrument/presets/factory/ (see its
# README.md): renders their notes with FluidSynth and the FluidR3 sound font
# into a temporary folder beside the project's own synthetic samples, analyses
# each sample with the instrument and writes its state, the same bytes on
# every run. Run it again after a change
# of the presets in tools/MakePresets.cpp, then list new files in
# instrument/presets/factory/CMakeLists.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

jobs=${JOBS:-2}
cmake --preset test > /dev/null
cmake --build --preset test --parallel "$jobs" --target murvane-make-presets

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build/test/tools/murvane-make-presets instrument/presets/factory "$work"
