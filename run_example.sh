#!/usr/bin/env bash
# Builds the program (optimised, no tests) and runs it on the bundled example data.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/ensure_build_deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTRELUND_TESTS=OFF
cmake --build build/release
if [ ! -x build/release/Programs/ostrelund ]; then
  echo "Built all libraries; the ostrelund program does not exist yet, so there is nothing to run."
  exit 0
fi
mkdir -p out
build/release/Programs/ostrelund --in examples/time_independent.txt --out out/example_results.txt \
  --model "(L, R)=X_1+X_2" --inf_char Inf --r 0
echo "Results are in out/example_results.txt"
