#!/usr/bin/env bash
# Builds the sound model and the synthesizer with the scalar fallback kernel
# only (MURVANE_SIMD=OFF: no vector code, no SIMDe), without the plug-in and
# the analysis, and runs their tests. A minute or two.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

jobs=$(nproc)
build=build/scalar
cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release \
    -DMURVANE_SIMD=OFF \
    -DMURVANE_BUILD_PLUGIN=OFF \
    -DMURVANE_BUILD_ANALYSIS=OFF \
    -DMURVANE_BUILD_TESTS=ON \
    -DMURVANE_BUILD_BENCHMARKS=OFF \
    -DMURVANE_WARNINGS_AS_ERRORS=ON
cmake --build "$build" --parallel "$jobs" --target additive_model_tests additive_synthesis_tests
"$build/tests/additive/additive_model_tests"
"$build/tests/additive/additive_synthesis_tests"
