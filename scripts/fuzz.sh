#!/usr/bin/env bash
# Builds the state-chunk fuzzer (clang, libFuzzer, ASan, UBSan) and runs it
# from the seed corpus for a while: FUZZ_SECONDS, 60 by default.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

cmake --preset fuzz
cmake --build --preset fuzz --parallel "$(nproc)"

# New inputs go to a scratch folder; the committed seeds stay as they are.
# Inputs may reach 1 MiB and a little more, past the longest text the reader
# accepts (StateChunk::maximumTextLength), so that work that grows faster
# than the input shows: the reader takes under a second for 1 MiB even with
# the sanitizers, while the quadratic one it replaced took about 20 s for
# 1 MiB of empty attributes without them. An input that takes longer than
# 10 s counts as a failure (a hang).
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" \
    build/fuzz/tests/fuzz/state_chunk_fuzzer -max_total_time="${FUZZ_SECONDS:-60}" -max_len=$(((1 << 20) + 64)) \
    -timeout=10 -print_final_stats=1 "$work" tests/fuzz/corpus
