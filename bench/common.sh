# shellcheck shell=bash disable=SC2034  # the run_* results are read by the scripts
# Shared by the benchmark scripts (sourced, not run). A script passes its arguments to
# take_run_options, checks the rest, and calls prepare_bench, which builds the release program and
# the data generator; then it makes data sets with generate and times runs with run_program.
# Needs bash 5 ($EPOCHREALTIME), GNU time at /usr/bin/time and coreutils timeout.

export LC_ALL=C

# A run still going after time_limit seconds is stopped (0: no limit). A positive memory cap (GB of
# address space) makes a run that wants more fail instead of crowding a shared machine.
time_limit=600
memory_limit_gb=0
remaining_args=()

# take_run_options ARGS...: reads the leading --limit SECONDS and --memory_gb GB options and puts
# the arguments after them in remaining_args. Returns 1 for an option without a whole number.
take_run_options() {
  while [ $# -gt 0 ]; do
    case "$1" in
      --limit | --memory_gb)
        [ $# -ge 2 ] && [[ "$2" =~ ^[0-9]+$ ]] || return 1
        if [ "$1" = --limit ]; then time_limit=$2; else memory_limit_gb=$2; fi
        shift 2
        ;;
      *) break ;;
    esac
  done
  remaining_args=("$@")
}

# set_compare_program PATH: the --compare option of a script; sets compare_program to the absolute
# path of the build PATH, or stops when it is no executable program.
set_compare_program() {
  if ! compare_program=$(realpath "$1") || [ ! -x "$compare_program" ]; then
    echo "Not an executable program: $1"
    exit 1
  fi
}

