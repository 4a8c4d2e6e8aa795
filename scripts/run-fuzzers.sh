#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a fixed number of runs with a fixed seed, starting
# from its seed corpus in tests/fuzz/<target>/ when there is one.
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
  echo "-- $name ($runs runs, seed 1)"
  "$f" -seed=1 -runs="$runs" -max_len=2048 "${corpus[@]}"
  rm -rf "$work"
done
[ "$found" = 1 ] || echo "no fuzz targets built"
