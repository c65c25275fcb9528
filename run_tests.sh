#!/usr/bin/env bash
# Builds every test with AddressSanitizer and UndefinedBehaviorSanitizer and runs them with CTest,
# then builds the libFuzzer targets of fuzz/ with clang (build/fuzz) and runs each a fixed number
# of times from its seed corpus. Without clang and no way to install it, the fuzz runs are skipped
# with a message, except under CI, where they must run. Last, the tests that the sanitizers would
# skip or change run from a build without them (build/nosan).
set -euo pipefail
cd "$(dirname "$0")"
fuzz=1
bash scripts/ensure_build_deps.sh --fuzz || {
  status=$?
  [ "$status" -eq 2 ] || exit "$status"
  fuzz=0
}
if [ "$fuzz" -eq 0 ] && [ "${CI:-}" = "true" ]; then
  echo "ERROR: CI must run the fuzz targets, but clang with libFuzzer is not installed."
  exit 1
fi

# Each build compiles a library's sources together in batches (CMake's unity build): the headers
# they share, Eigen above all, are then parsed and instantiated once per batch instead of once per
# source, which takes about a fifth off compiling the sanitized build.
unity=-DCMAKE_UNITY_BUILD=ON
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DOSTRELUND_SANITIZE=ON -DOSTRELUND_TESTS=ON "$unity"
cmake --build build/test
if [ "$fuzz" -eq 1 ]; then
  cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" -DOSTRELUND_TESTS=OFF -DOSTRELUND_FUZZ=ON \
    "$unity"
  cmake --build build/fuzz --target fuzzers
else
  echo "Fuzz targets skipped: clang with libFuzzer (clang, libclang-rt-14-dev) is not installed."
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
if [ "$fuzz" -eq 1 ]; then
  ctest --test-dir build/fuzz --output-on-failure -j "$(nproc)"
fi
ctest --test-dir build/test --output-on-failure -j "$(nproc)"

# What the sanitized build cannot show runs from a build without sanitizers (build/nosan) at the
# optimisation users build with, which holds only the programs of those tests (CMake's target and
# CTest label "unsanitized"): the program's out-of-memory case (AddressSanitizer cannot run out of
# memory under an address-space limit), the heap hints' effects on glibc's heap (AddressSanitizer
# has its own allocator), the compact roads against the dense reference with the segment
# kernels' copies that users' processors run, the two-event-type run-off refusals, the
# covariance from second differences and the whole fits with segments against the dense reference
# (each near or over 10 s under the sanitizers).
cmake -S . -B build/nosan -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTRELUND_TESTS=ON "$unity"
cmake --build build/nosan --target unsanitized
ctest --test-dir build/nosan --output-on-failure --no-tests=error -j "$(nproc)" -L unsanitized
