#!/usr/bin/env bash
# Installs what the tests need, then builds and tests the program with
# warnings as errors, under AddressSanitizer and UBSan, as the Windows
# program under Wine and with the poll readiness wait instead of epoll;
# tests the Debian package and the Windows zip as installed; and runs each
# fuzz target for a minute.
set -euo pipefail
cd "$(dirname "$0")/.."

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }
apt_install() {
  as_root apt-get -o DPkg::Lock::Timeout=600 update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q "$@"
}

packages=(cmake make g++ libgtest-dev libgmock-dev g++-mingw-w64-x86-64-posix wine64 clang libclang-rt-14-dev
  chromium firefox-esr pulseaudio sox lame dpkg-dev file lintian unzip xdg-utils strace
  ffmpeg flac opus-tools vorbis-tools python3-mutagen)
command -v node >/dev/null || packages+=(nodejs npm)
missing=()
for p in "${packages[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then apt_install "${missing[@]}"; fi
# playwright-core and puppeteer-core only: they drive the chromium and the
# firefox-esr above and download no browser.
npm ci --prefix tests/browser --no-audit --no-fund --loglevel=error
npm ci --prefix tests/firefox --no-audit --no-fund --loglevel=error

jobs=$(nproc)
passed=0
build_and_test() { # build directory, ctest's test selection (a regular expression), then CMake options
  local dir=$1 tests=$2; shift 2
  cmake -S . -B "$dir" -DBUILD_TESTING=ON -DFERROVANE_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j 2 -R "$tests" | tee "$dir/ctest.log"
  passed=$((passed + $(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$dir/ctest.log")))
}
build_and_test build/test . -DCMAKE_BUILD_TYPE=RelWithDebInfo
build_and_test build/sanitize . -DCMAKE_BUILD_TYPE=Debug -DFERROVANE_SANITIZE=ON
build_and_test build/windows . -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release
# The poll backend (the one Windows uses) on Linux: the program's own suites,
# not the page's again.
build_and_test build/poll '^(unit|integration)$' -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFERROVANE_WAIT=poll
# The packages, made from the first and the Windows build.
tests/package/run.sh build/test build/windows
passed=$((passed + 1))
fuzz/run.sh
echo "tests: $passed passed, 0 failed"
