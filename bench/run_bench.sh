#!/usr/bin/env bash
# Times the whole program on simulated data sets (two covariates, r = 0 and r = 1) of several
# sizes, with and without the covariance, and prints a table. Not a test: nothing is asserted.
# Usage: bench/run_bench.sh [SIZES...]   (default: 1000 5000 20000)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure_build_deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTRELUND_TESTS=OFF >/dev/null
cmake --build build/release >/dev/null
program=build/release/Programs/ostrelund
generator=build/release/examples/make_example_data
[ -x "$program" ] || { echo "The ostrelund program is not built."; exit 1; }

sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 5000 20000)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%-9s %-4s %-14s %10s %6s\n' subjects r variance seconds exit
for n in "${sizes[@]}"; do
  for r in 0 1; do
    data="$work/data_${n}_${r}.txt"
    "$generator" --n "$n" --r "$r" --seed 11 --layout indep --out "$data"
    for mode in no_variance with_variance; do
      extra=()
      [ "$mode" = no_variance ] && extra=(--no_variance)
      start=$(date +%s.%N)
      set +e
      "$program" --in "$data" --out "$work/out.txt" --model "(L, R)=X_1+X_2" --inf_char Inf \
        --r "$r" "${extra[@]}" >"$work/log.txt" 2>&1
      status=$?
      set -e
      end=$(date +%s.%N)
      printf '%-9s %-4s %-14s %10.2f %6s\n' "$n" "$r" "$mode" "$(awk -v a="$start" -v b="$end" 'BEGIN{print b - a}')" "$status"
    done
  done
done
