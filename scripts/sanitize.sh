#!/usr/bin/env bash
# Builds the plug-in (JUCE included), its tools and every test with clang's
# ThreadSanitizer, and again with AddressSanitizer + UndefinedBehaviorSanitizer,
# and runs all tests under them: the libraries' without JUCE, the
# instrument's (processor, loading, voices, window lifetime) and the test
# host's, which loads the built VST3, LV2 and VST2 plug-ins. Window tests run
# under a virtual X server. Any report fails the run; tests/sanitizers/ lists
# the few reports inside JUCE that are suppressed, each with its reason.
#
# UBSan's function check is off (the asan preset): plug-in and host call each
# other through function pointer types that differ from the definitions only
# in spelling (FST's and JUCE's), as JUCE's bundled LV2 libraries do with their
# C callbacks.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

jobs=$(nproc)
sanitizers="$PWD/tests/sanitizers"

# The options hold for the builds too: the LV2 bundle's description is
# written by a helper program that loads the built plug-in.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$sanitizers/thread.supp"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$sanitizers/leak.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# FFTW keeps its planners' memory until the process ends. When the test host
# unloads the plug-in, FFTW goes with it and LeakSanitizer sees that memory
# unreferenced; loaded with every test program, FFTW stays, as in a host that
# uses it itself.
fftw="$(pkg-config --variable=libdir fftw3)/libfftw3.so.3"

for preset in tsan asan; do
    echo "== $preset"
    cmake --preset "$preset"
    cmake --build --preset "$preset" --parallel "$jobs"

    preload=()
    if [ "$preset" = asan ]; then preload=(env "LD_PRELOAD=$fftw"); fi
    xvfb-run -a --server-args="-screen 0 1280x1024x24" \
        "${preload[@]}" ctest --preset "$preset" --parallel "$jobs"
done
