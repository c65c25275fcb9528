#!/bin/sh
# Usage: run_fuzzer.sh FUZZER CORPUS_DIR SCRATCH_DIR RUNS
# Runs a libFuzzer target RUNS times from its seed corpus with a fixed seed, so that every test run
# tries the same inputs. Inputs that the run finds go to SCRATCH_DIR (emptied first), never into
# the corpus; a crash, leak or hang fails the run and leaves the input in the current folder.
set -eu
fuzzer=$1
corpus=$2
scratch=$3
runs=$4
rm -rf "$scratch"
mkdir -p "$scratch"
exec "$fuzzer" -runs="$runs" -seed=1 -timeout=30 -print_final_stats=1 "$scratch" "$corpus"
