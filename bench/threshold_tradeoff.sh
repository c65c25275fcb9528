#!/usr/bin/env bash
# shellcheck disable=SC2059  # one printf format for the header and every row
# What the convergence threshold costs and buys. On continuous-visit data sets (one event type,
# r = 0 and r = 1, covariates fixed over time, so the fit takes Newton steps and stops on the
# log-likelihood's rise per iteration; a build before those steps stops its E-M on the step size)
# it runs the program --no_variance at thresholds 0.005 (the default), 1e-4 and
# 1e-5, and at 1e-8 with a large iteration limit, whose log-likelihood stands in for the maximum;
# it prints the iterations, the wall seconds and how far each log-likelihood lies below that
# maximum. Not a test: nothing is asserted.
#
# Usage: bench/threshold_tradeoff.sh [--limit SECONDS] [--memory_gb GB] [N...]
#   N...          data set sizes (default 1000 10000)
#   --limit S     a run still going after S seconds is stopped and shown as a timeout (default
#                 600; 0: no limit)
#   --memory_gb G caps the address space of each run at G GB (default: no cap)
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"

usage() {
  echo "Usage: bench/threshold_tradeoff.sh [--limit SECONDS] [--memory_gb GB] [N...]"
  exit 1
}

sizes=(1000 10000)
take_run_options "$@" || usage
set -- "${remaining_args[@]}"
for n in "$@"; do [[ "$n" =~ ^[1-9][0-9]*$ ]] || usage; done
[ $# -eq 0 ] || sizes=("$@")

prepare_bench

# The last threshold is the stand-in for the maximum. Every run may take far more iterations than
# the default 1000, so that each stops at its threshold and not at the limit.
thresholds=(0.005 1e-4 1e-5 1e-8)
max_itr=1000000

print_machine
echo "# Each run: --no_variance --accuracy THRESHOLD --max_itr $max_itr. below_max: log-likelihood of"
echo "# the 1e-8 run minus that of the row (from the highest one seen, marked *, when the 1e-8 run"
echo "# did not finish). The results file prints the log-likelihood to 12 significant digits, so a"
echo "# distance below about 1e-12 |loglik| reads as 0. beta_shift: the largest difference of a"
echo "# coefficient from the same reference run."
format='%-8s %-3s %-9s %-8s %9s %7s %14s %10s %-22s %10s\n'
printf "$format" n r threshold exit wall_s itr loglik below_max beta beta_shift

for n in "${sizes[@]}"; do
  for r in 0 1; do
    data="$work/data.txt"
    generate "$data" "$n" 1 "$r"
    rows=()
    logliks=()
    betas=()
    for threshold in "${thresholds[@]}"; do
      rm -f "$work/out.txt"
      run_program --in "$data" --out "$work/out.txt" --model "(L, R)=X_1+X_2" --inf_char Inf \
        --r "$r" --no_variance --accuracy "$threshold" --max_itr "$max_itr"
      # Only a fit that converged is read: one stopped at its iteration limit is not the maximum.
      loglik=-
      beta=-
      if [ "$run_status" = 0 ]; then
        loglik=$(log_likelihood "$work/out.txt")
        beta=$(first_beta "$work/out.txt")
      fi
      logliks+=("$loglik")
      betas+=("$beta")
      rows+=("$threshold|$run_status|$run_wall|$run_iters")
    done
    reference=$((${#thresholds[@]} - 1))
    mark=
    if [ "${logliks[$reference]}" = - ]; then
      mark='*'
      for i in "${!logliks[@]}"; do
        if [ "${logliks[$i]}" != - ] && { [ "${logliks[$reference]}" = - ] ||
          awk -v a="${logliks[$i]}" -v b="${logliks[$reference]}" 'BEGIN {exit !(a > b)}'; }; then
          reference=$i
        fi
      done
    fi
    for i in "${!rows[@]}"; do
      IFS='|' read -r threshold status wall iters <<<"${rows[$i]}"
      below=$(awk -v best="${logliks[$reference]}" -v ll="${logliks[$i]}" -v mark="$mark" \
        'BEGIN {if (best == "-" || ll == "-") print "-"; else printf "%.4g%s\n", best - ll, mark}')
      shift_text=$(awk -v a="${betas[$reference]}" -v b="${betas[$i]}" 'BEGIN {
        if (a == "-" || b == "-") {print "-"; exit}
        na = split(a, x, " "); split(b, y, " "); d = 0
        for (j = 1; j <= na; ++j) {e = x[j] - y[j]; if (e < 0) e = -e; if (e > d) d = e}
        printf "%.2g\n", d}')
      beta_text=$(awk -v b="${betas[$i]}" 'BEGIN {
        if (b == "-") {print "-"; exit}
        n = split(b, x, " "); for (j = 1; j <= n; ++j) printf "%s%.6f", (j > 1 ? " " : ""), x[j]
        print ""}')
      printf "$format" "$n" "$r" "$threshold" "$status" "$wall" "$iters" "${logliks[$i]}" "$below" \
        "$beta_text" "$shift_text"
    done
  done
done
