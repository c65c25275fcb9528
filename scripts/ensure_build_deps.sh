#!/usr/bin/env bash
# Makes sure the Debian packages that the build needs are installed. As root it installs what is
# missing with apt-get; otherwise it prints the exact install line and fails.
set -euo pipefail

packages=(cmake ninja-build g++ libeigen3-dev libgtest-dev)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing missing build packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "Missing build packages. Install them with:"
  echo "  sudo apt-get install -y ${missing[*]}"
  exit 1
fi
