#!/usr/bin/env bash
# Entry point for a fresh machine.
#   tools/dev.sh demo   install, build, render the bundled DI through the demo preset
#   tools/dev.sh test   install, build, run every test (release, ASan/UBSan, the
#                       threaded ones under TSan, archive, Opus and clone-file
#                       fuzzing) and a one-iteration smoke run of the benchmarks
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="${QV_JOBS:-$(nproc)}"
# The compiler cache hits across clones of the repository too (CI builds a
# fresh clone): paths are taken relative to the clone.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
# Our translation units use precompiled JUCE headers; the cache may take
# them only when it does not insist on their time stamps.
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
# A whole test run's objects (release, sanitizer and fuzzing builds) take
# under 1 GB in the cache, compressed: 4 GB keep the last few runs' while
# leaving the disk to the build folders. A cache allowed to grow to tens of
# gigabytes on a CI machine that keeps it took the room a run needs.
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-4G}"

# Seconds since the run began.
now() {
  echo $(( $(date +%s) - started ))
}

# Gigabytes free on the disk that holds the build folders.
free_gb() {
  df -Pk "$root/build" | awk 'NR == 2 { printf "%.1f", $4 / 1048576 }'
}

# Whether this run drops each build folder's objects once it is linked:
# QV_DROP_OBJECTS=1, as .ci/run sets, and the default where CI=true.
dropping_objects() {
  local drop=0
  [ "${CI:-}" = true ] && drop=1
  [ "${QV_DROP_OBJECTS:-$drop}" = 1 ]
}

# drop_objects DIR: once a build folder's last link is done, its objects,
# precompiled headers and static libraries go, where the run drops them: a
# CI clone is never built again, and the compiler cache keeps the objects
# for the next run. They are 5 GB of the three build folders, on CI
# machines whose disk once ran out.
drop_objects() {
  dropping_objects || return 0
  find "$1" \( -name '*.o' -o -name '*.gch' -o -name '*.a' \) -type f -delete
  echo "dev.sh: dropped the objects of $1 ($(free_gb) GB free)"
}

# timed NAME COMMAND...: runs one stage and keeps its start, end, status and
# the disk left at its end for the table at the end.
timed() {
  local name="$1" begin rc=0
  shift
  begin=$(now)
  echo "dev.sh: $name at $begin s"
  "$@" || rc=$?
  echo "$name|$begin|$(now)|$rc|$(free_gb)" >> "$stage_times"
  return "$rc"
}

# A process and everything it started.
kill_tree() {
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    kill_tree "$child"
  done
  kill "$1" 2>/dev/null || true
}

# The stages, in the order they began, with their times; stages that ran
# beside others overlap.
print_stage_times() {
  local rc=$? pid
  # A run that stops early ends what it left running beside it (paused
  # ones are let go first, or they would keep the signal pending).
  resume_trees
  for pid in ${bench_fuzz_pid:-} ${sanitizer_builds_pid:-}; do
    kill -0 "$pid" 2>/dev/null && kill_tree "$pid"
  done
  [ -s "${stage_times:-}" ] || return "$rc"
  echo "dev.sh: stage times (s from the start; stages at the lowest priorities ran beside the others)"
  printf '  %-32s %7s %7s %7s %8s  %s\n' stage start end took "GB free" result
  sort -t'|' -k2,2n "$stage_times" | while IFS='|' read -r name begin end status free; do
    local result=passed
    [ "$status" = 0 ] || result="failed ($status)"
    printf '  %-32s %7d %7d %7d %8s  %s\n' "$name" "$begin" "$end" $(( end - begin )) "$free" "$result"
  done
  echo "dev.sh: the whole run took $(now) s"
  # A test that cannot write its files fails with a message of its own,
  # far from the cause: say it here.
  if awk -F'|' '$5 != "" && $5 < 1 { low = 1 } END { exit !low }' "$stage_times"; then
    echo "dev.sh: the disk was nearly full (under 1 GB free at the end of a stage above): failures may be no fault of the code" >&2
  fi
  return "$rc"
}

# at_idle COMMAND...: runs a command or function at the idle scheduling
# class: it and everything it starts get a core only when no other process
# wants one, so it takes nothing from the tests beside it.
at_idle() {
  (
    chrt --idle -p 0 "$BASHPID" >/dev/null
    "$@"
  )
}

# at_low COMMAND...: runs a command or function below the normal priority
# (but above the idle class): tests that run beside the real-time ones give
# way to them, and the builds beside them give way to these.
at_low() {
  (
    renice -n 10 -p "$BASHPID" >/dev/null
    "$@"
  )
}

