#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the sample run need.
# Quiet and quick when everything is installed already.
set -euo pipefail

packages=(
  cmake ninja-build g++
  qt6-base-dev
  nlohmann-json3-dev
  libgtest-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  libdbd-xbase-perl python3 python3-dbfread
  xvfb xauth
  chromium
  g++-mingw-w64-x86-64-posix wine64 zip dpkg-dev
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
