#!/usr/bin/env bash
# shellcheck disable=SC2059  # one printf format for the header and every row
# Times the ostrelund program on simulated continuous-visit data sets (make_example_data --visits
# continuous: every subject seen at times of its own) and prints one table row per run. Not a
# test: nothing is asserted.
#
# Usage: bench/run_bench.sh [--compare PROGRAM] [--compare_max_nm NM] [--limit SECONDS]
#                           [--memory_gb GB]
#                           [quick | one [N...] | two [N...] | dep_one [N...] | dep_two [N...]
#                            | linear [N...] | days [N...]]
#   (nothing)     every kind below at its default sizes
#   quick         the smallest sizes: one and dep_one at n = 1,000, two at 2,000, dep_two at 1,000
#                 and days at 10,000
#   one [N...]    one event type, time-independent layout (X_1+X_2), r = 0 and r = 1, at the sizes
#                 given (default 1,000, 10,000, 100,000 and 1,000,000)
#   two [N...]    two event types likewise, r = 0,0 and 0.5,0.5 (default 2,000, 10,000 and 100,000)
#   dep_one [N...] one event type, time-dependent layout with X_3(t) (make_example_data --x3
#                 switch, about 2.6 rows per subject), r = 0 and r = 1: each data set is fitted
#                 with X_1+X_2+X_3 and again without the time-dependent covariate (X_1+X_2), and
#                 the row shows both and their ratios; then the time-independent layout of the same
#                 design and size is fitted with X_1+X_2 (ind_*), layout_x being the time-dependent
#                 layout's time without X_3 over its (default 1,000, 3,000, 10,000 and 100,000)
#   dep_two [N...] two event types likewise, r = 0,0 and 0.5,0.5 (default 10,000)
#   linear [N...] one event type, time-dependent layout with a covariate X_3 measured at every
#                 visit (make_example_data --x3 linear, about 2.6 rows per subject at r = 0), r = 0
#                 and r = 1: each data set is fitted with X_3 interpolated linearly between the
#                 rows (--extrapolation "X_3 = lin_interp") and again with the default valuation
#                 (the later row's value) on the same file; the row shows both, their ratios, the
#                 subject-times that linear interpolation values at every E-M iteration (the
#                 program's console line) and the fit's nanoseconds per subject-time and iteration
#                 (default 2,000, 10,000 and 100,000)
#   days [N...]   one event type, r = 0, time-independent layout with visit times in
#                 whole days (make_example_data --time_unit days: at most 730 distinct times, so
#                 nearly every time is shared by many subjects; default 300,000)
#   Every kind runs without and with the covariance (--no_variance and not).
#   --compare P   also runs the build P on the same data after each run and adds its figures, the
#                 ratios of the two wall and E-M times, how far this build's log-likelihood lies
#                 above P's, and whether both results files hold the same numbers (to 1e-10
#                 relative). For the time-dependent rows only the fit with X_3 is
#                 compared, and only where n x M (M summed over the event types) is at most
#                 --compare_max_nm (default 20,000,000): a build that holds every time-dependent
#                 subject's covariates at every distinct time needs time and memory of order n x M
#                 and cannot run the larger rows; those show "n*M>cap".
#   --limit S     a run still going after S seconds is stopped and shown as a timeout (default
#                 600; 0: no limit). Once a run times out or is killed, the larger sizes of the
#                 same kind of run are skipped.
#   --memory_gb G caps the address space of each run at G GB (default: no cap), so that a run
#                 that would need more fails instead of crowding a shared machine. Advised for the
#                 time-dependent rows of a build whose memory grows with n x M.
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"

usage() {
  echo "Usage: bench/run_bench.sh [--compare PROGRAM] [--compare_max_nm NM] [--limit SECONDS]" \
    "[--memory_gb GB] [quick | one [N...] | two [N...] | dep_one [N...] | dep_two [N...]" \
    "| linear [N...] | days [N...]]"
  exit 1
}

compare_program=
compare_max_nm=20000000
take_compare_options compare_max_nm -- "$@" || usage
set -- "${remaining_args[@]}"

one_sizes=(1000 10000 100000 1000000)
two_sizes=(2000 10000 100000)
dep_one_sizes=(1000 3000 10000 100000)
dep_two_sizes=(10000)
linear_sizes=(2000 10000 100000)
days_sizes=(300000)
take_run_options "$@" || usage
set -- "${remaining_args[@]}"
case "${1:-}" in
  "") ;;
  quick)
    [ $# -eq 1 ] || usage
    one_sizes=(1000)
    two_sizes=(2000)
    dep_one_sizes=(1000)
    dep_two_sizes=(1000)
    linear_sizes=(1000)
    days_sizes=(10000)
    ;;
  one | two | dep_one | dep_two | linear | days)
    which=$1
    shift
    for n in "$@"; do [[ "$n" =~ ^[1-9][0-9]*$ ]] || usage; done
    # shellcheck disable=SC2034  # sizes names the list of each kind's sizes
    for kind in one two dep_one dep_two linear days; do
      declare -n sizes="${kind}_sizes"
      if [ "$kind" != "$which" ]; then
        sizes=()
      elif [ $# -gt 0 ]; then
        sizes=("$@")
      fi
      unset -n sizes
    done
    ;;
  *) usage ;;
