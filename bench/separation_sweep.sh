#!/usr/bin/env bash
# The separation sweep: draws sets of random designs whose likelihood has no finite maximum by
# construction (a direction over the terms separates the subjects) or has one (the same designs
# with late crossings, strong but finite effects), runs a build of the program on each and says
# whether it judged each right. Families, draws and why each is what it claims:
# examples/separation_designs.cc and docs/performance.md ("The separation sweep"). Not a test:
# nothing is asserted; the exit status is 0 whatever the table says.
#
# Usage: bench/separation_sweep.sh [--sets N] [--seed S] [--program PATH] [--max_itr K]
#          [--jobs J] [--families LIST] [--valuation WORD] [--r LIST] [--tight] [--keep DIR]
#          [--results PATH] [--limit SECONDS] [--memory_gb GB]
#   --sets N        sets to draw (default 1000), the families in turn: set i is family
#                   i mod (number of families) of the list, drawn from the seed and i
#   --seed S        the generator's seed (default 1)
#   --program PATH  the build to judge (default this tree's release build, built first)
#   --max_itr K     passed to every run (default: the program's own limit)
#   --jobs J        runs at once (default 1)
#   --families LIST comma-separated families (default all; `make_separation_design --list`)
#   --valuation W, --r LIST  fix the valuation (families with a time-dependent covariate) or r
#                   (one per event type) instead of drawing them
#   --tight         also fits each finite set that ended with a results file at --accuracy 1e-10
#                   --max_itr 1000000 --no_variance, and gives the default fit's iterations and
#                   how far its log-likelihood lies below that fit's
#   --keep DIR      keeps the data, the generator's lines and the program's output of every set
#                   misjudged, whose refusal names other terms, or that ended neither refused nor
#                   fitted, in DIR/<index>
#   --results PATH  writes every set's line (run_one below says what it holds) to PATH
#   --limit S       a run still going after S seconds is stopped: a timeout (default 120)
#   --memory_gb G   caps each run's address space (as in bench/common.sh)
#
# Each run is one of: refused (exit 255, "ERROR: The likelihood has no finite maximum"), fitted
# (exit 0), limit (an iteration-limit ERROR), not_finite (an ERROR saying "not finite"), other (any
# other ERROR), crash (another exit status, a signal, or a timeout). A separated set is misjudged
# unless refused, or refused naming terms within which no direction separates the set, not even
# weakly (names_wrong: `make_separation_design --named`); a finite set is misjudged when refused,
# not_finite or crashed. names_off: a refusal that misses one of the direction's major terms or
# names a term neither in the direction nor a main term of an interaction in it (not counted as
# misjudged: another direction may separate the set too). nf_msg: runs whose output says "not
# finite" anywhere, whatever their end.
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"

usage() {
  echo "Usage: bench/separation_sweep.sh [--sets N] [--seed S] [--program PATH] [--max_itr K]" \
    "[--jobs J] [--families LIST] [--valuation WORD] [--r LIST] [--tight] [--keep DIR]" \
    "[--results PATH] [--limit SECONDS] [--memory_gb GB]"
  exit 1
}

