#!/usr/bin/env bash
# Measures how well the pitch detector reads real instrument notes: renders
# 66 General MIDI notes (C1 to C7, several programs, low guitar, organ, bass
# and piano notes, notes with tremolo or vibrato, 44.1, 48 and 96 kHz, mono
# and stereo, some after a second of silence, some with reverb) with
# FluidSynth and the FluidR3 sound font into a temporary folder, and reports
# for the detector and for the method it replaced the share of notes read
# within 50 cents, the median error in cents and the octave errors. The
# rendered notes are removed afterwards; nothing is written to the tree
# except the build.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

soundfont=/usr/share/sounds/sf2/FluidR3_GM.sf2
jobs=${JOBS:-2}
cmake --preset test > /dev/null
cmake --build --preset test --parallel "$jobs" --target pitch_accuracy

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build/test/bench/pitch_accuracy --fluidsynth "$(command -v fluidsynth)" --soundfont "$soundfont" --work "$work/notes"
