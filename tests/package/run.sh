#!/usr/bin/env bash
# Makes the Windows zip and the Debian package from two configured builds
# (tests/run-all.sh's), then tests them as a listener gets them: the zip
# unpacked into an empty folder runs under Wine from there; the package
# passes lintian, installs, its program started from an empty folder serves
# the shipped content from the data directory (the Linux build's
# FERROVANE_DATA_DIR), and it removes cleanly.
# Installing needs root: under another user it goes through sudo.
# Usage: tests/package/run.sh LINUX_BUILD_DIR WINDOWS_BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
linux=$(realpath "$1") windows=$(realpath "$2")

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }
fail() { echo "package test: $*" >&2; exit 1; }

version=$(sed -n 's/^version //p' assets/catalog.txt)
deb=$linux/packages/ferrovane_${version}_amd64.deb
zip=$windows/packages/ferrovane-${version}-win64.zip
shared=$(sed -n 's/^FERROVANE_DATA_DIR:[A-Z]*=//p' "$linux/CMakeCache.txt")
[ -n "$shared" ] || fail "no FERROVANE_DATA_DIR in $linux/CMakeCache.txt"

# A package already installed, or content from another install, would be
# overwritten and then removed by this test, and would hide what the package
# itself leaves behind.
if dpkg-query -W -f='${Status}' ferrovane 2>/dev/null | grep -q 'ok installed'; then
  fail "ferrovane is installed here; remove it first"
fi
for f in /usr/bin/player-127-ferrovane "$shared"; do
  [ ! -e "$f" ] || fail "$f exists already; remove it first"
done

work=$(mktemp -d)
installed=false
cleanup() {
  if $installed; then as_root dpkg --purge ferrovane >/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

rm -f "$deb" "$zip"
cmake --build "$linux" --target package >/dev/null
cmake --build "$windows" --target package >/dev/null
[ -f "$deb" ] || fail "no $deb"
[ -f "$zip" ] || fail "no $zip"

# The served files are checked against the repository's, from a folder with
# nothing to find in or above it.
served() { # start folder, then the command that starts the program (JSON for several words)
  FERROVANE_START_DIR=$1 FERROVANE_SERVER=$2 node --test --test-reporter=spec tests/package/
}

echo "== Windows zip: $zip"
mkdir -p "$work/zip"
unzip -q "$zip" -d "$work/zip"
for f in player-127-ferrovane.exe README.txt LICENSE.txt; do
  [ -f "$work/zip/$f" ] || fail "the zip holds no $f"
done
# Static: only DLLs every Windows has.
dlls=$(x86_64-w64-mingw32-objdump -p "$work/zip/player-127-ferrovane.exe" | sed -n 's/^\s*DLL Name: //p')
echo "imports: $(echo $dlls)"
[ -n "$dlls" ] || fail "no imports read from the .exe"
for dll in $dlls; do
  case ${dll,,} in
    kernel32.dll | msvcrt.dll | ws2_32.dll | advapi32.dll | user32.dll | shell32.dll | api-ms-win-*) ;;
    *) fail "the .exe needs $dll" ;;
  esac
done
wine=$(sed -n 's/^WINE_PROGRAM:FILEPATH=//p' "$windows/CMakeCache.txt")
[ -x "$wine" ] || fail "no Wine in $windows/CMakeCache.txt"
WINEPREFIX=$windows/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=winedbg.exe=d \
  served "$work/zip" "[\"$wine\",\"$work/zip/player-127-ferrovane.exe\"]"

echo "== Debian package: $deb"
dpkg-deb --info "$deb"
[ "$(dpkg-deb --field "$deb" Version)" = "$version" ] || fail "package version is not $version"
dpkg-deb --field "$deb" Depends | grep -qw xdg-utils || fail "the package does not depend on xdg-utils"
# Errors and warnings fail; the informational tags are shown.
lintian --fail-on error,warning --display-info "$deb" || fail "lintian found errors or warnings"

as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q "$deb" >/dev/null
installed=true
dpkg-query -L ferrovane >"$work/files"
program_version=$(/usr/bin/player-127-ferrovane --version | cut -d' ' -f2)
[ "$program_version" = "$version" ] || fail "the installed program says version $program_version"
# The menu entry starts an installed program and names an installed icon.
entry=/usr/share/applications/ferrovane.desktop
exec=$(sed -n 's/^Exec=//p' "$entry" | cut -d' ' -f1)
icon=$(sed -n 's/^Icon=//p' "$entry")
[ "$(command -v "$exec")" = /usr/bin/player-127-ferrovane ] || fail "$entry starts '$exec'"
ls /usr/share/icons/hicolor/*/apps/"$icon".png >/dev/null || fail "no icon '$icon' installed"
mkdir -p "$work/empty"
served "$work/empty" /usr/bin/player-127-ferrovane

as_root dpkg --purge ferrovane >/dev/null
installed=false
left=()
while read -r f; do
  if [ -f "$f" ] || [ -L "$f" ]; then left+=("$f"); fi
done <"$work/files"
[ ! -e "$shared" ] || left+=("$shared")
[ ${#left[@]} -eq 0 ] || fail "left after removal: ${left[*]}"
echo "package test: zip and package passed"
