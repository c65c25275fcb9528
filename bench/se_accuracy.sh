#!/usr/bin/env bash
# shellcheck disable=SC2059  # one printf format for the header and every row
# How the standard errors depend on the convergence threshold (--accuracy: the fit stops when an
# iteration raises the log-likelihood by less than it / 10,000, and the covariance's profile
# likelihoods where what is left of their rise is below 1e-7 or that stop). It simulates data
# sets with known truth (make_example_data --layout dep --x3 switch --visits continuous: X_1 ~
# Bernoulli(0.5), X_2 ~ N(0, 1), a time-dependent 0/1 X_3(t), beta = (0.5, -0.5, 0.5)), fits each
# with X_1+X_2+X_3 at every threshold given (and the first FINE sets also at a finer one), and
# prints one row per fit and a summary per threshold: the mean standard error of each coefficient,
# the standard deviation of the estimates over the data sets (what the standard error should
# match), the coverage of the 95% intervals, the ratio of each fit's standard errors to those of
# the same data set at the first threshold, the wall time, and the profile-likelihood runs. Not a
# test: nothing is asserted.
#
# With --collinear NOISE the data sets are instead nearly collinear (make_example_data --layout
# indep --collinear NOISE --visits continuous: X_1, X_2 ~ N(0, 1), X_3 = X_1 + X_2 + N(0, NOISE^2),
# the same beta), fitted with (L, R)=X_1+X_2+X_3: the standard errors of a direction in which the
# covariates vary only by the noise.
#
# Usage: bench/se_accuracy.sh [--limit SECONDS] [--memory_gb GB] [--sets N] [--first SEED]
#            [--n SUBJECTS] [--r R] [--jobs J] [--fine K] [--fine_threshold T] [THRESHOLD...]
#   --sets N           data sets, seeds FIRST .. FIRST + N - 1 (default 20; --first default 1)
#   --n, --r           subjects per data set and the transformation parameter (default 10000, 1)
#   --jobs J           data sets fitted at once, one fit each (default 1)
#   --fine K           the first K data sets are also fitted at --fine_threshold (default 0, 1e-5)
#   THRESHOLD...       the thresholds every data set is fitted at (default 0.005 1e-4)
#   --collinear NOISE  nearly collinear covariates, as above
#   --program PATH     fits with another build of the program (say, of an earlier commit)
#   --limit, --memory_gb as in bench/common.sh (the limit applies to each fit)
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"

usage() {
  echo "Usage: bench/se_accuracy.sh [--limit SECONDS] [--memory_gb GB] [--sets N] [--first SEED]"
  echo "           [--n SUBJECTS] [--r R] [--jobs J] [--fine K] [--fine_threshold T]"
  echo "           [--collinear NOISE] [--program PATH] [THRESHOLD...]"
  exit 1
}

sets=20
first=1
n=10000
r=1
jobs=1
fine=0
fine_threshold=1e-5
thresholds=(0.005 1e-4)
other_program=
collinear=
take_run_options "$@" || usage
set -- "${remaining_args[@]}"
whole='^[0-9]+$'
number='^([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?$'
while [ $# -gt 0 ]; do
  case "$1" in
    --sets | --first | --n | --jobs | --fine)
      if [ $# -lt 2 ] || ! [[ "$2" =~ $whole ]]; then usage; fi
      case "$1" in
        --sets) sets=$2 ;;
        --first) first=$2 ;;
        --n) n=$2 ;;
        --jobs) jobs=$2 ;;
        --fine) fine=$2 ;;
      esac
      shift 2
      ;;
    --r | --fine_threshold | --collinear)
      if [ $# -lt 2 ] || ! [[ "$2" =~ $number ]]; then usage; fi
      case "$1" in
        --r) r=$2 ;;
        --fine_threshold) fine_threshold=$2 ;;
        --collinear) collinear=$2 ;;
      esac
      shift 2
      ;;
    --program)
      if [ $# -lt 2 ] || [ ! -x "$2" ]; then usage; fi
      other_program=$(realpath "$2")
      shift 2
      ;;
    -*) usage ;;
    *) break ;;
  esac