# read_log LOG STATUS: the run's outcome, its iterations (where it was refused, where it stopped,
# or its limit; - where none), the names its refusal gives apart by '|' (the quoted terms before
# their sizes, "'x' (3.2)", or "'x' of event type 'A' (3.2)" as x@A; those the data say nothing
# about; sigma^2 for the shared effect), and 1 when it says "not finite" anywhere; apart by the
# unit separator (\x1f), since the names may be empty.
read_log() {
  awk -v status="$2" '
    function add(name) {
      if (name in seen) return
      seen[name] = 1
      names = names (names == "" ? "" : "|") name
    }
    function quoted(text, with_sizes,    re, token, type) {
      re = "\047[^\047]+\047( of event type \047[^\047]+\047)?" (with_sizes ? " \\(" : "")
      while (match(text, re)) {
        token = substr(text, RSTART + 1, RLENGTH - (with_sizes ? 3 : 1))
        text = substr(text, RSTART + RLENGTH)
        type = ""
        if (index(token, "\047 of event type \047") > 0) {
          type = token; sub(/^.*\047 of event type \047/, "", type); sub(/\047$/, "", type)
          sub(/\047 of event type \047.*$/, "", token)
        } else {
          sub(/\047$/, "", token)
        }
        add(token (type == "" ? "" : "@" type))
      }
    }
    /not finite/ { not_finite_text = 1 }
    /ERROR/ {
      error = 1
      if ($0 ~ /not finite/) error_not_finite = 1
      if ($0 ~ /iteration limit|maximum number of allowed iterations/) error_limit = 1
    }
    /ERROR: The likelihood has no finite maximum/ {
      refused = 1
      quoted($0, 1)
      if (match($0, /say nothing about the coefficients? of .*: every subject/)) {
        quoted(substr($0, RSTART, RLENGTH), 0)
      }
      if ($0 ~ /shared effect grows without bound/) add("sigma^2")
      if (iterations == "" && match($0, /[Aa]t iteration [0-9]+/)) {
        iterations = substr($0, RSTART + 13, RLENGTH - 13)
      }
    }
    iterations == "" && /Finished E-M Algorithm for Parameter Estimation in [0-9]+ iterations/ {
      for (i = 1; i < NF; ++i) if ($(i + 1) == "iterations.") iterations = $i
    }
    iterations == "" && /reached its iteration limit of [0-9]+/ && match($0, /limit of [0-9]+/) {
      iterations = substr($0, RSTART + 9, RLENGTH - 9)
    }
    END {
      if (status == 0) outcome = "fitted"
      else if (status != 255) outcome = "crash"
      else if (refused) outcome = "refused"
      else if (error_not_finite) outcome = "not_finite"
      else if (error_limit) outcome = "limit"
      else if (error) outcome = "other"
      else outcome = "crash"
      if (iterations == "") iterations = "-"
      printf "%s\037%s\037%s\037%d\n", outcome, iterations, names, not_finite_text
    }' "$1"
}

