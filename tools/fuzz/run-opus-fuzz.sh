#!/usr/bin/env bash
# Builds the Ogg Opus reader's fuzzer with clang (libraries instrumented for
# coverage, AddressSanitizer and UndefinedBehaviorSanitizer) and runs it.
#   tools/fuzz/run-opus-fuzz.sh [seconds]     default 20
# Needs the Debian packages clang and libclang-rt-14-dev. Shares the build
# folder build/fuzz with the archive fuzzer. New inputs found go to
# build/fuzz/corpus-opus; a crash leaves its input in build/fuzz and makes the
# script fail.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
seconds="${1:-20}"
build="$root/build/fuzz"
jobs="${QV_JOBS:-4}"

cc="$(command -v clang || command -v clang-14 || true)"
cxx="$(command -v clang++ || command -v clang++-14 || true)"
if [ -z "$cc" ] || [ -z "$cxx" ]; then
  echo "run-opus-fuzz: clang is not installed (Debian: clang libclang-rt-14-dev)" >&2
  exit 2
fi

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz_opus_reader --parallel "$jobs"

corpus="$build/corpus-opus"
mkdir -p "$corpus"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tools/fuzz/opus-lsan.supp:print_suppressions=0"
cd "$build"
"$build/tools/fuzz/fuzz_opus_reader" \
  -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  "$corpus" "$root/tools/fuzz/corpus/opus"
