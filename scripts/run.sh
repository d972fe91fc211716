#!/usr/bin/env bash
# Sets the machine up, builds Murvane (Release), installs the plug-ins for the
# current user and renders the demo.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

jobs=$(nproc)
cmake --preset release
cmake --build --preset release --parallel "$jobs"

artefacts=build/release/plugin/Murvane_artefacts/Release

install_bundle() {   # <source> <destination folder>
    local source=$1 destination=$2
    [ -e "$source" ] || return 0
    mkdir -p "$destination"
    rm -rf "$destination/$(basename "$source")"
    cp -R "$source" "$destination/"
    echo "  $destination/$(basename "$source")"
}

echo "Installed plug-ins:"
install_bundle "$artefacts/VST3/Murvane.vst3" "$HOME/.vst3"
install_bundle "$artefacts/LV2/Murvane.lv2" "$HOME/.lv2"
install_bundle "$artefacts/VST/Murvane.so" "$HOME/.vst"
echo "Standalone app: $PWD/$artefacts/Standalone/Murvane"

mkdir -p demo
build/release/tools/murvane-render -o demo/murvane-demo.wav