done
for t in "$@"; do [[ "$t" =~ $number ]] || usage; done
[ $# -eq 0 ] || thresholds=("$@")
if [ "$sets" -eq 0 ] || [ "$jobs" -eq 0 ] || [ "$n" -eq 0 ]; then usage; fi

prepare_bench
[ -z "$other_program" ] || program=$other_program

# A tight threshold needs far more than the default 1000 iterations; each fit should stop at its
# threshold, not at the limit.
max_itr=1000000
if [ -n "$collinear" ]; then
  layout=(--layout indep --collinear "$collinear" --visits continuous)
  model=(--model "(L, R)=X_1+X_2+X_3" --inf_char Inf)
else
  layout=(--layout dep --x3 switch --visits continuous)
  model=(--id_col id --model "(time, status)=X_1+X_2+X_3")
fi

# fit DATA OUT THRESHOLD SEED: one fit, one row on standard output.
fit() {
  local data=$1 out=$2 threshold=$3 seed=$4
  local log="$out.log" timing="$out.time" rc wall
  local limit=()
  [ "$time_limit" -gt 0 ] && limit=(timeout -k 10 "$time_limit")
  set +e
  (
    [ "$memory_limit_gb" -gt 0 ] && ulimit -v $((memory_limit_gb * 1024 * 1024))
    exec /usr/bin/time -f '%e' -o "$timing" "${limit[@]}" "$program" --in "$data" --out "$out" \
      "${model[@]}" --r "$r" --accuracy "$threshold" \
      --max_itr "$max_itr" </dev/null >"$log" 2>&1
  )
  rc=$?
  set -e
  wall=$(tail -n 1 "$timing")
  # The profile-likelihood runs of the covariance are the "PL converged in" lines after the fit's
  # last line ("Finished E-M Algorithm ... in N iterations.", the program's words for the end of
  # its fit); the estimates and standard errors are the rows of the results table.
  awk -v seed="$seed" -v threshold="$threshold" -v rc="$rc" -v wall="$wall" -v out="$out" '
    / Algorithm for Parameter Estimation in [0-9]+ iterations\./ {
      for (i = 1; i < NF; ++i) if ($(i + 1) == "iterations.") iters = $i
      cov = 1
    }
    cov && /^PL converged in: / {
      runs++; if ($4 + 0 > longest) longest = $4 + 0; if ($4 + 0 >= 100) long++
    }
    END {
      est = "- - -"; se = "- - -"
      while ((getline line < out) > 0) {
        split(line, f, "\t")
        if (f[1] ~ /^X_[123]$/ && f[3] != "") {e[f[1]] = f[2]; s[f[1]] = f[3]; found++}
      }
      if (found == 3) {
        est = e["X_1"] " " e["X_2"] " " e["X_3"]; se = s["X_1"] " " s["X_2"] " " s["X_3"]
      }
      printf "%s %s %s %s %s %d %d %s %s\n", seed, threshold, rc, wall, (iters ? iters : "-"),
        longest, long, est, se
    }' "$log"
  rm -f "$log" "$timing"
}

# fit_set SEED: makes the data set and fits it at every threshold, one after the other.
fit_set() {
  local seed=$1 data="$work/data_$1.txt" t
  "$generator" --n "$n" --r "$r" --seed "$seed" "${layout[@]}" --out "$data"
  local all=("${thresholds[@]}")
  [ "$seed" -lt $((first + fine)) ] && all+=("$fine_threshold")
  for t in "${all[@]}"; do
    fit "$data" "$work/out_${seed}_$t.txt" "$t" "$seed" >>"$work/rows_$seed.txt"
    rm -f "$work/out_${seed}_$t.txt"
  done
  rm -f "$data"
}

print_machine
echo "# program: $program"
echo "# $sets data sets (seeds $first..$((first + sets - 1))) of $n subjects, r = $r, fitted" \
  "with --max_itr $max_itr at ${thresholds[*]}$([ "$fine" -gt 0 ] && echo " and the first $fine at $fine_threshold"); $jobs at once."
[ -z "$collinear" ] || echo "# Nearly collinear: X_3 = X_1 + X_2 + N(0, $collinear^2)."
for ((seed = first; seed < first + sets; ++seed)); do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  fit_set "$seed" &
done
wait

format='%-5s %-9s %-4s %8s %8s %7s %5s %9s %9s %9s %8s %8s %8s\n'
echo
echo "# Fits. longest_pl: iterations of the longest profile-likelihood run of the covariance;"
echo "# long_pl: how many of its runs took 100 iterations or more."
printf "$format" seed threshold exit wall_s itr longest long_pl b1 b2 b3 se1 se2 se3
for ((seed = first; seed < first + sets; ++seed)); do
  awk '{printf "%-5s %-9s %-4s %8s %8s %7s %5s %9.5f %9.5f %9.5f %8.5f %8.5f %8.5f\n",
    $1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13}' "$work/rows_$seed.txt"
done

echo
echo "# Summary per threshold, over the fits that finished (exit 0). sd(b): standard deviation of"
echo "# the estimates over those data sets; cover: share of 95% intervals b +- 1.96 se holding the"
echo "# truth (0.5, -0.5, 0.5); ratio: se / se of the same data set at ${thresholds[0]} (mean, least,"
echo "# largest); long_pl: share of fits with a profile-likelihood run of 100 iterations or more."
printf "%-9s %4s %8s %8s %6s %7s %4s %9s %9s %7s %s\n" threshold fits wall_s itr long_pl \
  longest coef mean_se "sd(b)" cover "ratio mean (min, max)"
cat "$work"/rows_*.txt | awk -v base="${thresholds[0]}" '
  $3 == 0 {
    t = $2; key[t] = 1; fits[t]++; wall[t] += $4; itr[t] += $5
    if ($6 > longest[t]) longest[t] = $6
    if ($7 > 0) longfits[t]++
    for (j = 1; j <= 3; ++j) {
      b = $(7 + j); s = $(10 + j); truth = (j == 2 ? -0.5 : 0.5)
      sum[t, j] += b; sq[t, j] += b * b; se[t, j] += s
      if (b - 1.96 * s <= truth && truth <= b + 1.96 * s) cover[t, j]++
      value[t, $1, j] = s
    }
    seen[t, $1] = 1
  }
  END {
    for (t in key) {
      for (j = 1; j <= 3; ++j) {
        m = sum[t, j] / fits[t]
        sd = fits[t] > 1 ? sqrt((sq[t, j] - fits[t] * m * m) / (fits[t] - 1)) : 0
        rs = 0; rn = 0; rmin = 1e9; rmax = 0
        for (k in seen) {
          split(k, parts, SUBSEP)
          if (parts[1] != t || !((base, parts[2]) in seen)) continue
          ratio = value[t, parts[2], j] / value[base, parts[2], j]
          rs += ratio; rn++; if (ratio < rmin) rmin = ratio; if (ratio > rmax) rmax = ratio
        }
        printf "%-9s %4d %8.1f %8.0f %5.0f%% %7d  X_%d %9.5f %9.5f %6.1f%% %7.4f (%.4f, %.4f)\n",
          t, fits[t], wall[t] / fits[t], itr[t] / fits[t], 100 * longfits[t] / fits[t],
          longest[t], j, se[t, j] / fits[t], sd, 100 * cover[t, j] / fits[t], rs / rn, rmin, rmax
      }
    }
  }' | sort -k1,1gr -k7,7
