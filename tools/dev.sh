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
# The release, sanitizer and fuzzing builds together hold more than ccache's
# default 5 GB: with less, each run would evict what the next one needs.
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-24G}"

# Seconds since the run began, before each step, so a slow run shows where
# its time went.
step() {
  echo "dev.sh: $1 at $(( $(date +%s) - started )) s"
}

# ctest starts the longest tests first only when it knows their times, and a
# fresh clone knows none: the long ones would start last and leave the other
# cores idle at the end. A recent run's times seed it (tools/ci/, kept by
# tools/ci/save-test-costs.sh).
seed_test_costs() {
  local costs="$1/Testing/Temporary/CTestCostData.txt"
  if [ ! -f "$costs" ]; then
    mkdir -p "$(dirname "$costs")"
    { cat "tools/ci/test-costs-$2.txt"; echo "---"; } > "$costs"
  fi
}

# One ctest run. A test that fails is run once more: one that then passes is
# named at the end of the run (seen once in CI under load and not since), so
# an intermittent fault stays visible without holding the run. When tests
# still fail, their assertion and sanitizer lines are printed last, where a
# short view of the log still shows them.
run_tests() {  # build-dir parallel-jobs
  local log="$1/ctest-run.log" rc=0
  ctest --test-dir "$1" "${ctest_flags[@]}" --parallel "$2" 2>&1 | tee "$log" || rc=$?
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
    "$1/Testing/Temporary/LastTest.log" 2>/dev/null | cut -c1-300 | tail -n 120 || true
  echo "$again"
  return "$rc"
}