# Seconds since START (an $EPOCHREALTIME), to two decimals.
seconds_since() {
  local now=$EPOCHREALTIME
  local micro=$((10#${now/./} - 10#${1/./}))
  printf '%d.%02d' $((micro / 1000000)) $((micro % 1000000 / 10000))
}

# The names in WANTED (apart by '|') missing from HAVE.
missing_names() {
  awk -v wanted="$1" -v have="$2" 'BEGIN {
    n = split(have, h, "|"); for (i = 1; i <= n; ++i) got[h[i]] = 1
    m = split(wanted, w, "|"); out = ""
    for (i = 1; i <= m; ++i) if (w[i] != "" && !(w[i] in got)) out = out (out == "" ? "" : "|") w[i]
    print out }'
}

# run_one INDEX: draws set INDEX, runs the program on it and prints its line, apart by tabs: the
# index, family, finite (1 or 0), valuation, r, outcome, misjudged and names_off (1 or 0), nf_msg,
# wall seconds, iterations, with --tight that fit's iterations and the gap in log-likelihood (else
# -), the generator's redraws, the names a refusal gives, the major and the allowed terms (apart by
# '|'), the program's options as the shell quotes them, and names_wrong (1 or 0).
run_one() {
  local index=$1
  local -a families options gen_args
  IFS=, read -r -a families <<<"$SWEEP_FAMILIES"
  local family=${families[$((index % ${#families[@]}))]}
  local dir="$SWEEP_WORK/sets/$index"
  mkdir -p "$dir"
  gen_args=(--family "$family" --seed "$SWEEP_SEED" --index "$index")
  [ -z "$SWEEP_VALUATION" ] || gen_args+=(--valuation "$SWEEP_VALUATION")
  [ -z "$SWEEP_R" ] || gen_args+=(--r "$SWEEP_R")
  if ! "$SWEEP_GENERATOR" "${gen_args[@]}" --out "$dir/set.txt" >"$dir/manifest.txt" \
    2>"$dir/generator.txt"; then
    printf '%s\t%s\t-\t-\t-\tno_draw\t1\t0\t0\t-\t-\t-\t-\t-\t%s\t\t\t\t0\n' "$index" "$family" \
      "$(tr '\t\n' '  ' <"$dir/generator.txt")"
    return
  fi
  local finite='' valuation='' r='' redraws='' major='' allowed='' key
  local -a fields
  while IFS=$'\t' read -r -a fields; do
    key=${fields[0]}
    fields=("${fields[@]:1}")
    case "$key" in
      finite) finite=${fields[0]} ;;
      valuation) valuation=${fields[0]} ;;
      r) r=${fields[0]} ;;
      redraws) redraws=${fields[0]} ;;
      major) major=$(IFS='|'; echo "${fields[*]}") ;;
      allowed) allowed=$(IFS='|'; echo "${fields[*]}") ;;
      option) options+=("${fields[0]}") ;;
    esac
  done <"$dir/manifest.txt"
  [ -z "$SWEEP_MAX_ITR" ] || options+=(--max_itr "$SWEEP_MAX_ITR")
  local status start wall
  start=$EPOCHREALTIME
  set +e
  (
    [ "$SWEEP_MEMORY_GB" -gt 0 ] && ulimit -v $((SWEEP_MEMORY_GB * 1024 * 1024))
    exec timeout -k 5 "$SWEEP_LIMIT" "$SWEEP_PROGRAM" --in "$dir/set.txt" --out "$dir/out.txt" \
      "${options[@]}" </dev/null >"$dir/log.txt" 2>&1
  )
  status=$?
  set -e
  wall=$(seconds_since "$start")
  local outcome names misjudged=0 names_off=0 names_wrong=0 nf_msg iters
  IFS=$'\x1f' read -r outcome iters names nf_msg < <(read_log "$dir/log.txt" "$status")
  if [ "$finite" = 0 ]; then
    [ "$outcome" = refused ] || misjudged=1
    if [ "$outcome" = refused ] &&
      [ -n "$(missing_names "$major" "$names")$(missing_names "$names" "$allowed")" ]; then
      names_off=1
    fi
    if [ "$outcome" = refused ] && [ -n "$names" ] && "$SWEEP_GENERATOR" "${gen_args[@]}" \
      --named "$names" | grep -q $'^named_may_separate\t0$'; then
      names_wrong=1
      misjudged=1
    fi
  else
    case "$outcome" in refused | not_finite | crash) misjudged=1 ;; esac
  fi
  local tight_iters=- gap=-
  if [ "$SWEEP_TIGHT" = 1 ] && [ "$finite" = 1 ] && [ -f "$dir/out.txt" ]; then
    local -a tight_options=()
    local k
    for ((k = 0; k < ${#options[@]}; ++k)); do
      case "${options[k]}" in
        --no_variance) ;;
        --max_itr) k=$((k + 1)) ;;
        *) tight_options+=("${options[k]}") ;;
      esac
    done
    set +e
    timeout -k 5 "$SWEEP_LIMIT" "$SWEEP_PROGRAM" --in "$dir/set.txt" --out "$dir/tight.txt" \
      "${tight_options[@]}" --accuracy 1e-10 --max_itr 1000000 --no_variance \
      </dev/null >"$dir/tight_log.txt" 2>&1
    set -e
    tight_iters=$(read_log "$dir/tight_log.txt" 0 | cut -d $'\x1f' -f2)
    gap=$(awk -v a="$(log_likelihood "$dir/tight.txt")" -v b="$(log_likelihood "$dir/out.txt")" \
      'BEGIN { if (a == "-" || b == "-") print "-"; else printf "%.3g", a - b }')
  fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' \
    "$index" "$family" "$finite" "$valuation" "$r" "$outcome" "$misjudged" "$names_off" "$nf_msg" \
    "$wall" "$iters" "$tight_iters" "$gap" "$redraws" "$names" "$major" "$allowed" \
    "$(printf '%q ' "${options[@]}")" "$names_wrong"
  local odd=$((misjudged + names_off))
  case "$outcome" in refused | fitted) ;; *) odd=1 ;; esac
  if [ -n "$SWEEP_KEEP" ] && [ "$odd" -gt 0 ]; then
    mkdir -p "$SWEEP_KEEP/$index"
    cp "$dir"/*.txt "$SWEEP_KEEP/$index/"
  fi
  rm -rf "$dir"
}

if [ "${1:-}" = --one ]; then
  run_one "$2"
  exit 0
fi

# summarize RESULTS: the table (family x valuation x r), the totals per family, and the sets to
# look at, each with the commands that draw and run it alone.
summarize() {
  local results=$1
  local order
  order=$("$generator" --list | cut -f1 | tr '\n' ',')
  awk -F'\t' -v order="$order" -v generator="$generator" -v program="$program" \
    -v seed="$base_seed" -v max_itr="$max_itr" -v valuation_choice="$valuation_choice" \
    -v r_choice="$r_choice" '
    function median(list,    n, v, i, j, t) {
      n = split(list, v, " ")
      for (i = 2; i <= n; ++i) {
        for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; --j) {
          t = v[j]; v[j] = v[j - 1]; v[j - 1] = t
        }
      }
      if (n == 0) return "-"
      return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    function largest(list,    n, v, i, m) {
      n = split(list, v, " "); m = "-"
      for (i = 1; i <= n; ++i) if (v[i] != "-" && (m == "-" || v[i] + 0 > m + 0)) m = v[i]
      return m
    }
    function row(label, k) {
      printf "| %s | %d | %d | %d | %d | %d | %d | %d | %d | %d | %d | %d | %s | %s |\n", label,
        sets[k], count[k, "refused"], count[k, "fitted"], count[k, "limit"], count[k, "not_finite"],
        count[k, "other"], count[k, "crash"] + count[k, "no_draw"], wrong[k], off[k],
        named_wrong[k], nf[k], median(walls[k]), most[k]
    }
    function tally(k) {
      sets[k]++; count[k, $6]++; wrong[k] += $7; off[k] += $8; nf[k] += $9; named_wrong[k] += $19
      walls[k] = walls[k] " " $10; if ($10 + 0 > most[k] + 0) most[k] = $10
    }
    BEGIN { n = split(order, fam, ","); for (i = 1; i <= n; ++i) rank[fam[i]] = i }
    {
      key = $2 SUBSEP $4 SUBSEP $5
      if (!(key in sets)) keys[++nkeys] = key
      tally(key); tally($2); tally($3 == 1 ? "finite" : ($3 == 0 ? "separated" : "-")); tally("all")
      line[NR] = $0
      if ($12 != "-") {
        iters[$2] = iters[$2] " " $11; tights[$2] = tights[$2] " " $12; gaps[$2] = gaps[$2] " " $13
      }
    }
    END {
      # Families in the generator order, then valuation and r.
      for (i = 1; i <= nkeys; ++i) for (j = i; j > 1; --j) {
        split(keys[j - 1], a, SUBSEP); split(keys[j], b, SUBSEP)
        if (rank[a[1]] < rank[b[1]]) break
        if (a[1] == b[1] && (a[2] < b[2] || (a[2] == b[2] && a[3] <= b[3]))) break
        t = keys[j]; keys[j] = keys[j - 1]; keys[j - 1] = t
      }
      header = "| sets | refused | fitted | limit | not_finite | other | crash | misjudged |" \
        " names_off | names_wrong | nf_msg | median s | max s |"
      rule = "| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |"
      print "| family, valuation, r " header; print rule
      for (i = 1; i <= nkeys; ++i) {
        split(keys[i], a, SUBSEP)
        row(a[1] ", " a[2] ", " a[3], keys[i])
      }
      print ""; print "| family " header; print rule
      for (i = 1; i <= n; ++i) if (fam[i] in sets) row(fam[i], fam[i])
      for (k in sets) if (k == "separated" || k == "finite") row("all " k, k)
      row("all", "all")
      if (length(tights) > 0) {
        print "\nWith --tight: the default fit against --accuracy 1e-10 (iterations;" \
          " log-likelihood below it)"
        print "| family | fits | iterations median | max | tight median | max | gap median |" \
          " max | gap over 1e-4 |"
        print "| --- | --- | --- | --- | --- | --- | --- | --- | --- |"
      }
      for (name in tights) {
        k = split(gaps[name], g, " "); far = 0; big = 0
        for (i = 1; i <= k; ++i) { if (g[i] + 0 > 1e-4) far++; if (g[i] + 0 > big) big = g[i] + 0 }
        printf "| %s | %d | %s | %s | %s | %s | %s | %s | %d |\n", name, k, median(iters[name]),
          largest(iters[name]), median(tights[name]), largest(tights[name]), median(gaps[name]),
          big, far
      }
      choice = (valuation_choice == "" ? "" : " --valuation " valuation_choice)
      choice = choice (r_choice == "" ? "" : " --r " r_choice)
      print "\nMisjudged (generator line, then the program line; set.txt is the data):"
      for (i = 1; i <= NR; ++i) {
        split(line[i], f, "\t")
        if (f[7] != 1) continue
        printf "  %s %s (%s, r %s): %s, iterations %s%s%s\n", f[1], f[2], f[4], f[5], f[6], f[11],
          (f[15] == "" ? "" : ", named " f[15]),
          (f[19] == 1 ? " (no direction within them separates)" : "")
        printf "    %s --family %s --seed %s --index %s%s --out set.txt\n", generator, f[2], seed,
          f[1], choice
        printf "    %s --in set.txt --out out.txt %s\n", program, f[18]
      }
      print "\nRefusals whose names are off (named; the major terms; the terms allowed):"
      for (i = 1; i <= NR; ++i) {
        split(line[i], f, "\t")
        if (f[8] != 1) continue
        printf "  %s %s (%s, r %s): %s; major %s; allowed %s\n", f[1], f[2], f[4], f[5], f[15],
          f[16], f[17]
      }
    }' "$results"
}

base_seed=1
sets=1000
program_path=
max_itr=
jobs=1
family_list=
valuation_choice=
r_choice=
tight=0
keep=
results_copy=
time_limit=120
while [ $# -gt 0 ]; do
  case "$1" in
    --sets | --seed | --max_itr | --jobs)
      { [ $# -ge 2 ] && [[ "$2" =~ ^[0-9]+$ ]]; } || usage
      case "$1" in
        --sets) sets=$2 ;;
        --seed) base_seed=$2 ;;
        --max_itr) max_itr=$2 ;;
        --jobs) jobs=$2 ;;
      esac
      shift 2
      ;;
    --program | --families | --valuation | --r | --keep | --results)
      { [ $# -ge 2 ] && [ -n "$2" ]; } || usage
      case "$1" in
        --program) program_path=$2 ;;
        --families) family_list=$2 ;;
        --valuation) valuation_choice=$2 ;;
        --r) r_choice=$2 ;;
        --keep) keep=$(mkdir -p "$2" && realpath "$2") ;;
        --results) results_copy=$2 ;;
      esac
      shift 2
      ;;
    --tight)
      tight=1
      shift
      ;;
    --limit | --memory_gb)
      take_run_options "$1" "${2:-}" || usage
      shift 2
      ;;
    *) usage ;;
  esac
done
{ [ "$jobs" -ge 1 ] && [ "$sets" -ge 1 ]; } || usage
[ -z "$program_path" ] || set_compare_program "$program_path"

if [ -n "$program_path" ]; then
  prepare_bench_targets make_separation_design
  program=$compare_program
else
  prepare_bench_targets make_separation_design ostrelund
  program=$(realpath build/release/Programs/ostrelund)
fi
generator=$(realpath build/release/examples/make_separation_design)
known_families=$("$generator" --list | cut -f1 | paste -sd, -)
[ -n "$family_list" ] || family_list=$known_families
IFS=, read -r -a chosen_families <<<"$family_list"
for family in "${chosen_families[@]}"; do
  [[ ",$known_families," == *",$family,"* ]] || { echo "Unknown family: $family"; exit 1; }
done

print_machine
echo "# program: $program"
echo "# $sets sets, seed $base_seed, families $family_list"
echo "# --max_itr ${max_itr:-default}; ${jobs} at once" \
  "${valuation_choice:+; valuation $valuation_choice}${r_choice:+; r $r_choice}"
export SWEEP_GENERATOR=$generator SWEEP_PROGRAM=$program SWEEP_SEED=$base_seed
export SWEEP_MAX_ITR=$max_itr SWEEP_VALUATION=$valuation_choice SWEEP_R=$r_choice
export SWEEP_FAMILIES=$family_list SWEEP_WORK=$work SWEEP_LIMIT=$time_limit
export SWEEP_MEMORY_GB=$memory_limit_gb SWEEP_TIGHT=$tight SWEEP_KEEP=$keep
script=$(realpath "${BASH_SOURCE[0]}")
started=$EPOCHREALTIME
seq 0 $((sets - 1)) | xargs -P "$jobs" -n 1 bash "$script" --one >"$work/results.tsv"
sort -n -o "$work/results.tsv" "$work/results.tsv"
[ -z "$results_copy" ] || cp "$work/results.tsv" "$results_copy"
echo "# $(awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN {printf "%.0f", b - a}') s wall"
echo
summarize "$work/results.tsv"
