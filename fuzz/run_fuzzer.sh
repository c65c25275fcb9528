#!/bin/sh
# Usage: run_fuzzer.sh FUZZER CORPUS_DIR SCRATCH_DIR RUNS [SEED]
# Runs a libFuzzer target RUNS times from its seed corpus with a fixed seed (SEED, default 1), so
# that every test run tries the same inputs. Inputs that the run finds go to SCRATCH_DIR (emptied
# first), never into the corpus; a crash, leak or hang fails the run and leaves the input in the
# current folder.
set -eu
fuzzer=$1
corpus=$2
scratch=$3
runs=$4
seed=${5:-1}
rm -rf "$scratch"
mkdir -p "$scratch"
# AddressSanitizer keeps freed memory poisoned in a quarantine (256 MB by default) before using it
# again. A reader target's input allocates some 80 KB, so in a run of a few thousand inputs the
# quarantine hardly fills and almost every allocation takes fresh memory and its page faults: a
# third of the run's time. 64 MB still holds what the last several hundred inputs freed. A
# quarantine size in the caller's ASAN_OPTIONS wins.
ASAN_OPTIONS="quarantine_size_mb=64${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export ASAN_OPTIONS
exec "$fuzzer" -runs="$runs" -seed="$seed" -timeout=30 -print_final_stats=1 "$scratch" "$corpus"