esac

prepare_bench

print_machine
echo "# M: distinct times per event type. em_s: seconds from the program's 'Starting E-M' line to"
echo "# its 'Finished E-M' line, the program's words around its fit (Newton steps to the maximum"
echo "# and the run-off rule at its end, with writing the provisional results file; reading the"
echo "# data and the covariance are outside it). itr: the fit's iterations."
echo "# s_per_itr = em_s / itr. peak_MB: maximum resident set size."
if [ -n "$compare_program" ]; then
  echo "# Compared with $compare_program: base_* are its figures; wall_ratio and em_ratio are this"
  echo "# program's wall and E-M seconds over its; ll_gain: this program's log-likelihood less its;"
  echo "# same: the two results files hold the same numbers."
fi
row_format='%-8s %-5s %-8s %-5s %-12s %-9s %9s %9s %6s %10s %8s'
compare_format=' | %11s %8s %8s %10s %8s %10s %-5s'
compare_titles=(base_wall_s base_itr base_MB wall_ratio em_ratio ll_gain same)

# Kinds of run (layout, types, r, variance) that timed out or were killed at a smaller size.
declare -A stopped=()

# fit ARGS...: runs the program and sets `figures` to the columns M to peak_MB of a table row.
fit() {
  rm -f "$work/out.txt"
  run_program "$@" --out "$work/out.txt"
  figures=("$run_m" "$run_status" "$run_wall" "$run_em" "$run_iters" "$run_per_iter"
    "$run_peak_mb")
}

# log_likelihood_gain OURS BASE: the log-likelihood of the results file OURS less that of BASE, or
# "-" when either has none.
log_likelihood_gain() {
  awk -v a="$(log_likelihood "$1")" -v b="$(log_likelihood "$2")" 'BEGIN {
    if (a == "-" || b == "-") print "-"; else printf "%.6g\n", a - b }'
}

# compare ARGS...: after fit with the same ARGS, runs the compared build and sets `compared` to
# the columns after "|". Restores the run_* figures of the fit.
compare() {
  local ours_wall=$run_wall ours_em=$run_em
  program=$compare_program
  rm -f "$work/base.txt"
  run_program "$@" --out "$work/base.txt"
  program=$our_program
  compared=("$run_wall" "$run_iters" "$run_peak_mb" "$(ratio "$ours_wall" "$run_wall")"
    "$(ratio "$ours_em" "$run_em")"
    "$(log_likelihood_gain "$work/out.txt" "$work/base.txt")"
    "$(same_numbers "$work/out.txt" "$work/base.txt")")
}

# Marks the kind as stopped when the last run timed out or was killed.
note_stop() {
  case "$run_status" in
    timeout | signal*) stopped[$1]=1 ;;
  esac
}

# The columns M to peak_MB (and those of a comparison) of a row that was not run.
skipped_figures() {
  figures=(- skipped - - - - -)
  compared=(- - - - - - -)
}

# Time-independent layout: one row per run, with and without the covariance, on one data set.
independent_format=$row_format
[ -n "$compare_program" ] && independent_format+=$compare_format
independent_format+='\n'
independent_titles=(n types r var M exit wall_s em_s itr s_per_itr peak_MB)
[ -n "$compare_program" ] && independent_titles+=("${compare_titles[@]}")

# bench_independent TYPES N R [GENERATOR_OPTION...]
bench_independent() {
  local types=$1 n=$2 r=$3 data="$work/data.txt" mode kind generated=0
  shift 3
  local args=(--in "$data" --model "(L, R)=X_1+X_2" --inf_char Inf --r "$r")
  # shellcheck disable=SC2054  # the comma belongs to the option value
  [ "$types" -eq 2 ] && args+=(--event_type Event --event_order A,B)
  for mode in no yes; do
    kind="indep/$*/$types/$r/$mode"
    compared=()
    if [ -n "${stopped[$kind]:-}" ]; then
      skipped_figures
    else
      if [ "$generated" -eq 0 ]; then
        generate "$data" "$n" "$types" "${r%%,*}" indep "$@"
        generated=1
      fi
      local run_args=("${args[@]}")
      [ "$mode" = no ] && run_args+=(--no_variance)
      fit "${run_args[@]}"
      note_stop "$kind"
      [ -n "$compare_program" ] && compare "${run_args[@]}"
    fi
    [ -n "$compare_program" ] || compared=()
    printf "$independent_format" "$n" "$types" "$r" "$mode" "${figures[@]}" "${compared[@]}"
  done
}

