#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a fixed number of runs with a fixed seed, starting
# from its seed corpus in tests/fuzz/<target>/ when there is one. A target whose single run costs much
# more (a whole project document per input) names its own number of runs in tests/fuzz/<target>.runs,
# used unless FUZZ_RUNS is given.
set -euo pipefail
build=${1:?build folder}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${FUZZ_RUNS:-200000}
found=0
for f in "$build"/bin/fuzz_*; do
  [ -x "$f" ] || continue
  found=1
  name=$(basename "$f")
  # New inputs go to a scratch folder; the seed corpus in the repository is only read.
  work=$(mktemp -d)
  corpus=("$work")
  [ -d "$root/tests/fuzz/$name" ] && corpus+=("$root/tests/fuzz/$name")
  n=$runs
  if [ -z "${FUZZ_RUNS:-}" ] && [ -f "$root/tests/fuzz/$name.runs" ]; then
    n=$(tr -dc '0-9' < "$root/tests/fuzz/$name.runs")
  fi
  echo "-- $name ($n runs, seed 1)"
  "$f" -seed=1 -runs="$n" -max_len=2048 "${corpus[@]}"
  rm -rf "$work"
done
[ "$found" = 1 ] || echo "no fuzz targets built"
