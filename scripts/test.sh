#!/usr/bin/env bash
# Sets up the machine, builds everything (Release) and runs all tests. Further CMake settings may follow,
# e.g. -DOMBRELUX_WERROR=ON, as CI gives them (scripts/ci-cmake-args).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${OMBRELUX_BUILD_DIR:-$root/build}

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
