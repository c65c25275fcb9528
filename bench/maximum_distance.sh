#!/usr/bin/env bash
# shellcheck disable=SC2059  # one printf format for the header and every row
# How far the fit at the default settings stops from the maximum likelihood, on data sets where a
# fit that stops early is most likely: a strong effect, a heavy-tailed biomarker, an outlying
# covariate value, a covariate in raw units fitted without standardization, and a binary covariate
# with a large hazard ratio, each beside a binary covariate X_2 of log hazard ratio 0.5 (and a
# plain data set for comparison). Each data set is fitted with the covariance at the default
# --accuracy and at --accuracy 1e-9 --max_itr 1000000, which stands in for the maximum; one row per
# fit gives its iterations, wall seconds, how far its log-likelihood lies below the tight fit's,
# how many of its own standard errors each coefficient lies from the tight fit's, and its standard
# errors over those of the tight fit. Not a test: nothing is asserted.
#
# Usage: bench/maximum_distance.sh [--compare PROGRAM] [--sets LIST] [--r LIST] [--seed S]
#                                  [--event_types 1|2] [--limit SECONDS] [--memory_gb GB] [N...]
#   N...          subjects per data set (default 1000 5000)
#   --sets LIST   the data sets, comma-separated (default all: strong,lognormal,outlier,raw,
#                 binary20,plain):
#                   strong     X_1 ~ N(0, 1), log hazard ratio 3 (2 for r > 0)
#                   lognormal  X_1 = exp(N(0, 1.5^2)), a biomarker, 0.1 per unit
#                   outlier    X_1 ~ N(0, 1) but one subject at 40, 0.5 per unit
#                   raw        X_1 an age in days ~ N(20000, 5000^2), 1e-4 per day, fitted --nostd
#                              and again standardized
#                   binary20   X_1 ~ Bernoulli(0.5), hazard ratio 20
#                   plain      X_1 ~ N(0, 1), 0.5 per unit
#   --r LIST      the transformations fitted, comma-separated (default 0,1); each data set is
#                 simulated from the model it is fitted with
#   --seed S      a whole number that, with the set, N and r, seeds each data set (default 1): the
#                 same four give the same data whatever else is run
#   --event_types 2  two event types A and B of the same subjects, each simulated as above from
#                 the same covariates plus a shared normal random effect of variance 0.5 (their own
#                 visits); the rows show event type A's coefficients. The tight fit is then
#                 --accuracy 1e-6 --max_itr 100000 (on the Newton road a rise below 1e-10)
#   --compare P   also fits every data set with the build P at the default settings (with the
#                 covariance) and shows its row against the same tight fit of this build
#   --limit, --memory_gb as in bench/common.sh (the limit applies to each fit)
#
# Simulation: baseline cumulative hazard t, S(t | x) = exp(-t e^eta) at r = 0 and
# (1 + r t e^eta)^(-1/r) for r > 0 (at r = 1 the proportional odds model 1 / (1 + t e^eta)); each
# subject is seen at visits Unif(0.1, 0.5) apart from time 0 up to a last time Unif(1, 3), its
# interval being the visits around its event time, right-censored after its last visit.
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"

usage() {
  echo "Usage: bench/maximum_distance.sh [--compare PROGRAM] [--sets LIST] [--r LIST] [--seed S]" \
    "[--event_types 1|2] [--limit SECONDS] [--memory_gb GB] [N...]"
  exit 1
}