# tree_pids PID: a process and everything it started.
tree_pids() {
  ps -e -o pid=,ppid= | awk -v root="$1" '
    { parent[$1] = $2 }
    END {
      for (p in parent) {
        for (q = p; q != "" && q != 0 && q != 1; q = parent[q])
          if (q == root) { print p; break }
      }
    }'
}

# pause_trees PID...: stops every process of the given trees (twice over,
# for one that was starting a child); resume_trees continues them. The
# real-time tests run with the machine to themselves: a compiler or fuzzer
# at the lowest priority still cost a JACK play-through its periods where
# the machine's cores are shared with others (its steal time rose).
pause_trees() {
  local pass root
  paused_pids=""
  for pass in 1 2; do
    for root in "$@"; do
      paused_pids="$paused_pids $root $(tree_pids "$root")"
    done
    # shellcheck disable=SC2086
    kill -STOP $paused_pids 2>/dev/null || true
  done
}

resume_trees() {
  # shellcheck disable=SC2086
  [ -n "${paused_pids:-}" ] && kill -CONT $paused_pids 2>/dev/null
  paused_pids=""
  return 0
}

# at_lowest COMMAND...: runs a command or function at the lowest normal
# priority (nice 19): every test comes first, but it takes the cores the
# tests leave before anything at the idle class does. The ASan/UBSan build
# runs so: sharing the idle class evenly with the benchmarks and fuzzers, it
# ended half as late again with an empty cache.
at_lowest() {
  (
    renice -n 19 -p "$BASHPID" >/dev/null
    "$@"
  )
}

# background NAME LOG FUNCTION...: a stage that runs beside the others, its
# output kept in LOG until wait_for.
background() {
  local name="$1" log="$2"
  shift 2
  timed "$name" "$@" > "$log" 2>&1 &
}

# wait_for NAME PID LOG: waits for a background stage and prints its output.
wait_for() {
  local rc=0
  wait "$2" || rc=$?
  echo "dev.sh: the output of \"$1\":"
  cat "$3"
  if [ "$rc" -ne 0 ]; then
    echo "dev.sh: \"$1\" failed" >&2
  fi
  return "$rc"
}

# ctest starts the longest tests first only when it knows their times, and a
# fresh clone knows none: the long ones would start last and leave the other
# cores idle at the end. A recent run's times seed it (tools/ci/, kept by
# tools/ci/save-test-costs.sh); the same times keep those tests in processes
# of their own (cmake/QvTestBatches.cmake).
seed_test_costs() {
  local costs="$1/Testing/Temporary/CTestCostData.txt"
  if [ ! -f "$costs" ]; then
    mkdir -p "$(dirname "$costs")"
    { cat "tools/ci/test-costs-$2.txt"; echo "---"; } > "$costs"
  fi
}

# run_tests BUILD-DIR PARALLEL-JOBS [CTEST-ARGUMENTS...]: one ctest run. A
# test that fails is run once more: one that then passes is named at the
# end of the run (seen once in CI under load and not since), so an
# intermittent fault stays visible without holding the run. When tests
# still fail, their assertion and sanitizer lines are printed last, where a
# short view of the log still shows them.
run_tests() {
  local dir="$1" parallel="$2" rc=0 log
  shift 2
  log="$dir/ctest-run$(printf '%s' "$*" | tr -c 'A-Za-z0-9' '-').log"
  ctest --test-dir "$dir" "${ctest_flags[@]}" --parallel "$parallel" "$@" 2>&1 | tee "$log" || rc=$?
  local again
  again="$(grep -E '(\*\*\*Failed|\*\*\*Timeout|Subprocess aborted|Exception:|SegFault)' "$log" || true)"
  if [ "$rc" -eq 0 ]; then
    if [ -n "$again" ]; then
      echo "dev.sh: these tests passed only when run again:"
      echo "$again"
    fi
    return 0
  fi
  echo "dev.sh: what the failing tests reported:"
  grep -E -A4 '(: Failure$|ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|WARNING: ThreadSanitizer|watchdog|did not answer|Check failed)' \
    "$dir/Testing/Temporary/LastTest.log" 2>/dev/null | cut -c1-300 | tail -n 120 || true
  echo "$again"
  return "$rc"
}