# take_compare_options NAME... -- ARGS...: reads the leading --compare PROGRAM (set_compare_program)
# and --NAME N options, N a whole number put in the variable NAME, for each NAME given, and puts
# the arguments after them in remaining_args. Returns 1 for such an option without its value.
take_compare_options() {
  local names=()
  while [ "$1" != -- ]; do
    names+=("$1")
    shift
  done
  shift
  while [ $# -gt 0 ]; do
    if [ "$1" = --compare ]; then
      [ $# -ge 2 ] || return 1
      set_compare_program "$2"
      shift 2
      continue
    fi
    local name=${1#--} known=0 n
    for n in "${names[@]}"; do [ "--$n" = "$1" ] && known=1; done
    [ "$known" -eq 1 ] || break
    { [ $# -ge 2 ] && [[ "$2" =~ ^[0-9]+$ ]]; } || return 1
    printf -v "$name" '%s' "$2"
    shift 2
  done
  remaining_args=("$@")
}

# Builds the release program and the generator, moves to the checkout's root and makes a scratch
# folder ($work) that is removed on exit.
prepare_bench() {
  cd "$(dirname "${BASH_SOURCE[0]}")/.."
  # GNU time gives the peak memory.
  bash scripts/ensure_build_deps.sh --bench
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTRELUND_TESTS=OFF >/dev/null
  cmake --build build/release -j4 >/dev/null
  program=build/release/Programs/ostrelund
  our_program=$program
  generator=build/release/examples/make_example_data
  [ -x "$program" ] || { echo "The ostrelund program is not built."; exit 1; }
  [ -x "$generator" ] || { echo "The example data generator is not built."; exit 1; }
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
}

# prepare_bench_targets TARGET...: as prepare_bench, but builds only the given targets of the
# release build (three compile jobs), for a script that needs one or two of its programs.
prepare_bench_targets() {
  cd "$(dirname "${BASH_SOURCE[0]}")/.."
  bash scripts/ensure_build_deps.sh --bench
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTRELUND_TESTS=OFF >/dev/null
  cmake --build build/release -j3 --target "$@" >/dev/null
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
}

# ratio A B: A / B to three decimals, or "-" when either is not a positive number.
ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN {
    if (a ~ /^[0-9.]+$/ && b ~ /^[0-9.]+$/ && b + 0 > 0) printf "%.3f", a / b; else print "-" }'
}

# median VALUES...: the median of whole or decimal numbers, "-" when one is not a number.
median() {
  printf '%s\n' "$@" | sort -g | awk '
    $1 !~ /^[0-9.]+$/ { bad = 1 } { v[NR] = $1 }
    END {
      if (bad || NR == 0) { print "-"; exit }
      printf "%.3f\n", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    }'
}

# Prints the machine and the commit, so that tables from different days can be told apart.
print_machine() {
  local cpu
  cpu=$(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo 2>/dev/null)
  echo "# $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores (${cpu:-unknown cpu}), commit $(git rev-parse --short HEAD 2>/dev/null || echo unknown)"
  echo "# time limit per run: ${time_limit} s; memory cap: $([ "$memory_limit_gb" -gt 0 ] && echo "${memory_limit_gb} GB" || echo none)"
}

# generate PATH N EVENT_TYPES R [LAYOUT [GENERATOR_OPTION...]]: a continuous-visit data set (seed
# 11) in the time-independent layout or the one given, with the generator's further options.
generate() {
  local path=$1 n=$2 types=$3 r=$4 layout=${5:-indep}
  shift $(($# < 5 ? $# : 5))
  "$generator" --n "$n" --event_types "$types" --r "$r" --seed 11 --layout "$layout" \
    --visits continuous "$@" --out "$path"
}

# Prefixes each line of standard input with the time it arrived ($EPOCHREALTIME).
stamp_lines() {
  local line
  while IFS= read -r line; do
    printf '%s %s\n' "$EPOCHREALTIME" "$line"
  done
}

# run_program ARGS...: runs the program under the time limit and sets
#   run_status   exit status, "timeout", or "signal N"
#   run_wall     wall seconds of the whole process
#   run_peak_mb  peak resident memory in MB
#   run_m        distinct times per event type (as the program reports them), "-" if not reached
#   run_em       seconds from the program's "Starting E-M" line to its "Finished E-M ... in N
#                iterations." line (which may go on with the fit's time), the lines the program
#                prints around its fit (Newton steps to the maximum), summed over its fits;
#                "-" when no fit finished
#   run_iters    the fit's iterations (summed when the program fitted again), "-" likewise
#   run_per_iter run_em / run_iters
#   run_log      the program's output, each line prefixed by its arrival time
run_program() {
  run_log="$work/log.txt"
  local timing="$work/time.txt" rc
  local limit=()
  [ "$time_limit" -gt 0 ] && limit=(timeout -k 10 "$time_limit")
  set +e
  (
    [ "$memory_limit_gb" -gt 0 ] && ulimit -v $((memory_limit_gb * 1024 * 1024))
    exec /usr/bin/time -f '%e %M' -o "$timing" "${limit[@]}" "$program" "$@" </dev/null 2>&1
  ) | stamp_lines >"$run_log"
  rc=${PIPESTATUS[0]}
  set -e
  read -r run_wall run_peak_kb < <(tail -n 1 "$timing")
  # GNU time names the signal that ended a run; the program's own error exit is 255. A run that
  # ignored the stop and was killed a few seconds later still counts as a timeout.
  local signal
  signal=$(sed -n 's/^Command terminated by signal \([0-9]*\)$/\1/p' "$timing")
  if [ "$time_limit" -gt 0 ] && { [ "$rc" -eq 124 ] ||
    awk -v w="$run_wall" -v l="$time_limit" 'BEGIN {exit !(w >= l)}'; }; then
    run_status=timeout
  elif [ -n "$signal" ]; then
    run_status="signal $signal"
  else
    run_status=$rc
  fi
  run_peak_mb=$(awk -v k="$run_peak_kb" 'BEGIN {printf "%.0f", k / 1024}')
  read -r run_m run_em run_iters run_per_iter < <(awk '
    / Starting E-M Algorithm for Parameter Estimation\.$/ { start = $1 }
    / Finished E-M Algorithm for Parameter Estimation in [0-9]+ iterations\./ {
      for (i = 2; i < NF; ++i) if ($(i + 1) == "iterations.") iters += $i
      em += $1 - start; finished = 1
    }
    /distinct jump points \(lambda values\): \(/ {
      m = $0; sub(/.*\(lambda values\): \(/, "", m); sub(/\).*/, "", m); gsub(/ /, "", m)
    }
    END {
      if (m == "") m = "-"
      if (finished) printf "%s %.2f %d %.4f\n", m, em, iters, (iters > 0 ? em / iters : 0)
      else printf "%s - - -\n", m
    }' "$run_log")
}

# first_beta RESULTS_FILE: the coefficients of the first event type in a results file written
# without the covariance (the line after "Beta_1:"), or "-".
first_beta() {
  [ -f "$1" ] || { echo -; return; }
  awk '/^Beta_1:$/ {getline; $1 = $1; print; found = 1; exit} END {if (!found) print "-"}' "$1"
}

# same_numbers FILE_A FILE_B: compares two results files from their "Num Subjects" line on, token
# by token (the counts of subjects and data rows skipped for missing values, for a missing interval
# end or time and of rows that lost only a covariate cell left out, which earlier programs do not
# write). Prints "yes" when every text token matches and every pair of numbers agrees to 1e-10
# relative (or to the printed precision of the shorter of the two, for numbers printed with fewer
# digits), "no(TOKEN_A/TOKEN_B)" at the first pair that does not, and "-" when a file is missing.
same_numbers() {
  { [ -f "$1" ] && [ -f "$2" ]; } || { echo -; return; }
  awk -v second="$2" '
    function body(file, tokens,    line, n, i, f, started, parts) {
      n = 0; started = 0
      while ((getline line < file) > 0) {
        if (line ~ /^Num Subjects: /) started = 1
        if (!started) continue
        # Lines that newer programs add and older ones lack.
        if (line ~ /^Num (Subjects|data rows) skipped for missing values: /) continue
        if (line ~ /^Num data rows skipped for a missing (interval end|time) /) continue
        if (line ~ /^Num data rows that lost only a missing covariate cell /) continue
        f = split(line, parts, /[ \t]+/)
        for (i = 1; i <= f; ++i) if (parts[i] != "") tokens[++n] = parts[i]
      }
      close(file)
      return n
    }
    function numeric(t) { return t ~ /^[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?$/ }
    # Relative resolution of a printed number: half a unit in its last significant digit.
    function resolution(t,    m, digits) {
      m = t; sub(/[eE].*/, "", m); gsub(/[^0-9]/, "", m); sub(/^0+/, "", m)
      digits = length(m); if (digits < 1) digits = 1
      return 0.5 * 10 ^ (1 - digits)
    }
    BEGIN {
      na = body(ARGV[1], a); nb = body(second, b); ARGV[1] = ""
      if (na != nb) { printf "no(%d/%d tokens)\n", na, nb; exit }
      for (i = 1; i <= na; ++i) {
        if (a[i] == b[i]) continue
        if (!numeric(a[i]) || !numeric(b[i])) { printf "no(%s/%s)\n", a[i], b[i]; exit }
        x = a[i] + 0; y = b[i] + 0
        scale = (x < 0 ? -x : x); if ((y < 0 ? -y : y) > scale) scale = (y < 0 ? -y : y)
        diff = x - y; if (diff < 0) diff = -diff
        allowed = 1e-10; ra = resolution(a[i]); rb = resolution(b[i])
        if (ra > allowed) allowed = ra
        if (rb > allowed) allowed = rb
        if (diff > allowed * scale) { printf "no(%s/%s)\n", a[i], b[i]; exit }
      }
      print "yes"
    }' "$1"
}

# log_likelihood RESULTS_FILE: the log-likelihood line of a results file, or "-".
log_likelihood() {
  [ -f "$1" ] || { echo -; return; }
  awk -F': ' '/^Log-Likelihood at the final estimates: / {print $2; found = 1}
              END {if (!found) print "-"}' "$1"
}
