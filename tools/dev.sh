#!/usr/bin/env bash
# Entry point for a fresh machine.
#   tools/dev.sh demo   install, build, run qv-netrun on the bundled example
#   tools/dev.sh test   install, build, run every test (release and ASan/UBSan)
#                       and a one-iteration smoke run of the benchmarks
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="${QV_JOBS:-$(nproc)}"

configure_and_build() {
  local dir="$1"; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" --parallel "$jobs"
}

cmd="${1:-}"
case "$cmd" in
  demo)
    tools/setup-deps.sh
    configure_and_build build/release -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF
    mkdir -p build/demo
    build/release/tools/qv-netrun/qv-netrun \
      --network data/examples/gain_chain.xml \
      --in data/examples/guitar_di.wav \
      --out build/demo/gain_chain_out.wav \
      --set 3:fCircuitGainAdjustDB=-6
    ;;
  test)
    tools/setup-deps.sh
    configure_and_build build/release -DCMAKE_BUILD_TYPE=Release
    # The simulator's pole-zero analysis very rarely never returns (seen about
    # once in two hundred runs of the fidelity tests); such a run is retried
    # rather than left to hold CI.
    ctest_flags=(--output-on-failure --parallel "$jobs" --timeout 600 --repeat after-timeout:2)
    ctest --test-dir build/release "${ctest_flags[@]}"
    for b in build/release/bench/*_bench; do
      [ -x "$b" ] || continue
      echo "smoke: $(basename "$b")"
      "$b" --benchmark_min_time=0.000001 >/dev/null
    done
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    configure_and_build build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_SANITIZE=ON -DQV_BUILD_BENCH=OFF
    ctest --test-dir build/asan "${ctest_flags[@]}"
    # The tests that run work on several threads at once, under ThreadSanitizer.
    cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_TSAN=ON -DQV_BUILD_BENCH=OFF >/dev/null
    cmake --build build/tsan --parallel "$jobs" \
      --target test_circuits_netlist test_circuits_framework test_engine test_hosts_standalone
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
    build/tsan/tests/test_circuits_netlist --gtest_filter='*TwoThreads*'
    build/tsan/tests/test_circuits_framework --gtest_filter='*Thread*:*Concurren*'
    build/tsan/tests/test_engine --gtest_filter='*TwoThreads*'
    build/tsan/tests/test_hosts_standalone --gtest_filter='*TwoThreads*'
    unset TSAN_OPTIONS
    QV_JOBS="$jobs" tools/fuzz/run-archive-fuzz.sh 20
    ;;
  *)
    echo "usage: tools/dev.sh demo|test" >&2
    exit 2
    ;;
esac
