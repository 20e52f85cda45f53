#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the sample run need.
# Quiet and quick when everything is installed already.
set -euo pipefail

packages=(
  cmake ninja-build g++
  qt6-base-dev qt6-translations-l10n
  nlohmann-json3-dev
  libgtest-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  libdbd-xbase-perl python3 python3-dbfread
  xvfb xauth
  chromium
  g++-mingw-w64-x86-64-posix wine64 zip dpkg-dev locales
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The Windows window test runs wine in Russian, as on the archive's machines. Wine reads the
# names of files through the locale it is given, so that locale must exist: without it a
# Cyrillic file name is not what the dialog's pattern looks for.
if ! locale -a 2> /dev/null | grep -qix 'ru_RU\.utf-\?8'; then
  "${sudo[@]}" localedef -i ru_RU -f UTF-8 ru_RU.UTF-8
fi