# Time-dependent layout: each row is the fit with X_3(t), then the same file without it.
dependent_format=$row_format' | %9s %6s %8s %9s %9s | %10s %8s %8s'
[ -n "$compare_program" ] && dependent_format+=$compare_format
dependent_format+='\n'
dependent_titles=(n types r var M exit wall_s em_s itr s_per_itr peak_MB
  wo_wall_s wo_itr wo_MB wall_x MB_x ind_wall_s ind_MB layout_x)
[ -n "$compare_program" ] && dependent_titles+=("${compare_titles[@]}")

# n x M (M summed over the event types) within the comparison cap; false when M is unknown.
within_compare_cap() {
  awk -v n="$1" -v m="$2" -v cap="$compare_max_nm" 'BEGIN {
    k = split(m, parts, ","); total = 0
    for (i = 1; i <= k; ++i) { if (parts[i] !~ /^[0-9]+$/) exit 1; total += parts[i] }
    exit !(k > 0 && n * total <= cap) }'
}

# compare_within_cap N M ARGS...: compare ARGS... where n x M is within the comparison cap, else
# marks the comparison as not run.
compare_within_cap() {
  local n=$1 m=$2
  shift 2
  if within_compare_cap "$n" "$m"; then
    compare "$@"
  else
    compared=("n*M>cap" - - - - - -)
  fi
}

# bench_dependent TYPES N R
bench_dependent() {
  local types=$1 n=$2 r=$3 data="$work/data.txt" independent_data="$work/independent.txt" mode
  local kind generated=0
  rm -f "$independent_data"
  local args=(--in "$data" --id_col id --r "$r")
  # shellcheck disable=SC2054  # the comma belongs to the option value
  [ "$types" -eq 2 ] && args+=(--event_type Event --event_order A,B)
  for mode in no yes; do
    kind="dep/$types/$r/$mode"
    local without=(- - - - - - - -)
    compared=()
    if [ -n "${stopped[$kind]:-}" ]; then
      skipped_figures
    else
      if [ "$generated" -eq 0 ]; then
        generate "$data" "$n" "$types" "${r%%,*}" dep --x3 switch
        generated=1
      fi
      local run_args=("${args[@]}")
      [ "$mode" = no ] && run_args+=(--no_variance)
      fit "${run_args[@]}" --model "(time, status)=X_1+X_2+X_3"
      note_stop "$kind"
      local with_wall=$run_wall with_peak=$run_peak_mb with_m=$run_m
      local with=("${figures[@]}")
      if [ -n "$compare_program" ]; then
        compare_within_cap "$n" "$with_m" "${run_args[@]}" --model "(time, status)=X_1+X_2+X_3"
      fi
      fit "${run_args[@]}" --model "(time, status)=X_1+X_2"
      local without_wall=$run_wall
      without=("$run_wall" "$run_iters" "$run_peak_mb" "$(ratio "$with_wall" "$run_wall")"
        "$(ratio "$with_peak" "$run_peak_mb")")
      # The same design and size in the time-independent layout, fitted with X_1+X_2: what
      # reading the time-dependent layout costs beyond it.
      if [ ! -s "$independent_data" ]; then
        generate "$independent_data" "$n" "$types" "${r%%,*}" indep
      fi
      local independent_args=(--in "$independent_data" --model "(L, R)=X_1+X_2" --inf_char Inf
        --r "$r")
      # shellcheck disable=SC2054  # the comma belongs to the option value
      [ "$types" -eq 2 ] && independent_args+=(--event_type Event --event_order A,B)
      [ "$mode" = no ] && independent_args+=(--no_variance)
      fit "${independent_args[@]}"
      without+=("$run_wall" "$run_peak_mb" "$(ratio "$without_wall" "$run_wall")")
      figures=("${with[@]}")
    fi
    [ -n "$compare_program" ] || compared=()
    printf "$dependent_format" "$n" "$types" "$r" "$mode" "${figures[@]}" "${without[@]}" \
      "${compared[@]}"
  done
}

