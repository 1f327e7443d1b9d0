#!/usr/bin/env bash
# Keeps the test times of the last test run (tools/dev.sh test) as the seed
# that the next CI run schedules its tests by: the tests of a second or more,
# longest first. Run it after a full run when tests were added or got slower.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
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
