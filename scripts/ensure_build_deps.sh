#!/usr/bin/env bash
# Makes sure the Debian packages that the build needs are installed. As root it installs what is
# missing with apt-get; otherwise it prints the exact install line and fails.
# With --fuzz it also wants clang and its libFuzzer runtime for the fuzz targets; those alone
# missing, as another user, is not a failure: the line is printed and the exit status is 2, so
# that the caller can skip the fuzz targets. With --bench it also wants GNU time (the benchmark's
# peak memory).
set -euo pipefail

packages=(cmake ninja-build g++ libeigen3-dev libgtest-dev)
fuzz_packages=(clang libclang-rt-14-dev)
with_fuzz=0
for word in "$@"; do
  case "$word" in
    --fuzz) with_fuzz=1 ;;
    --bench) packages+=(time) ;;
    *) echo "Usage: $0 [--fuzz] [--bench]"; exit 1 ;;
  esac
done

missing_of() {
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      echo "$p"
    fi
  done
}

mapfile -t missing < <(missing_of "${packages[@]}")
fuzz_missing=()
[ "$with_fuzz" -eq 1 ] && mapfile -t fuzz_missing < <(missing_of "${fuzz_packages[@]}")
all_missing=("${missing[@]}" "${fuzz_missing[@]}")
[ ${#all_missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing missing build packages: ${all_missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${all_missing[@]}"
else
  echo "Missing build packages. Install them with:"
  echo "  sudo apt-get install -y ${all_missing[*]}"
  [ ${#missing[@]} -eq 0 ] && exit 2
  exit 1
fi
