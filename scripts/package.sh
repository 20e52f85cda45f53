#!/usr/bin/env bash
# Makes the release files in dist/:
#   telmo-import-VERSION-windows-x64.zip  telmo-import.exe, telmo-dbf.exe and a short text
#   telmo-import_VERSION_amd64.deb         the Linux build (telmo-import, its window module
#                                          telmo-import-window.so and telmo-dbf in /usr/bin),
#                                          made by CPack
# VERSION is the project version in CMakeLists.txt.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dist="$root/dist"

"$root/scripts/build.sh"
"$root/scripts/build-windows.sh"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$root/build/CMakeCache.txt")"
[ -n "$version" ] || { echo "no project version in build/CMakeCache.txt" >&2; exit 1; }
mkdir -p "$dist"

name="telmo-import-$version-windows-x64"
staging="$(mktemp -d)"
trap 'rm -rf "$staging"' EXIT
mkdir "$staging/$name"
cp "$root/build-windows/telmo-import.exe" "$root/build-windows/telmo-dbf.exe" "$staging/$name/"
x86_64-w64-mingw32-strip "$staging/$name/"*.exe
# Windows line ends, so that Notepad shows the text as it is.
sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' "$root/packaging/windows-readme.txt" \
  > "$staging/$name/README.txt"
rm -f "$dist/$name.zip"
(cd "$staging" && zip -q -r -X "$dist/$name.zip" "$name")

(cd "$root/build" && cpack -G DEB -B "$dist" > /dev/null)
rm -rf "$dist/_CPack_Packages"
ls -l "$dist/$name.zip" "$dist"/telmo-import_"$version"_*.deb
