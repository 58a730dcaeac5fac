#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (only what is missing), then configures and builds.
# With VELQUOR_TIMINGS set (./test.sh sets it), the install and the build each append their times there.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

packages=(g++ cmake make pkg-config libgtest-dev googletest libgmock-dev libbenchmark-dev libwxgtk3.2-dev
          unixodbc unixodbc-dev odbc-mariadb mariadb-server mariadb-client libgsf-1-dev libcurl4-openssl-dev
          libssl-dev xvfb xauth openbox python3 python3-xlrd tar gzip xz-utils clang libclang-rt-14-dev zlib1g-dev ccache)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
timed() { "$here/scripts/timed.sh" "${VELQUOR_TIMINGS:-}" "$@"; }
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  timed install bash -c "$sudo_cmd apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends ${missing[*]}"
fi

build="${VELQUOR_BUILD_DIR:-$here/build}"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE="${VELQUOR_BUILD_TYPE:-RelWithDebInfo}" ${VELQUOR_CMAKE_ARGS:-} >/dev/null
timed "build release" cmake --build "$build" -j "$(nproc)" ${VELQUOR_BUILD_TARGET:+--target "$VELQUOR_BUILD_TARGET"}
