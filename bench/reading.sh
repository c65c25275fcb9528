#!/usr/bin/env bash
# shellcheck disable=SC2059  # one printf format for the header and every row
# Times the reading of data files: from the program's "Reading in data from file" line to its
# "Done reading in Data:" line (the rows read, checked and turned into the data set), and the
# whole run without the covariance, on simulated continuous-visit data sets (make_example_data
# --visits continuous). Each row gives the file's size, the medians over the runs of the reading's
# seconds and megabytes per second, the run's wall seconds and its peak memory. Not a test:
# nothing is asserted.
#
# Usage: bench/reading.sh [--compare PROGRAM] [--runs N] [--limit SECONDS] [--memory_gb GB]
#                         [one N... | dep N... | days N...]
#   one N...      one row per subject (L, R), model X_1+X_2 (default 1,000,000 and 3,000,000)
#   dep N...      one row per visit (--id_col id, about 2.5 rows per subject, make_example_data
#                 --layout dep --x3 switch), model X_1+X_2+X_3 (default 300,000)
#   days N...     one row per subject with times in whole days (at most 730 distinct times)
#   (nothing)     one and dep at their default sizes
#   --runs N      runs per build and data set (default 5); with --compare the two builds run in
#                 turn, A B A B ..., so that a drift of the machine's speed touches both alike
#   --compare P   also runs the build P and adds its medians and the ratios of the two
# Pin the script to one core (taskset -c 3 bench/reading.sh ...) on a shared machine.
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"

usage() {
  echo "Usage: bench/reading.sh [--compare PROGRAM] [--runs N] [--limit SECONDS]" \
    "[--memory_gb GB] [one N... | dep N... | days N...]"
  exit 1
}

compare_program=
runs=5
take_compare_options runs -- "$@" || usage
set -- "${remaining_args[@]}"
[ "$runs" -gt 0 ] || usage
take_run_options "$@" || usage
set -- "${remaining_args[@]}"

one_sizes=(1000000 3000000)
dep_sizes=(300000)
days_sizes=()
if [ $# -gt 0 ]; then
  kind=$1
  shift
  [ $# -gt 0 ] || usage
  for n in "$@"; do [[ "$n" =~ ^[1-9][0-9]*$ ]] || usage; done
  one_sizes=()
  dep_sizes=()
  case "$kind" in
    one) one_sizes=("$@") ;;
    dep) dep_sizes=("$@") ;;
    days) days_sizes=("$@") ;;
    *) usage ;;
  esac
fi

prepare_bench
print_machine
echo "# read_s: seconds from the 'Reading in data from file' line to the 'Done reading in Data:'"
echo "# line; MB_s: the file's megabytes (10^6 bytes) over read_s; wall_s: the whole run"
echo "# (--no_variance); peak_MB: maximum resident set size. Medians over $runs runs."
row_format='%-5s %-9s %8s %8s %8s %8s %8s'
titles=(kind n file_MB read_s MB_s wall_s peak_MB)
if [ -n "$compare_program" ]; then
  echo "# base_*: the same of $compare_program; read_x, wall_x: this build's over the base's."
  row_format+=' | %8s %8s %8s %8s %8s %8s'
  titles+=(base_read_s base_MB_s base_wall_s base_MB read_x wall_x)
fi
row_format+='\n'
printf "$row_format" "${titles[@]}"

# reading_seconds: the seconds between the reading's two lines in the last run's log, or "-".
reading_seconds() {
  awk '/ Reading in data from file / { start = $1 }
       / Done reading in Data:$/ { if (start != "") { printf "%.3f\n", $1 - start; done = 1 } }
       END { if (!done) print "-" }' "$run_log"
}

# bench_file KIND N FILE ARGS...: runs the builds on FILE and prints a row.
bench_file() {
  local kind=$1 n=$2 file=$3
  shift 3
  local megabytes
  megabytes=$(awk -v b="$(stat -c %s "$file")" 'BEGIN { printf "%.1f", b / 1e6 }')
  local ours_read=() ours_wall=() ours_peak=() base_read=() base_wall=() base_peak=()
  for ((i = 0; i < runs; ++i)); do
    program=$our_program
    run_program --in "$file" --out "$work/out.txt" --no_variance "$@"
    ours_read+=("$(reading_seconds)") ours_wall+=("$run_wall") ours_peak+=("$run_peak_mb")
    if [ -n "$compare_program" ]; then
      program=$compare_program
      run_program --in "$file" --out "$work/base.txt" --no_variance "$@"
      base_read+=("$(reading_seconds)") base_wall+=("$run_wall") base_peak+=("$run_peak_mb")
      program=$our_program
    fi
  done
  local read wall
  read=$(median "${ours_read[@]}")
  wall=$(median "${ours_wall[@]}")
  local row=("$kind" "$n" "$megabytes" "$read" "$(ratio "$megabytes" "$read")" "$wall"
    "$(median "${ours_peak[@]}")")
  if [ -n "$compare_program" ]; then
    local base_read_s base_wall_s
    base_read_s=$(median "${base_read[@]}")
    base_wall_s=$(median "${base_wall[@]}")
    row+=("$base_read_s" "$(ratio "$megabytes" "$base_read_s")" "$base_wall_s"
      "$(median "${base_peak[@]}")" "$(ratio "$read" "$base_read_s")"
      "$(ratio "$wall" "$base_wall_s")")
  fi
  printf "$row_format" "${row[@]}"
}

for n in "${one_sizes[@]}"; do
  generate "$work/data.txt" "$n" 1 0
  bench_file one "$n" "$work/data.txt" --model "(L, R)=X_1+X_2" --inf_char Inf --r 0
done
for n in "${dep_sizes[@]}"; do
  generate "$work/data.txt" "$n" 1 0 dep --x3 switch
  bench_file dep "$n" "$work/data.txt" --id_col id --model "(time, status)=X_1+X_2+X_3" --r 0
done
for n in "${days_sizes[@]}"; do
  generate "$work/data.txt" "$n" 1 0 indep --time_unit days
  bench_file days "$n" "$work/data.txt" --model "(L, R)=X_1+X_2" --inf_char Inf --r 0
done