compare_program=
set_list=strong,lognormal,outlier,raw,binary20,plain
r_list=0,1
base_seed=1
event_types=1
sizes=(1000 5000)
take_run_options "$@" || usage
set -- "${remaining_args[@]}"
set_name='(strong|lognormal|outlier|raw|binary20|plain)'
while [ $# -gt 0 ]; do
  case "$1" in
    --sets)
      { [ $# -ge 2 ] && [[ "$2" =~ ^$set_name(,$set_name)*$ ]]; } || usage
      set_list=$2
      shift 2
      ;;
    --r)
      { [ $# -ge 2 ] && [[ "$2" =~ ^[0-9.]+(,[0-9.]+)*$ ]]; } || usage
      r_list=$2
      shift 2
      ;;
    --seed)
      { [ $# -ge 2 ] && [[ "$2" =~ ^[0-9]+$ ]]; } || usage
      base_seed=$2
      shift 2
      ;;
    --event_types)
      { [ $# -ge 2 ] && [[ "$2" =~ ^[12]$ ]]; } || usage
      event_types=$2
      shift 2
      ;;
    --compare)
      [ $# -ge 2 ] || usage
      set_compare_program "$2"
      shift 2
      ;;
    -*) usage ;;
    *) break ;;
  esac
done
take_run_options "$@" || usage
set -- "${remaining_args[@]}"
for n in "$@"; do [[ "$n" =~ ^[1-9][0-9]*$ ]] || usage; done
[ $# -eq 0 ] || sizes=("$@")
IFS=, read -r -a data_sets <<<"$set_list"
IFS=, read -r -a r_values <<<"$r_list"

prepare_bench

tight_accuracy=1e-9
tight_max_itr=1000000
if [ "$event_types" = 2 ]; then
  tight_accuracy=1e-6
  tight_max_itr=100000
fi

# simulate PATH SET N R SEED TYPES: writes a data set in the time-independent layout (L, R, X_1,
# X_2, and with two event types a column Event).
simulate() {
  python3 - "$@" <<'EOF'
import math, random, sys

path, kind, n, r, seed = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])
types = int(sys.argv[6])
rng = random.Random(seed)
rows = []
for i in range(n):
    if kind == "strong":
        x, beta = rng.gauss(0, 1), (3.0 if r == 0 else 2.0)
    elif kind == "lognormal":
        x, beta = math.exp(rng.gauss(0, 1.5)), 0.1
    elif kind == "outlier":
        # The others' spread is about 1; one subject lies 40 of it from their centre.
        x, beta = (40.0 if i == 0 else rng.gauss(0, 1)), 0.5
    elif kind == "raw":
        x, beta = round(rng.gauss(20000, 5000)), 1e-4
    elif kind == "binary20":
        x, beta = float(rng.random() < 0.5), math.log(20)
    else:
        x, beta = rng.gauss(0, 1), 0.5
    z = float(rng.random() < 0.5)
    # A shared random effect links the event types of a subject.
    b = rng.gauss(0, math.sqrt(0.5)) if types == 2 else 0.0
    for event in ("A", "B")[:types]:
        # An age acts through its distance from 20,000 days; the fit's baseline takes up the rest.
        eta = beta * ((x - 20000) if kind == "raw" else x) + 0.5 * z + b
        u = 1.0 - rng.random()
        if r == 0:
            t = -math.log(u) / math.exp(eta)
        else:
            t = ((u ** -r - 1) / r) / math.exp(eta)
        last = rng.uniform(1, 3)
        lower, visit = 0.0, rng.uniform(0.1, 0.5)
        upper = None
        while visit <= last:
            if t <= visit:
                upper = visit
                break
            lower = visit
            visit += rng.uniform(0.1, 0.5)
        right = "Inf" if upper is None else "%.6g" % upper
        row = "%.6g\t%s\t%.10g\t%g" % (lower, right, x, z)
        rows.append(row + ("\t" + event if types == 2 else ""))
with open(path, "w") as out:
    out.write("L\tR\tX_1\tX_2" + ("\tEvent" if types == 2 else "") + "\n")
    out.write("\n".join(rows) + "\n")
EOF
}

# results RESULTS_FILE: "LOGLIK B1 SE1 B2 SE2" from a results file, the standard errors "-" when
# it holds no covariance, or "- - - - -".
results() {
  [ -f "$1" ] || { echo "- - - - -"; return; }
  awk -F'\t' '
    /^Log-Likelihood at the final estimates: / {split($0, parts, ": "); ll = parts[2]}
    $1 == "X_1" && $3 != "" && b1 == "" {b1 = $2; s1 = $3}
    $1 == "X_2" && $3 != "" && b2 == "" {b2 = $2; s2 = $3}
    /^Beta_1:$/ {getline; split($0, b, /[ \t]+/); b1 = b[1]; b2 = b[2]; s1 = "-"; s2 = "-"}
    END {
      if (ll == "" || b1 == "" || b2 == "") print "- - - - -"
      else print ll, b1, s1, b2, s2
    }' "$1"
}

print_machine
echo "# program: $(realpath "$program")"
[ -z "$compare_program" ] || echo "# other: $compare_program (default settings only)"
echo "# data sets seeded from --seed $base_seed"
echo "# Fits with the covariance; tight: --accuracy $tight_accuracy --max_itr $tight_max_itr of this"
echo "# build, the stand-in for the maximum. gap: the tight fit's log-likelihood less the row's."
echo "# dist_k: |b_k - tight b_k| / se_k, the row's own standard error; se_k/tight: the row's"
echo "# standard error over the tight fit's. X_1 is the data set's covariate, X_2 the binary one."
echo "# The raw set: tight and default are fitted --nostd; tight_std and default_std are the same"
echo "# fits with standardization. With --compare the other build fits the raw set --nostd"
echo "# --no_variance (builds before bdaae3e, or before this one with two event types, fail on its"
echo "# covariance), its dist_k with the tight fit's standard errors."
format='%-9s %6s %-4s %-6s %-11s %-4s %8s %7s %14s %10s %11s %9s %8s %8s %9s %8s\n'
printf "$format" set n r build fit exit wall_s itr loglik gap b_1 se_1 dist_1 dist_2 se_1/tight \
  se_2/tight

# fit_row LABEL FIT EXTRA_ARGS...: runs $program on $data and sets row_text to its row against the
# tight figures in $tight ("LOGLIK B1 SE1 B2 SE2", empty before the tight fit) and the standard
# errors in $tight_se ("SE1 SE2"), which also measure the distances of a fit without the
# covariance. A fit named tight sets $tight, the first that starts with tight and has standard
# errors $tight_se.
fit_row() {
  local label=$1 fit=$2
  shift 2
  rm -f "$work/out.txt"
  local types=() r_arg=$r
  if [ "$event_types" = 2 ]; then
    types=(--event_type Event --event_order A,B)
    r_arg=$r,$r
  fi
  run_program --in "$data" --out "$work/out.txt" --model "(L, R)=X_1+X_2" --inf_char Inf \
    --r "$r_arg" "${types[@]}" "$@"
  local figures
  figures=$(results "$work/out.txt")
  [ "$fit" = tight ] && tight=$figures
  if [[ "$fit" == tight* ]]; then
    local parts
    read -r -a parts <<<"$figures"
    [ "${parts[2]}" = - ] || [ -n "$tight_se" ] || tight_se="${parts[2]} ${parts[4]}"
  fi
  row_text=$(awk -v row="$figures" -v tight="${tight:-- - - - -}" -v tight_se="${tight_se:-- -}" \
    -v format="$format" -v set="$set" -v n="$n" -v r="$r" -v label="$label" -v fit="$fit" \
    -v status="$run_status" -v wall="$run_wall" -v iters="$run_iters" 'BEGIN {
      split(row, a, " "); split(tight, t, " "); split(tight_se, ts, " ")
      gap = "-"; d1 = "-"; d2 = "-"; q1 = "-"; q2 = "-"; b1 = "-"; s1 = "-"
      if (a[1] != "-") { b1 = sprintf("%.6g", a[2]); s1 = (a[3] == "-" ? "-" : sprintf("%.4g", a[3])) }
      if (a[1] != "-" && t[1] != "-") {
        gap = sprintf("%.3g", t[1] - a[1])
        e1 = a[3]; e2 = a[5]
        if (e1 == "-") { e1 = ts[1]; e2 = ts[2] }
        if (e1 != "-") {
          d1 = sprintf("%.3g", (a[2] > t[2] ? a[2] - t[2] : t[2] - a[2]) / e1)
          d2 = sprintf("%.3g", (a[4] > t[4] ? a[4] - t[4] : t[4] - a[4]) / e2)
        }
        if (a[3] != "-" && ts[1] != "-") {
          q1 = sprintf("%.5f", a[3] / ts[1]); q2 = sprintf("%.5f", a[5] / ts[2])
        }
      }
      printf format, set, n, r, label, fit, status, wall, iters, a[1], gap, b1, s1, d1, d2, q1, q2
    }')
}

tight_options=(--accuracy "$tight_accuracy" --max_itr "$tight_max_itr")
for set in "${data_sets[@]}"; do
  for n in "${sizes[@]}"; do
    for r in "${r_values[@]}"; do
      seed=$(printf '%s %s %s %s' "$base_seed" "$set" "$n" "$r" | cksum | cut -d ' ' -f 1)
      data="$work/data.txt"
      simulate "$data" "$set" "$n" "$r" "$seed" "$event_types"
      raw=()
      other_raw=()
      if [ "$set" = raw ]; then
        raw=(--nostd)
        other_raw=(--nostd --no_variance)
      fi
      tight=
      tight_se=
      rows=()
      # The tight fits first, so that the other rows are measured against them.
      fit_row this tight "${raw[@]}" "${tight_options[@]}"
      rows+=("$row_text")
      if [ "$set" = raw ]; then
        fit_row this tight_std "${tight_options[@]}"
        rows+=("$row_text")
      fi
      fit_row this default "${raw[@]}"
      printf '%s\n' "$row_text" "${rows[@]}"
      if [ "$set" = raw ]; then
        fit_row this default_std
        echo "$row_text"
      fi
      if [ -n "$compare_program" ]; then
        program=$compare_program
        fit_row other default "${other_raw[@]}"
        echo "$row_text"
        if [ "$set" = raw ]; then
          fit_row other default_std
          echo "$row_text"
        fi
        program=$our_program
      fi
    done
  done
done