configure_and_build() {
  local dir="$1"; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" --parallel "$jobs"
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
    # devices (choose one in its Audio/MIDI settings the first time).
    if [ "${2:-}" = "app" ]; then
      exec build/demo-release/hosts/standalone/quorvane-app
    fi
    ;;
  test)
    started=$(date +%s)
    tools/setup-deps.sh
    step "library layers"
    # Before anything is compiled: an include that reaches past a library's
    # declared dependencies, or a cycle among them, fails the run at once.
    /usr/bin/python3 tools/check-layers.py
    step "release build"
    # Every option the test run needs is set here: a folder configured by an
    # earlier command keeps its cache, and a test build without tests or
    # benchmarks would pass by running nothing.
    # No test looks at the art generator's contact sheets.
    configure_and_build build/release -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=ON \
      -DQV_SANITIZE=OFF -DQV_TSAN=OFF -DQV_PCH=ON -DQV_ARTGEN_PREVIEW=OFF -DQV_SHARED_DATA_FROM=
    # The simulator's pole-zero analysis very rarely never returns (seen about
    # once in two hundred runs of the fidelity tests); such a run, like any
    # failing one, is run again (run_tests names it). A run that finds no
    # test fails.
    ctest_flags=(--output-on-failure --timeout 600 --repeat until-pass:2 --no-tests=error)
    # Many release tests spend their time waiting (on windows, child
    # processes, a JACK server): half as many again as cores keeps the cores
    # busy. The sanitized tests, each several times larger, keep one a core.
    release_test_jobs="${QV_TEST_JOBS:-$(( jobs * 3 / 2 ))}"
    step "release tests"
    # The fuzzers (clang, a folder of their own, each run on one core) go
    # beside the release tests, whose longest tests leave cores idle; at a
    # lower priority, so the tests keep theirs.
    fuzz_log=build/fuzz.log
    (
      export QV_JOBS=2
      nice -n 10 tools/fuzz/run-fuzz.sh archive 20
      nice -n 10 tools/fuzz/run-fuzz.sh opus 20
      nice -n 10 tools/fuzz/run-fuzz.sh clone 20
      nice -n 10 tools/fuzz/run-fuzz.sh wav 20
      nice -n 10 tools/fuzz/run-fuzz.sh capture 20
    ) > "$fuzz_log" 2>&1 &
    fuzz_pid=$!
    trap 'kill "$fuzz_pid" 2>/dev/null || true' EXIT
    seed_test_costs build/release release
    run_tests build/release "$release_test_jobs"
    step "benchmark smoke runs"
    # Side by side: most of a smoke run is each benchmark's own setup.
    benches=()
    for b in build/release/bench/*_bench; do
      [ -x "$b" ] && benches+=("$b")
    done
    if [ "${#benches[@]}" -eq 0 ]; then
      echo "dev.sh: no benchmark was built" >&2
      exit 1
    fi
    printf '%s\n' "${benches[@]}" | xargs -P "$jobs" -I{} sh -c \
      'echo "smoke: $(basename "$1")"; "$1" --benchmark_min_time=0.000001 >/dev/null || { echo "dev.sh: $1 failed" >&2; exit 1; }' _ {}
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp"
    step "ASan/UBSan build"
    # The sanitizer builds read the release build's packed shared folder (and
    # the art it was packed from): their generators, built with the
    # sanitizers, would take minutes to make the same bytes again.
    shared_from="$root/build/release"
    configure_and_build build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_SANITIZE=ON -DQV_TSAN=OFF -DQV_PCH=ON \
      -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=OFF -DQV_SHARED_DATA_FROM="$shared_from"
    step "ASan/UBSan tests"
    seed_test_costs build/asan asan
    run_tests build/asan "$jobs"
    step "TSan build"
    # The tests that run work on several threads at once, under ThreadSanitizer.
    cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_TSAN=ON -DQV_SANITIZE=OFF -DQV_PCH=ON \
      -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=OFF -DQV_SHARED_DATA_FROM="$shared_from" >/dev/null
    cmake --build build/tsan --parallel "$jobs" \
      --target qv_shared_data test_circuits_netlist test_circuits_framework test_engine test_hosts_standalone \
      test_presets_store test_circuits_digital test_models_amps test_clones test_profiling \
      test_gui_controls_base test_gui_controls_panel test_gui_controls_widgets test_gui_editor test_account test_account_cloud \
      test_tonegraft_engine test_hosts_tonegraft test_tonegraft_wizard
    step "TSan tests"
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
    tsan_run test_circuits_netlist '*TwoThreads*:SpiceWorkers.Threads*:SpiceWorkers.AWorkerThatDies*'
    tsan_run test_circuits_framework '*Thread*:*Concurren*'
    tsan_run test_engine '*TwoThreads*:Engine*:AudioProcessor*:Cabinet*:ParallelPresetLoad.*' 4
    # Digital circuits: switch indices set while the audio thread fades,
    # meter levels and balance texts read by panels, the C-program circuit's
    # worker swapped and stopped under the playing audio thread.
    tsan_run test_circuits_digital 'DigitalThreads.*:SmoothSwitch.WriterThread*:TccThreads.*'
    # Amplifier parameters written while the audio thread plays, and the
    # meters the panels read from another thread.
    tsan_run test_models_amps '*WritesWaitForTheAudioLock*:*FromAnotherThread*'
    # Clone players changing clones while the audio thread plays; the clone
    # library used from several threads.
    tsan_run test_clones 'CloneSwapThreads.*:CloneLibraryThreads.*'
    # Profile analyses fed by the audio thread while another holds or moves
    # what they read; the EQ match and the spectrum analyser driven by the
    # panel while the audio thread plays.
    tsan_run test_profiling '*NeitherAllocate*:ProfilingThreads.*'
    # The preset store: lookups and saves on several threads and stores, the
    # import's question asked with the store's lock free.
    tsan_run test_presets_store 'StoreThreads.*:StoreBankScan.twoStores*:StoreImportExport.bankClashAnswers:PresetEditing.RefusalsOffTheMessageThread*'
    # The gig processor's audio side against its window; the device dialog
    # against a JACK server's own threads.
    tsan_run test_hosts_standalone 'GigProcessorTest.*:GigPanelTest.ProgramChange*:DeviceDialogJackTest.*'
    tsan_run test_hosts_tonegraft 'CloningThreads.*'
    # Notifications queued from workers, dialogs hidden from any thread, the
    # file chooser's scanning thread.
    gui_filter='*Thread*:*Queue*:*queue*:PseudoModalDialog.*:FileSelector*:ComboControls.*'
    for t in base panel widgets; do
      tsan_run "test_gui_controls_$t" "$gui_filter"
    done
    # Two writers of the options file; the update check's own thread; circuits
    # and the parameter thread reaching the editor while it comes and goes.
    tsan_run test_gui_editor 'OptionsFileTest.Concurrent*:UpdateOfferTest.*:UpdateCheck*:MainEditor.*Thread*:MainEditor.WorkerRequests*:MainEditor.DropsTheRequests*:MainEditor.BuildsAFamily*'
    # The account worker's thread, the loopback listener and two clients
    # sharing one session store; writers racing a reader of the store.
    tsan_run test_account 'Account.*:Flows.*:Controller.*:SessionStore.TwoProcesses*:WebRequests.CancelBeforeAndDuring'
    # The cloud client's requests on the account worker, answered on the
    # thread that dispatches them; an upload cancelled mid-transfer.
    tsan_run test_account_cloud 'Cloud.*:UploadPageTest.UploadShowsABusyState*'
    # The genetic search's workers filling one generation, and a stop from
    # another thread; the cloning engine's fit on its own thread while the
    # audio thread polls it and the message thread services it, and its stop
    # and join; the fitting profiler stopped inside its slot set-up and its
    # search, and an engine's fit that ends as an unsuccessful clone; the
    # capture unit's test list changed while a capture runs.
    tsan_run test_tonegraft_engine 'GeneticSearch*:TGEngineThreads.*:TGStimCapThreads.*:FittingProfiler.AStop*:FittingProfiler.AnEngine*'
    # The super-clone wizard's save thread against the page that waits for
    # it and the record it copies; the cloud page's download finished on the
    # message thread from the account worker.
    tsan_run test_tonegraft_wizard 'SaveSuperCloneThread.*:SuperCloneWizard.*Save*:CloudPage.*'
    tsan_failed=0
    for k in "${!tsan_pids[@]}"; do
      if ! wait "${tsan_pids[$k]}"; then
        tsan_failed=1
        echo "dev.sh: TSan run ${tsan_names[$k]} failed" >&2
      fi
      echo "dev.sh: TSan run ${tsan_names[$k]}:"
      cat "$tsan_logs/${tsan_names[$k]}.log"
    done
    [ "$tsan_failed" -eq 0 ] || exit 1
    unset TSAN_OPTIONS
    step "fuzzing"
    fuzz_status=0
    wait "$fuzz_pid" || fuzz_status=$?
    cat "$fuzz_log"
    if [ "$fuzz_status" -ne 0 ]; then
      echo "dev.sh: fuzzing failed" >&2
      exit 1
    fi
    echo "dev.sh: every test passed in $(( $(date +%s) - started )) s"
    ;;
  *)
    echo "usage: tools/dev.sh demo [app]|test" >&2
    exit 2
    ;;
esac
