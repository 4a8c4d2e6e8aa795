#!/usr/bin/env bash
# Fails when a link between the project's libraries goes against the layers table of
# docs/architecture.md ("Folders and their dependencies"): a library may link the libraries of its own
# folder and of lower rows, and of its own row only where the row says "own row". The links come from
# CMake itself (cmake --graphviz over a configure of its own, without benchmarks), so that every link line
# counts, those in sub-folders and behind conditions too; each library's folder comes from the same
# configure. A library in a folder the table does not name fails too, and tsort still reports a cycle.
# Usage: scripts/check-layers.sh [extra cmake arguments]
set -euo pipefail
src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Libraries only (a program links nothing into another), and no graph per target.
cat > "$work/CMakeGraphVizOptions.cmake" <<'OPTIONS'
set(GRAPHVIZ_EXTERNAL_LIBS FALSE)
set(GRAPHVIZ_EXECUTABLES FALSE)
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
OPTIONS
# Every target with the source folder it is defined in, written once the whole tree is configured.
cat > "$work/folders.cmake" <<'DUMP'
function(_layers_dump dir)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    file(APPEND "${LAYERS_FOLDERS}" "${t} ${dir}\n")
  endforeach()
  get_property(subs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(s IN LISTS subs)
    _layers_dump("${s}")
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _layers_dump "${CMAKE_SOURCE_DIR}")
DUMP
if ! cmake -S "$src" -B "$work" -DOMBRELUX_BENCH=OFF -DCMAKE_PROJECT_INCLUDE="$work/folders.cmake" \
     -DLAYERS_FOLDERS="$work/folders" "$@" --graphviz="$work/links.dot" > "$work/configure.log" 2>&1; then
  cat "$work/configure.log" >&2
  echo "check-layers: configure failed" >&2
  exit 1
fi

# Edge lines read: "nodeA" -> "nodeB" [ style ] // liba -> libb
sed -n 's|^ *"node[0-9]*" -> "node[0-9]*".*// \([^ ]*\) -> \([^ ]*\)$|\1 \2|p' "$work/links.dot" | sort -u > "$work/edges"
if [ ! -s "$work/edges" ]; then
  echo "check-layers: no link found in CMake's graph" >&2
  exit 1
fi
if ! tsort "$work/edges" > /dev/null 2> "$work/loop"; then
  echo "check-layers: the libraries link each other in a cycle:" >&2
  sed -n "/input contains a loop/d; s/^tsort: /  /p" "$work/loop" >&2
  exit 1
fi

# The table's rows: "| N name | folders in backticks ... | what they may link |" -> "N own folder/".
awk -F'|' '
  /^## Folders and their dependencies/ { on = 1; next }
  on && /^## / { exit }
  on && $2 ~ /^ *[0-9]+ / {
    split($2, w, " "); row = w[1]; own = ($4 ~ /own row/) ? 1 : 0
    text = $3
    while (match(text, /`[^`]*\/`/)) {
      print row, own, substr(text, RSTART + 1, RLENGTH - 2)
      text = substr(text, RSTART + RLENGTH)
    }
  }' "$src/docs/architecture.md" > "$work/rows"
if [ ! -s "$work/rows" ]; then
  echo "check-layers: no layers table in docs/architecture.md" >&2
  exit 1
fi

# Each library's row and folder: the longest folder of the table that holds its source folder.
awk -v src="$src/" '
  FILENAME == ARGV[1] { row[$3] = $1; own[$3] = $2; next }
  FILENAME == ARGV[2] {
    dir = $2 "/"; sub("^" src, "", dir)
    best = ""
    for (f in row) if (index(dir, f) == 1 && length(f) > length(best)) best = f
    folder[$1] = best; where[$1] = dir; next
  }
  {
    a = $1; b = $2
    if (!(a in folder) || !(b in folder)) next          # not a target of this tree (none today)
    for (i = 1; i <= 2; ++i) {
      t = (i == 1) ? a : b
      if (folder[t] == "" && !(t in told)) {
        told[t] = 1; bad = 1
        printf "  %s (in %s) lies in no folder of the layers table\n", t, where[t]
      }
    }
    if (folder[a] == "" || folder[b] == "" || folder[a] == folder[b]) next
    ra = row[folder[a]]; rb = row[folder[b]]
    if (rb < ra || (rb == ra && own[folder[a]])) next
    bad = 1
    printf "  %s (%s, row %d) links %s (%s, row %d)\n", a, folder[a], ra, b, folder[b], rb
  }
  END { exit bad }' "$work/rows" "$work/folders" "$work/edges" > "$work/wrong" || {
  echo "check-layers: links against the layers table of docs/architecture.md:" >&2
  cat "$work/wrong" >&2
  exit 1
}
echo "check-layers: $(wc -l < "$work/edges") links between $(tr ' ' '\n' < "$work/edges" | sort -u | wc -l) libraries, each down the layers table, no cycle"
