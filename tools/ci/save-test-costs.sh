#!/usr/bin/env bash
# Keeps the test times of the last test run (tools/dev.sh test) as the seed
# that the next CI run schedules its tests by: the tests of a second or more,
# longest first. Run it after a full run when tests were added or got slower.
# The same times keep those tests in processes of their own, while ctest runs
# the others a few to a process (cmake/QvTestBatches.cmake): to find a test
# that has grown long inside such a batch, run the tests one to a process
# first (QV_TEST_BATCH_SIZE=1 tools/dev.sh test).
#   tools/ci/save-test-costs.sh            from build/release and build/asan
#   tools/ci/save-test-costs.sh <log>      from the output of a dev.sh test run
#                                          (a CI run's log, whose build folders
#                                          are gone)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
if [ $# -ge 1 ]; then
  log="$1"
  [ -f "$log" ] || { echo "save-test-costs: no log $log" >&2; exit 1; }
  # Each stage's ctest lines lie between the step that starts it and the next
  # step; "name runs seconds" is the layout of ctest's own cost file.
  for kind in release asan; do
    case "$kind" in
      release) first="release tests" ;;
      asan) first="ASan/UBSan tests" ;;
    esac
    awk -v first="dev.sh: $first at " '
      index($0, "dev.sh: ") == 1 { inside = index($0, first) == 1; next }
      inside && match($0, /Test +#[0-9]+: [^ ]+ /) {
        split(substr($0, RSTART, RLENGTH), f, " ")
        if (match($0, /[0-9.]+ sec$/)) {
          secs = substr($0, RSTART, RLENGTH - 4) + 0
          if (secs >= 1.0) printf "%s 1 %s\n", f[3], secs
        }
      }' "$log" | sort -k3 -rn > "$root/tools/ci/test-costs-$kind.txt.new"
    if [ ! -s "$root/tools/ci/test-costs-$kind.txt.new" ]; then
      rm -f "$root/tools/ci/test-costs-$kind.txt.new"
      echo "save-test-costs: no $kind test times in $log" >&2
      exit 1
    fi
    mv "$root/tools/ci/test-costs-$kind.txt.new" "$root/tools/ci/test-costs-$kind.txt"
  done
  exit 0
fi
for kind in release asan; do
  data="$root/build/$kind/Testing/Temporary/CTestCostData.txt"
  if [ ! -f "$data" ]; then
    echo "save-test-costs: $data is missing; run tools/dev.sh test first" >&2
    exit 1
  fi
  # Parameterised tests whose names print an address differ from run to run.
  awk '$0 == "---" { exit } NF == 3 && $3 >= 1.0' "$data" | sort -k3 -rn \
    > "$root/tools/ci/test-costs-$kind.txt"
done
