#!/usr/bin/env bash
# shellcheck disable=SC2059  # one printf format for the header and every row
# The rows of the current table of docs/performance.md: the program against up to two other builds
# on the same data sets, whole runs in turn (this build, then each other, again and again, so that
# a drift of the machine's speed touches all alike), medians of the wall seconds and peak memory,
# this build's time over each other's, and whether each other build's results file holds this
# build's numbers (to 1e-10 relative). Not a test: nothing is asserted.
#
# Usage: bench/current_table.sh [--compare PROGRAM]... [--runs N] [--limit SECONDS] [ROW...]
#   ROW           one or more of: ph_1m po_1m switch_300k linear_20k two_10k_r0 two_10k_r05
#                 p5_100k p10_100k (default: all)
#   --compare P   another build to run on the same data (at most two)
#   --runs N      runs per build and row (default 3)
# Pin it to one core on a shared machine (taskset -c 3 bench/current_table.sh ...); rows can run
# in parallel on cores of their own, one script per row.
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"

usage() {
  echo "Usage: bench/current_table.sh [--compare PROGRAM]... [--runs N] [--limit SECONDS] [ROW...]"
  exit 1
}

others=()
runs=3
while [ $# -gt 0 ]; do
  case "$1" in
    --compare)
      [ $# -ge 2 ] || usage
      set_compare_program "$2"
      others+=("$compare_program")
      shift 2
      ;;
    --runs)
      { [ $# -ge 2 ] && [[ "$2" =~ ^[1-9][0-9]*$ ]]; } || usage
      runs=$2
      shift 2
      ;;
    *) break ;;
  esac
done
[ ${#others[@]} -le 2 ] || usage
take_run_options "$@" || usage
set -- "${remaining_args[@]}"
all_rows=(ph_1m po_1m switch_300k linear_20k two_10k_r0 two_10k_r05 p5_100k p10_100k)
rows=("$@")
[ ${#rows[@]} -gt 0 ] || rows=("${all_rows[@]}")
for row in "${rows[@]}"; do
  [[ " ${all_rows[*]} " == *" $row "* ]] || usage
done

prepare_bench
print_machine
echo "# wall_s, peak_MB: medians over $runs runs of this build; for each other build its median"
echo "# wall seconds, this build's time over its (x) and whether its results hold the same numbers."
for ((b = 0; b < ${#others[@]}; ++b)); do echo "# other $((b + 1)): ${others[$b]}"; done

# add_columns FILE K: FILE with K columns of N(0, 1) noise (no effect) Z_1 ... Z_K added.
add_columns() {
  awk -v k="$2" 'BEGIN { srand(5); OFS = "\t" }
    NR == 1 { for (i = 1; i <= k; i++) $0 = $0 "\tZ_" i; print; next }
    { line = $0
      for (i = 1; i <= k; i++) {
        u = rand(); v = rand(); if (u < 1e-300) u = 1e-300
        line = line sprintf("\t%.3f", sqrt(-2 * log(u)) * cos(6.283185307179586 * v))
      }
      print line }' "$1"
}

# row_args ROW: makes the row's data set and sets `args` to the program's arguments on it.
row_args() {
  local data="$work/$1.txt"
  case "$1" in
    ph_1m | po_1m)
      [ -s "$work/one_1m.txt" ] || generate "$work/one_1m.txt" 1000000 1 0
      args=(--in "$work/one_1m.txt" --model "(L, R)=X_1+X_2" --inf_char Inf --no_variance
        --r "$([ "$1" = ph_1m ] && echo 0 || echo 1)")
      ;;
    switch_300k)
      generate "$data" 300000 1 0 dep --x3 switch
      args=(--in "$data" --id_col id --r 0 --model "(time, status)=X_1+X_2+X_3" --no_variance)
      ;;
    linear_20k)
      generate "$data" 20000 1 0 dep --x3 linear
      args=(--in "$data" --id_col id --r 0 --model "(time, status)=X_1+X_2+X_3"
        --extrapolation "X_3 = lin_interp")
      ;;
    two_10k_r0 | two_10k_r05)
      local r=0,0
      [ "$1" = two_10k_r05 ] && r=0.5,0.5
      generate "$data" 10000 2 "${r%%,*}"
      # shellcheck disable=SC2054  # the commas belong to the option values
      args=(--in "$data" --model "(L, R)=X_1+X_2" --inf_char Inf --r "$r" --event_type Event
        --event_order A,B --no_variance)
      ;;
    p5_100k | p10_100k)
      [ -s "$work/one_100k.txt" ] || generate "$work/one_100k.txt" 100000 1 0
      local k=3 model="X_1+X_2+Z_1+Z_2+Z_3"
      if [ "$1" = p10_100k ]; then
        k=8
        model="X_1+X_2+Z_1+Z_2+Z_3+Z_4+Z_5+Z_6+Z_7+Z_8"
      fi
      add_columns "$work/one_100k.txt" "$k" >"$data"
      args=(--in "$data" --model "(L, R)=$model" --inf_char Inf --r 0)
      ;;
  esac
}

titles=(row wall_s peak_MB)
format='%-12s %8s %8s'
for ((b = 1; b <= ${#others[@]}; ++b)); do
  titles+=("o${b}_wall_s" "o${b}_x" "o${b}_same")
  format+=' | %9s %7s %-8s'
done
format+='\n'
printf "$format" "${titles[@]}"
for row in "${rows[@]}"; do
  row_args "$row"
  builds=("$our_program" "${others[@]}")
  declare -A walls=() peaks=()
  for ((i = 0; i < runs; ++i)); do
    for ((b = 0; b < ${#builds[@]}; ++b)); do
      program=${builds[$b]}
      run_program "${args[@]}" --out "$work/out_$b.txt"
      walls[$b]+="$run_wall "
      peaks[$b]+="$run_peak_mb "
    done
  done
  # shellcheck disable=SC2086  # the lists split into their runs
  ours=$(median ${walls[0]})
  # shellcheck disable=SC2086
  figures=("$row" "$ours" "$(median ${peaks[0]})")
  for ((b = 1; b < ${#builds[@]}; ++b)); do
    # shellcheck disable=SC2086
    theirs=$(median ${walls[$b]})
    figures+=("$theirs" "$(ratio "$ours" "$theirs")"
      "$(same_numbers "$work/out_0.txt" "$work/out_$b.txt")")
  done
  printf "$format" "${figures[@]}"
  unset walls peaks
done