# The benchmarks, built, then their smoke runs side by side: most of a smoke
# run is each benchmark's own set-up.
bench_smoke() {
  local benches=() b
  cmake --build build/release --parallel "$jobs" --target qv_benchmarks || return 1
  drop_objects build/release
  for b in build/release/bench/*_bench; do
    [ -x "$b" ] && benches+=("$b")
  done
  if [ "${#benches[@]}" -eq 0 ]; then
    echo "dev.sh: no benchmark was built" >&2
    return 1
  fi
  printf '%s\n' "${benches[@]}" | xargs -P "$jobs" -I{} sh -c \
    'echo "smoke: $(basename "$1")"; "$1" --benchmark_min_time=0.000001 >/dev/null || { echo "dev.sh: $1 failed" >&2; exit 1; }' _ {}
}

# The fuzzers: clang, in a folder of their own, built at once and run for
# 20 s each once the real-time tests are done. libFuzzer times each input
# by the wall clock, and a fuzzer paused beside the real-time tests, or at
# the idle class beside the sanitizer tests (one clone-file seed takes 2 s
# of a core alone), would be reported hanging on an input it was still
# given no core to read: an input is a hang only past 300 s.
fuzz_build() {
  QV_JOBS="$(( jobs > 2 ? jobs / 2 : 1 ))" tools/fuzz/run-fuzz.sh all build
}

fuzz_all() {
  local target
  while [ ! -e "$realtime_done" ]; do
    sleep 2
  done
  for target in archive opus clone wav capture ir png jpeg gif xml svg; do
    QV_FUZZ_UNIT_TIMEOUT=300 QV_JOBS="$(( jobs > 2 ? jobs / 2 : 1 ))" tools/fuzz/run-fuzz.sh "$target" 20 || return 1
  done
}

bench_and_fuzz() {
  timed "benchmark smoke runs" at_idle bench_smoke || return 1
  timed "fuzzing build" at_idle fuzz_build || return 1
  timed "fuzzing" at_idle fuzz_all
}

# The ASan/UBSan build, then its tests, and beside the tests the TSan build,
# which takes the cores the tests leave; then the TSan tests.
sanitizer_builds() {
  local shared_from="$root/build/release" asan_tests rc=0
  timed "ASan/UBSan build" at_lowest configure_and_build build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_SANITIZE=ON -DQV_TSAN=OFF -DQV_PCH=ON \
    -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=OFF -DQV_SHARED_DATA_FROM="$shared_from" || return 1
  drop_objects build/asan
  seed_test_costs build/asan asan
  # The ASan/UBSan tests wait for the real-time tests: beside them even at
  # the idle class (on a virtual machine whose host takes its cores back
  # under load) a JACK play-through lost thousands of periods, its callback
  # taking ten times its CPU time.
  while [ ! -e "$realtime_done" ]; do
    sleep 2
  done
  timed "ASan/UBSan tests" at_low run_tests build/asan "$jobs" -LE realtime > build/logs/asan-tests.log 2>&1 &
  asan_tests=$!
  local tsan_built=0 tsan_failure=""
  timed "TSan build" at_idle tsan_build > build/logs/tsan-build.log 2>&1 || tsan_built=1
  wait "$asan_tests" || rc=1
  echo "dev.sh: the output of \"ASan/UBSan tests\":"
  cat build/logs/asan-tests.log
  echo "dev.sh: the output of \"TSan build\":"
  cat build/logs/tsan-build.log
  # A compiler the kernel killed beside the tests (their memory) fails the
  # build without any fault of the code: it is built once more, on its own,
  # and the run says so at its end; a real error fails again.
  if [ "$tsan_built" -ne 0 ]; then
    tsan_failure=$(grep -E '^FAILED:|error:|Killed|fatal' build/logs/tsan-build.log | cut -c1-300 | tail -n 20 || true)
    timed "TSan build, again" tsan_build || rc=1
  fi
  [ "$rc" -eq 0 ] && drop_objects build/tsan
  # The TSan tests run on their own: beside the ASan/UBSan tests (and ten of
  # those to eight cores) a threaded walk of the capture tests, slowed by
  # both sanitizers at once, ran none of its queued tests in 30 s.
  [ "$rc" -eq 0 ] && timed "TSan tests" tsan_tests || rc=1
  if [ "$tsan_built" -ne 0 ]; then
    echo "dev.sh: the TSan build failed beside the ASan/UBSan tests and was built again on its own; it had reported:"
    echo "$tsan_failure"
  fi
  return "$rc"
}

# The tests that run work on several threads at once, under ThreadSanitizer.
tsan_build() {
  local shared_from="$root/build/release"
  cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_TSAN=ON -DQV_SANITIZE=OFF -DQV_PCH=ON \
    -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=OFF -DQV_SHARED_DATA_FROM="$shared_from" >/dev/null || return 1
  # tests/tsan-tests.txt names the programs.
  local programs
  programs=$(awk '$1 !~ /^#/ && NF { print $1 }' tests/tsan-tests.txt | sort -u)
  # shellcheck disable=SC2086
  cmake --build build/tsan --parallel "$jobs" --target qv_shared_data $programs
}

tsan_tests() {
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tools/tsan.supp"
  # The runs are independent processes (ctest runs the same tests side by
  # side in the release build), so they run at once, each into its own log;
  # the engine's, by far the longest, in four shards.
  tsan_logs=build/tsan/logs
  rm -rf "$tsan_logs"
  mkdir -p "$tsan_logs"
  tsan_pids=()
  tsan_names=()
  tsan_run() {  # binary filter [shards]
    local shards="${3:-1}" i
    for ((i = 0; i < shards; i++)); do
      GTEST_TOTAL_SHARDS="$shards" GTEST_SHARD_INDEX="$i" \
        "build/tsan/tests/$1" --gtest_filter="$2" > "$tsan_logs/$1-$i.log" 2>&1 &
      tsan_pids+=("$!")
      tsan_names+=("$1-$i")
    done
  }
  local program filter shards listed wanted
  tsan_failed=0
  while read -r program filter shards; do
    case "$program" in ''|'#'*) continue ;; esac
    # The ThreadSanitizer build makes each program of only some of its test
    # files: it must still hold every test that the release build's picks.
    wanted=$(build/release/tests/"$program" --gtest_list_tests --gtest_filter="$filter" | grep -c '^  ' || true)
    listed=$(build/tsan/tests/"$program" --gtest_list_tests --gtest_filter="$filter" | grep -c '^  ' || true)
    if [ "$listed" != "$wanted" ]; then
      echo "dev.sh: the TSan build's $program holds $listed of the $wanted tests its filter picks" >&2
      tsan_failed=1
    fi
    tsan_run "$program" "$filter" "${shards:-1}"
  done < tests/tsan-tests.txt
  for k in "${!tsan_pids[@]}"; do
    if ! wait "${tsan_pids[$k]}"; then
      tsan_failed=1
      echo "dev.sh: TSan run ${tsan_names[$k]} failed" >&2
    elif ! grep -qE '^\[  PASSED  \] [1-9][0-9]* test' "$tsan_logs/${tsan_names[$k]}.log"; then
      tsan_failed=1
      echo "dev.sh: TSan run ${tsan_names[$k]} ran no test" >&2
    fi
    echo "dev.sh: TSan run ${tsan_names[$k]}:"
    cat "$tsan_logs/${tsan_names[$k]}.log"
  done
  unset TSAN_OPTIONS
  [ "$tsan_failed" -eq 0 ]
}

configure_and_build() {
  local dir="$1"; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null && cmake --build "$dir" --parallel "$jobs"
}

cmd="${1:-}"
case "$cmd" in
  demo)
    tools/setup-deps.sh
    # A build folder of its own: the test build keeps its tests and benchmarks.
    configure_and_build build/demo-release -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF
    mkdir -p build/demo
    build/demo-release/tools/qv-render/qv-render \
      --shared build/demo-release/shared \
      --preset data/examples/green_into_crunch.preset \
      --in data/examples/guitar_di.wav \
      --out build/demo/green_into_crunch_out.wav
    # "demo app" then starts the standalone program on this machine's audio
    # devices (choose one under File > "Global Audio & Midi Devices..." the
    # first time).
    if [ "${2:-}" = "app" ]; then
      exec build/demo-release/hosts/standalone/quorvane-app
    fi
    ;;
  test)
    started=$(date +%s)
    # Each stage's name, start, end and status ("name|start|end|status", in
    # seconds from the start of the run), for the table printed at the end;
    # the stages that run beside others write theirs too.
    mkdir -p build/logs
    stage_times="$root/build/logs/stage-times.txt"
    : > "$stage_times"
    # Made when the real-time tests are done (sanitizer_builds waits for it).
    realtime_done="$root/build/logs/realtime-done"
    rm -f "$realtime_done"
    trap print_stage_times EXIT
    timed "packages" tools/setup-deps.sh
    # A cache left larger by an earlier limit is trimmed to this one now,
    # before the builds need its room.
    if command -v ccache >/dev/null; then ccache --cleanup >/dev/null || true; fi
    # What the run holds on the disk at its fullest (the end of the TSan
    # build): the four build folders, what their tests write and the
    # compiler cache; 14 GB measured where each folder's objects go once it
    # is linked, 19 GB where they stay.
    disk_needed_gb=20
    if dropping_objects; then disk_needed_gb=16; fi
    echo "dev.sh: $(free_gb) GB free for the build folders; a whole run needs about $disk_needed_gb GB"
    if awk -v free="$(free_gb)" -v need="$disk_needed_gb" 'BEGIN { exit !(free < need) }'; then
      echo "dev.sh: warning: less disk is free than the run needs; tests may fail writing their files" >&2
    fi
    # Before anything is compiled: an include that reaches past a library's
    # declared dependencies, or a cycle among them, fails the run at once.
    timed "library layers" /usr/bin/python3 tools/check-layers.py
    # Every option the test run needs is set here: a folder configured by an
    # earlier command keeps its cache, and a test build without tests or
    # benchmarks would pass by running nothing.
    # No test looks at the art generator's contact sheets.
    # The benchmarks are built beside the tests (bench_smoke).
    timed "release build" configure_and_build build/release -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=ON \
      -DQV_BENCH_IN_ALL=OFF -DQV_SANITIZE=OFF -DQV_TSAN=OFF -DQV_PCH=ON -DQV_ARTGEN_PREVIEW=OFF -DQV_SHARED_DATA_FROM=
    # The simulator's pole-zero analysis very rarely never returns (seen about
    # once in two hundred runs of the fidelity tests); such a run, like any
    # failing one, is run again (run_tests names it). A run that finds no
    # test fails.
    ctest_flags=(--output-on-failure --timeout 600 --repeat until-pass:2 --no-tests=error)
    # Many release tests spend their time waiting (on windows, child
    # processes, a JACK server): half as many again as cores keeps the cores
    # busy. The sanitized tests, each several times larger, keep one a core.
    release_test_jobs="${QV_TEST_JOBS:-$(( jobs * 3 / 2 ))}"

    # Work that needs no quiet machine runs beside the tests on the cores
    # they leave idle: at the idle scheduling class, it gives way the moment
    # a test wants a core, so the tests run as they would alone. The
    # benchmarks' smoke runs (most of each is the benchmark's own set-up)
    # and the fuzzers (clang, a folder of their own) start now.
    background "benchmarks and fuzzing" build/logs/bench-fuzz.log bench_and_fuzz
    bench_fuzz_pid=$!

    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp"
    # The sanitizer builds read the release build's packed shared folder (and
    # the art it was packed from): their generators, built with the
    # sanitizers, would take minutes to make the same bytes again. The
    # ASan/UBSan build runs at the lowest priority from the start of the
    # release tests: with a warm cache it is mostly links, a burst of
    # large writes that cost a JACK play-through its takes when it fell
    # beside the real-time tests. The ASan/UBSan tests, once the real-time
    # ones are done, run a little below the normal priority, so that the
    # ThreadSanitizer build (after the other) takes only what they leave: a
    # test that shared its core evenly with a compiler ran past its time
    # limits.
    background "sanitizer builds" build/logs/sanitizer-builds.log sanitizer_builds
    sanitizer_builds_pid=$!

    seed_test_costs build/release release
    # The tests that play in real time (label realtime: the standalone
    # program, the JACK loop, the captures and the cloning walk through a
    # JACK server, Ardour) judge their own timing, so they run after the
    # others, one at a time, with the stages beside them paused.
    timed "release tests" run_tests build/release "$release_test_jobs" -LE realtime

    pause_trees "$bench_fuzz_pid" "$sanitizer_builds_pid"
    rt_rc=0
    timed "release real-time tests" run_tests build/release 1 -L realtime || rt_rc=$?
    resume_trees
    touch "$realtime_done"
    [ "$rt_rc" -eq 0 ]

    # The sanitizer stages leave out the real-time tests: a sanitizer's
    # build cannot keep up with a JACK period, so each of those tests would
    # only skip itself. What they play is covered offline under both
    # sanitizers: the program's engine and device callback by the engine's
    # and the gig processor's tests, the JACK loop's amp by its offline
    # render, the captures by the capture tests through a plug-in and the
    # whole cloning run by CloningRunLong.
    wait_for "sanitizer builds" "$sanitizer_builds_pid" build/logs/sanitizer-builds.log
    wait_for "benchmarks and fuzzing" "$bench_fuzz_pid" build/logs/bench-fuzz.log
    echo "dev.sh: every test passed in $(( $(date +%s) - started )) s"
    ;;
  *)
    echo "usage: tools/dev.sh demo [app]|test" >&2
    exit 2
    ;;
esac
