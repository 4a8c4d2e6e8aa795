#!/usr/bin/env bash
# Fails when the project's libraries link each other in a cycle. The link graph comes from CMake itself
# (cmake --graphviz over a configure of its own, without benchmarks), so that every link line counts,
# those in sub-folders and behind conditions too; tsort then finds a loop if there is one.
# Usage: scripts/check-layers.sh [extra cmake arguments]
set -euo pipefail
src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Libraries only (a program cannot be part of a loop), and no graph per target.
cat > "$work/CMakeGraphVizOptions.cmake" <<'OPTIONS'
set(GRAPHVIZ_EXTERNAL_LIBS FALSE)
set(GRAPHVIZ_EXECUTABLES FALSE)
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
OPTIONS
if ! cmake -S "$src" -B "$work" -DOMBRELUX_BENCH=OFF "$@" --graphviz="$work/links.dot" > "$work/configure.log" 2>&1; then
  cat "$work/configure.log" >&2
  echo "check-layers: configure failed" >&2
  exit 1
fi

# Edge lines read: "nodeA" -> "nodeB" [ style ] // liba -> libb
sed -n 's|^ *"node[0-9]*" -> "node[0-9]*".*// \([^ ]*\) -> \([^ ]*\)$|\1 \2|p' "$work/links.dot" > "$work/edges"
if [ ! -s "$work/edges" ]; then
  echo "check-layers: no link found in CMake's graph" >&2
  exit 1
fi
if ! tsort "$work/edges" > /dev/null 2> "$work/loop"; then
  echo "check-layers: the libraries link each other in a cycle:" >&2
  sed -n "/input contains a loop/d; s/^tsort: /  /p" "$work/loop" >&2
  exit 1
fi
echo "check-layers: $(wc -l < "$work/edges") links between $(tr ' ' '\n' < "$work/edges" | sort -u | wc -l) libraries, no cycle"
