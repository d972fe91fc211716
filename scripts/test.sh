#!/usr/bin/env bash
# Sets the machine up, builds Murvane with its tests and benchmarks (warnings
# are errors) and runs the tests. Tests that need a display run under a
# virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

jobs=$(nproc)
cmake --preset test
cmake --build --preset test --parallel "$jobs"
xvfb-run -a --server-args="-screen 0 1280x1024x24" ctest --preset test --parallel "$jobs"
