#!/usr/bin/env bash
# shellcheck disable=SC2059  # one printf format for the header and every row
# Times the ostrelund program on simulated continuous-visit data sets (make_example_data --visits
# continuous: two covariates, every subject seen at times of its own) and prints one table row
# per run. Not a test: nothing is asserted.
#
# Usage: bench/run_bench.sh [--compare PROGRAM] [--limit SECONDS] [--memory_gb GB]
#                           [quick | one [N...] | two [N...]]
#   (nothing)     one event type at n = 1,000, 10,000, 100,000 and 1,000,000 with r = 0 and r = 1,
#                 and two event types at n = 2,000, 10,000 and 100,000 with r = 0,0 and 0.5,0.5;
#                 each with and without the covariance
#   quick         one event type at n = 1,000 and two event types at n = 2,000
#   one [N...]    one event type only, at the sizes given (the default sizes when none)
#   two [N...]    two event types only, likewise
#   --limit S     a run still going after S seconds is stopped and shown as a timeout (default
#                 600; 0: no limit). Once a run times out or is killed, the larger sizes of the
#                 same kind of run are skipped.
#   --memory_gb G caps the address space of each run at G GB (default: no cap), so that a run
#                 that would need more fails instead of crowding a shared machine
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"

usage() {
  echo "Usage: bench/run_bench.sh [--compare PROGRAM] [--limit SECONDS] [--memory_gb GB]" \
    "[quick | one [N...] | two [N...]]"
  exit 1
}

compare_program=
if [ "${1:-}" = --compare ]; then
  [ $# -ge 2 ] || usage
  compare_program=$(realpath "$2") || usage
  [ -x "$compare_program" ] || { echo "Not an executable program: $2"; exit 1; }
  shift 2
fi

one_sizes=(1000 10000 100000 1000000)
two_sizes=(2000 10000 100000)
take_run_options "$@" || usage
set -- "${remaining_args[@]}"
case "${1:-}" in
  "") ;;
  quick) [ $# -eq 1 ] || usage; one_sizes=(1000); two_sizes=(2000) ;;
  one | two)
    which=$1
    shift
    for n in "$@"; do [[ "$n" =~ ^[1-9][0-9]*$ ]] || usage; done
    if [ "$which" = one ]; then
      two_sizes=()
      [ $# -eq 0 ] || one_sizes=("$@")
    else
      one_sizes=()
      [ $# -eq 0 ] || two_sizes=("$@")
    fi
    ;;
  *) usage ;;
esac

prepare_bench

print_machine
echo "# M: distinct times per event type. em_s: seconds from the program's 'Starting E-M' line to"
echo "# its 'Finished E-M' line (the E-M, the log-likelihood at the estimates and writing the"
echo "# provisional results file; reading the data and the covariance are outside it)."
echo "# s_per_itr = em_s / itr. peak_MB: maximum resident set size."
format='%-8s %-5s %-8s %-5s %-12s %-9s %9s %9s %6s %10s %8s'
if [ -n "$compare_program" ]; then
  echo "# Compared with $compare_program: base_* are its figures; wall_ratio and em_ratio are this"
  echo "# program's wall and E-M seconds over its; same: the two results files hold the same numbers."
  format+=' | %11s %8s %8s %10s %8s %-5s\n'
  printf "$format" n types r var M exit wall_s em_s itr s_per_itr peak_MB \
    base_wall_s base_itr base_MB wall_ratio em_ratio same
else
  format+='\n'
  printf "$format" n types r var M exit wall_s em_s itr s_per_itr peak_MB
fi

# ratio A B: A / B to three decimals, or "-" when either is not a positive number.
ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN {
    if (a ~ /^[0-9.]+$/ && b ~ /^[0-9.]+$/ && b + 0 > 0) printf "%.3f", a / b; else print "-" }'
}

# Kinds of run (types, r, variance) that timed out or were killed at a smaller size.
declare -A stopped=()

# bench TYPES N R_OPTION: both runs (without and with the covariance) on one data set.
bench() {
  local types=$1 n=$2 r=$3 data="$work/data.txt" mode kind
  local args=(--in "$data" --model "(L, R)=X_1+X_2" --inf_char Inf --r "$r")
  # shellcheck disable=SC2054  # the comma belongs to the option value
  [ "$types" -eq 2 ] && args+=(--event_type Event --event_order A,B)
  local generated=0
  for mode in no yes; do
    kind="$types/$r/$mode"
    if [ -n "${stopped[$kind]:-}" ]; then
      if [ -n "$compare_program" ]; then
      printf "$format" "$n" "$types" "$r" "$mode" - skipped - - - - - - - - - - -
    else
      printf "$format" "$n" "$types" "$r" "$mode" - skipped - - - - -
    fi
      continue
    fi
    if [ "$generated" -eq 0 ]; then
      generate "$data" "$n" "$types" "${r%%,*}"
      generated=1
    fi
    local run_args=("${args[@]}")
    [ "$mode" = no ] && run_args+=(--no_variance)
    rm -f "$work/out.txt"
    run_program "${run_args[@]}" --out "$work/out.txt"
    case "$run_status" in
      timeout | signal*) stopped[$kind]=1 ;;
    esac
    local row=("$n" "$types" "$r" "$mode" "$run_m" "$run_status" "$run_wall" "$run_em"
      "$run_iters" "$run_per_iter" "$run_peak_mb")
    if [ -n "$compare_program" ]; then
      local ours_wall=$run_wall ours_em=$run_em
      program=$compare_program
      rm -f "$work/base.txt"
      run_program "${run_args[@]}" --out "$work/base.txt"
      program=$our_program
      row+=("$run_wall" "$run_iters" "$run_peak_mb" "$(ratio "$ours_wall" "$run_wall")"
        "$(ratio "$ours_em" "$run_em")" "$(same_numbers "$work/out.txt" "$work/base.txt")")
    fi
    printf "$format" "${row[@]}"
  done
}

for n in "${one_sizes[@]}"; do
  for r in 0 1; do bench 1 "$n" "$r"; done
done
for n in "${two_sizes[@]}"; do
  for r in 0,0 0.5,0.5; do bench 2 "$n" "$r"; done
done
