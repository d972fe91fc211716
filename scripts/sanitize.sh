#!/usr/bin/env bash
# Builds the libraries that need no JUCE with clang's ThreadSanitizer and with
# AddressSanitizer + UndefinedBehaviorSanitizer, and runs their tests.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

jobs=$(nproc)
for preset in tsan asan; do
    echo "== $preset"
    cmake --preset "$preset"
    cmake --build --preset "$preset" --parallel "$jobs"
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        ctest --preset "$preset" --parallel "$jobs"
done