if [ $((${#one_sizes[@]} + ${#two_sizes[@]})) -gt 0 ]; then
  echo "# Time-independent layout (L, R), model X_1+X_2:"
  printf "$independent_format" "${independent_titles[@]}"
  for n in "${one_sizes[@]}"; do
    for r in 0 1; do bench_independent 1 "$n" "$r"; done
  done
  for n in "${two_sizes[@]}"; do
    for r in 0,0 0.5,0.5; do bench_independent 2 "$n" "$r"; done
  done
fi
if [ $((${#dep_one_sizes[@]} + ${#dep_two_sizes[@]})) -gt 0 ]; then
  echo "# Time-dependent layout with X_3(t), model X_1+X_2+X_3; wo_*: the same file fitted with"
  echo "# X_1+X_2 (same variance mode); wall_x and MB_x: wall seconds and peak memory with X_3 over"
  echo "# those without."
  if [ -n "$compare_program" ]; then
    echo "# The compared build runs the fit with X_3 only where n x M <= $compare_max_nm (M summed"
    echo "# over the event types); a larger row shows n*M>cap."
  fi
  printf "$dependent_format" "${dependent_titles[@]}"
  for n in "${dep_one_sizes[@]}"; do
    for r in 0 1; do bench_dependent 1 "$n" "$r"; done
  done
  for n in "${dep_two_sizes[@]}"; do
    for r in 0,0 0.5,0.5; do bench_dependent 2 "$n" "$r"; done
  done
fi
# Linear interpolation: each row is the fit with X_3 interpolated linearly, then the same file with
# the default valuation.
linear_format=$row_format' %11s %7s | %9s %6s %8s %9s %9s'
[ -n "$compare_program" ] && linear_format+=$compare_format
linear_format+='\n'
linear_titles=(n types r var M exit wall_s em_s itr s_per_itr peak_MB subj_times ns_st
  def_wall_s def_itr def_MB wall_x MB_x)
[ -n "$compare_program" ] && linear_titles+=("${compare_titles[@]}")

# The subject-times that linear interpolation values at every E-M iteration, from the program's
# console line; "-" when it printed none.
segment_subject_times() {
  awk '/linear interpolation values them at [0-9]+ subject-times/ {
         for (i = 1; i <= NF; ++i) if ($i == "at") { print $(i + 1); found = 1; exit } }
       END { if (!found) print "-" }' "$run_log"
}

# bench_linear N R
bench_linear() {
  local n=$1 r=$2 data="$work/data.txt" mode kind generated=0
  local args=(--in "$data" --id_col id --r "$r" --model "(time, status)=X_1+X_2+X_3")
  for mode in no yes; do
    kind="linear/$r/$mode"
    local default_fit=(- - - - -)
    local subject_times=- ns=-
    compared=()
    if [ -n "${stopped[$kind]:-}" ]; then
      skipped_figures
    else
      if [ "$generated" -eq 0 ]; then
        generate "$data" "$n" 1 "$r" dep --x3 linear
        generated=1
      fi
      local run_args=("${args[@]}")
      [ "$mode" = no ] && run_args+=(--no_variance)
      fit "${run_args[@]}" --extrapolation "X_3 = lin_interp"
      note_stop "$kind"
      subject_times=$(segment_subject_times)
      ns=$(awk -v s="$run_per_iter" -v t="$subject_times" 'BEGIN {
        if (s ~ /^[0-9.]+$/ && t ~ /^[0-9]+$/ && t > 0) printf "%.1f", s * 1e9 / t; else print "-" }')
      local with_wall=$run_wall with_peak=$run_peak_mb with_m=$run_m
      local with=("${figures[@]}")
      if [ -n "$compare_program" ]; then
        compare_within_cap "$n" "$with_m" "${run_args[@]}" --extrapolation "X_3 = lin_interp"
      fi
      fit "${run_args[@]}"
      default_fit=("$run_wall" "$run_iters" "$run_peak_mb" "$(ratio "$with_wall" "$run_wall")"
        "$(ratio "$with_peak" "$run_peak_mb")")
      figures=("${with[@]}")
    fi
    [ -n "$compare_program" ] || compared=()
    printf "$linear_format" "$n" 1 "$r" "$mode" "${figures[@]}" "$subject_times" "$ns" \
      "${default_fit[@]}" "${compared[@]}"
  done
}

if [ ${#linear_sizes[@]} -gt 0 ]; then
  echo "# Time-dependent layout with X_3 measured at every visit, model X_1+X_2+X_3, X_3 interpolated"
  echo "# linearly; subj_times: the subject-times linear interpolation values at every E-M"
  echo "# iteration; ns_st: the fit's nanoseconds per subject-time and iteration; def_*: the same"
  echo "# file with the default valuation (same variance mode); wall_x and MB_x: linear over default."
  if [ -n "$compare_program" ]; then
    echo "# The compared build runs the linear fit only where n x M <= $compare_max_nm."
  fi
  printf "$linear_format" "${linear_titles[@]}"
  for n in "${linear_sizes[@]}"; do
    for r in 0 1; do bench_linear "$n" "$r"; done
  done
fi
if [ ${#days_sizes[@]} -gt 0 ]; then
  echo "# Time-independent layout with times in whole days (at most 730 distinct), model X_1+X_2:"
  printf "$independent_format" "${independent_titles[@]}"
  for n in "${days_sizes[@]}"; do
    bench_independent 1 "$n" 0 --time_unit days
  done
fi
